#pragma once

#include "credentials/secure_storage_service.h"
#include "crm/shop_connection.h"

#include <QCoroTask>
#include <QJsonObject>

#include <exception>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quiverly
{

class BackendApiClient;
class BrowserAuthSession;

// How the connection check of the product page ended.
struct CrmCheckResult {
    enum class State {
        Connected, // stored credentials were accepted
        NotConnected, // none stored for the described CRM, or all refused (and removed)
        Unreachable, // the CRM could not be asked; the credentials are kept
        Superseded, // the user signed in meanwhile: the check's answer no longer matters
    };
    State state = State::NotConnected;
    // Unreachable: what went wrong, for the user.
    QString problem;

    bool isConnected() const { return state == State::Connected; }
};

// The direct CRM connection of the company described by the back-office (`crmConnectionInfo`):
// registration from stored credentials at start-up, the check that runs when the product page
// opens, and the Odoo and shop sign-ins of the CRM form. Successful sign-ins store their
// credentials in the keychain and register the connection for the next product page.
class CrmConnector final : public std::enable_shared_from_this<CrmConnector>
{
public:
    // `backend` exchanges the shop's authorisation code and `browser` shows the shop's
    // authorisation page; without them the shop sign-in fails.
    CrmConnector(std::shared_ptr<SecureStorageService> storage, std::shared_ptr<QNetworkAccessManager> network,
        std::shared_ptr<BackendApiClient> backend = nullptr, std::shared_ptr<BrowserAuthSession> browser = nullptr);
    Q_DISABLE_COPY_MOVE(CrmConnector)

    // Start-up: registers the shop or Odoo connection whose stored credentials match `info`.
    QCoro::Task<> registerStoredConnection(QJsonObject info);

    // The connection check of the product page, first success wins: the registered Odoo service,
    // the registered shop, stored Odoo credentials matching `info`, stored shop credentials.
    // Credentials the server refuses are removed from the keychain and the service. A server that
    // cannot be asked (time-out, no connection, server failure, rate limit) ends the check as
    // Unreachable with every credential kept. A sign-in started meanwhile supersedes the check: from
    // then on it neither removes nor registers anything.
    QCoro::Task<CrmCheckResult> checkCrmCredentials(std::optional<QJsonObject> info);

    // Signs in to the Odoo database of `info`, stores and registers the connection. Throws.
    QCoro::Task<> connectOdoo(std::optional<QJsonObject> info, QString username, QString password);

    // Signs in to the shop of `info` in the browser, stores and registers the connection. Throws.
    QCoro::Task<> connectShop(std::optional<QJsonObject> info);

    // What the form shows for a failure: its text form without any "SomethingException: " marker.
    static QString crmErrorMessage(const std::exception_ptr& error);
    static QString stripExceptionMarkers(const QString& text);
    // The Odoo address as the sign-in uses it: the lower-case container host alias replaced.
    static QString odooSignInAddress(const QString& url);

private:
    // OperationCancelled unless `owner` is still the signed-in account.
    void requireOwner(const std::optional<CredentialOwner>& owner) const;

    std::shared_ptr<SecureStorageService> m_storage;
    std::shared_ptr<QNetworkAccessManager> m_network;
    std::shared_ptr<BackendApiClient> m_backend;
    std::shared_ptr<BrowserAuthSession> m_browser;
    // Bumped by every sign-in, so that a check started before it leaves the new credentials alone.
    quint64 m_signInGeneration = 0;
};

} // namespace quiverly
