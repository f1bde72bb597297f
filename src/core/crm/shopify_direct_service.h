#pragma once

#include "base/app_exception.h"
#include "crm/credential_check.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quiverly
{

class NetworkClient;

// A failed call to a shop's Admin API. The text form is "ShopifyApiException: " + message, then
// " (HTTP " + status + ")" when the shop answered with one.
class ShopifyApiException : public AppException
{
public:
    explicit ShopifyApiException(QString message, std::optional<int> status = std::nullopt);

    QString typeName() const override { return QStringLiteral("ShopifyApiException"); }
    // The message without the status.
    const QString& apiMessage() const { return m_apiMessage; }
    const std::optional<int>& status() const { return m_status; }

private:
    QString m_apiMessage;
    std::optional<int> m_status;
};

// Calls one shop's Admin REST API with its access token. The token lives only in memory here; the
// CRM form stores it in the keychain.
//
// Every call goes to "https://" + shop domain + "/admin/api/" + API version, unless an origin
// override (a development setting) replaces "https://" + shop domain. Calls keep no per-call state
// and may overlap. The service owns its requests: cancelAll(), or its destruction, aborts those under
// way and their callers resume with HttpError of kind Cancelled.
class ShopifyDirectService final
{
public:
    static constexpr QStringView kApiVersion = u"2024-01";
    // A shop that stops answering must not hold the waiting dialog for ever.
    static constexpr int kRequestTimeoutMs = 30'000;
    static constexpr qint64 kMaxAnswerBytes = 16LL * 1024 * 1024;

    // `originOverride` (for instance "http://127.0.0.1:8765/shopify", without a trailing slash, as
    // AppConfig::shopifyOrigin() gives it) replaces the shop's own origin; absent means the shop's.
    ShopifyDirectService(QString shopDomain, std::shared_ptr<QNetworkAccessManager> network,
        std::optional<QString> originOverride = std::nullopt);
    ~ShopifyDirectService();
    Q_DISABLE_COPY_MOVE(ShopifyDirectService)

    const QString& shopDomain() const { return m_shopDomain; }
    QString apiVersion() const { return kApiVersion.toString(); }
    const std::optional<QString>& accessToken() const { return m_accessToken; }
    bool hasAccessToken() const { return m_accessToken.has_value(); }
    void setAccessToken(QString token) { m_accessToken = std::move(token); }
    void clearAccessToken() { m_accessToken.reset(); }

    // Where every path is appended: origin + "/admin/api/" + API version.
    QString baseUrl() const;

    // Whether the shop accepts the held token (false when none is held).
    QCoro::Task<bool> validateCredentials();
    // The same question, telling a refusal (HTTP 401 or 403; no token held) from a shop that could
    // not be asked (time-out, no connection, 429, 5xx or any other answer).
    QCoro::Task<CredentialCheck> checkCredentials();
    // Creates `product` (a Shopify product object) and completes with its id.
    QCoro::Task<qint64> createProduct(QJsonObject product);

    // Aborts the calls under way (their callers resume with a cancellation).
    void cancelAll();

    // Tests shorten the time limit.
    void setRequestTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }

private:
    QString m_shopDomain;
    std::optional<QString> m_originOverride;
    std::optional<QString> m_accessToken;
    std::unique_ptr<NetworkClient> m_network;
    int m_timeoutMs = kRequestTimeoutMs;

public:
    // Public for the tests and the fuzzing of the Admin API's answers.
    // One REST call: `method` is GET, POST, PUT or DELETE in any letter case; `body` is sent with
    // POST and PUT. Completes with the decoded answer object ({"success": true} for an empty one).
    // Every failure is a ShopifyApiException (a time-out or a broken answer reads "API call
    // failed: ...").
    QCoro::Task<QJsonObject> _restCall(QString method, QString path, std::optional<QJsonObject> body = std::nullopt);
};

} // namespace quiverly
