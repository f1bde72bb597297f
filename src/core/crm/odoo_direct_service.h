#pragma once

#include "base/app_exception.h"
#include "crm/credential_check.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quiverly
{

class NetworkClient;

// A failed sign-in to Odoo; the message is meant for the user.
QUIVERLY_DECLARE_EXCEPTION(OdooApiKeyException);

// A failed JSON-RPC call. Its text form is a plain error's; it also keeps the name of the
// server's exception when Odoo answered with an error member ("odoo.exceptions.AccessDenied").
class OdooCallException : public AppException
{
public:
    OdooCallException(QString message, QString errorName);
    const QString& errorName() const { return m_errorName; }
    // Whether Odoo refused the key or the user (as opposed to failing or not answering).
    bool isAccessDenied() const;

private:
    QString m_errorName;
};

// Speaks Odoo's JSON-RPC protocol for one database: "/web/session/authenticate" to sign in, and
// the "object" service's execute_kw on "/jsonrpc" for everything else. The key (the password or
// API key the user signed in with) and the user id live only in memory here.
//
// Calls keep no per-call state and may overlap; every call failure is an OdooCallException whose
// message begins "Error during JSON-RPC call: ". The service owns its requests: cancelAll(), or its
// destruction, aborts those under way and their callers resume with HttpError of kind Cancelled.
class OdooDirectService final
{
public:
    static constexpr int kRequestTimeoutMs = 30'000;
    static constexpr qint64 kMaxAnswerBytes = 16LL * 1024 * 1024;

    OdooDirectService(QString url, QString dbName, std::shared_ptr<QNetworkAccessManager> network);
    ~OdooDirectService();
    Q_DISABLE_COPY_MOVE(OdooDirectService)

    const QString& url() const { return m_url; }
    const QString& dbName() const { return m_dbName; }
    const std::optional<QString>& apiKey() const { return m_apiKey; }
    const std::optional<QString>& uid() const { return m_uid; }
    bool isSignedIn() const { return m_apiKey.has_value() && m_uid.has_value(); }

    void setCredentials(QString apiKey, QString uid);
    void clearCredentials();

    // execute_kw of `method` on `model`; the call's `result`. Fails with "Not authenticated.
    // Please login first." when not signed in.
    QCoro::Task<QJsonValue> execute(QString model, QString method, QJsonArray args, QJsonObject kwargs = {});
    // Ids of the records matching `domain` (ids sent as texts are read as numbers).
    QCoro::Task<QList<qint64>> search(QString model, QJsonArray domain);
    // The new record's id.
    QCoro::Task<qint64> create(QString model, QJsonObject values);
    // Whether Odoo still accepts the held credentials (false when none are held).
    QCoro::Task<bool> validateCredentials();
    // The same question, telling a refusal (Odoo's AccessDenied; none held) from a server that
    // could not be asked (time-out, no connection, HTTP failure, any other error).
    QCoro::Task<CredentialCheck> checkCredentials();
    // Signs in with `login` and `password` and keeps them as the credentials: [password, uid].
    // Failures are OdooApiKeyException with a message for the user.
    QCoro::Task<QStringList> createApiKey(QString login, QString password);

    // The JSON-RPC body: "jsonrpc", "method" (when given), "params", "id", in that order.
    static QByteArray callBody(const QJsonObject& params, bool withMethod = true);

    // Aborts the calls under way (their callers resume with a cancellation).
    void cancelAll();

    // Tests shorten the time limit of the calls.
    void setRequestTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }

private:
    QCoro::Task<QJsonValue> _jsonRpcCall(QJsonObject params);

    QString m_url;
    QString m_dbName;
    std::optional<QString> m_apiKey;
    std::optional<QString> m_uid;
    std::unique_ptr<NetworkClient> m_network;
    int m_timeoutMs = kRequestTimeoutMs;
};

} // namespace quiverly
