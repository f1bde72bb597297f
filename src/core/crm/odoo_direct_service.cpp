/*
 * Speaks Odoo's JSON-RPC over HTTP: it builds the request bodies by hand, posts them through the
 * owned NetworkClient and turns a non-200 status, a body that is not a JSON object or an "error"
 * member into exceptions. execute wraps execute_kw with the held database, user id and key, and
 * search and create read its result as record ids through idOf. checkCredentials asks a harmless
 * access-rights question and tells a refusal from an unreachable server. createApiKey signs in on
 * a different endpoint and stores the password and user id as the credentials. Each call lets a
 * cancellation through unchanged.
 */
#include "crm/odoo_direct_service.h"

#include "common/json_fields.h"
#include "net/http_error.h"
#include "net/http_request.h"
#include "net/network_client.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

#include <cmath>

namespace quiverly
{

namespace
{

// Any other status, including other 2xx codes such as 204, is treated as an HTTP error by both
// calls below.
constexpr int kHttpOk = 200;
// The exception Odoo raises for a wrong key, password or user.
constexpr QStringView kAccessDenied = u"odoo.exceptions.AccessDenied";

QNetworkRequest jsonRequest(const QString& url)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

// The text of an Odoo error member: its data's message, else its own message, else `fallback`.
QString errorMessageOf(const QJsonValue& error, const QString& fallback)
{
    // A non-object error becomes an empty object, so it falls through to `fallback`; e.g.
    // {"message":"Odoo Server Error","data":{"message":"Record not found"}} gives "Record not
    // found", and an empty data message gives "Odoo Server Error".
    const QJsonObject object = error.toObject();
    const QJsonValue dataMessage = object.value(u"data").toObject().value(u"message");
    if (dataMessage.isString() && !dataMessage.toString().isEmpty()) {
        return dataMessage.toString();
    }
    const QJsonValue message = object.value(u"message");
    if (message.isString() && !message.toString().isEmpty()) {
        return message.toString();
    }
    return fallback;
}

// 2^53: beyond it a JSON number is no longer an exact integer.
constexpr double kMaxExactId = 9007199254740992.0;

// An id as Odoo sends it: a number, or a number written as text.
std::optional<qint64> idOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        // Only whole numbers a double holds exactly are ids; converting any other is undefined.
        const double number = value.toDouble();
        if (number != std::trunc(number) || std::fabs(number) > kMaxExactId) {
            return std::nullopt;
        }
        return static_cast<qint64>(number);
    }
    // Text is trimmed and parsed as a whole number: " 17 " gives 17, while "abc" or "4.5" give no
    // id.
    bool ok = false;
    const qint64 id = value.toVariant().toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

// The decoded answer of a 200 response, or a failure naming why it is not one.
QJsonObject decodeAnswer(const QByteArray& body)
{
    // An empty body, invalid JSON or a top-level array all end here as a FormatException.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw FormatException(QStringLiteral("the answer is not a JSON object"));
    }
    return document.object();
}

} // namespace

OdooCallException::OdooCallException(QString message, QString errorName)
    : AppException(std::move(message))
    , m_errorName(std::move(errorName))
{
}

bool OdooCallException::isAccessDenied() const
{
    // m_errorName comes from the error member's data.name, so this is false for failures that
    // never reached Odoo.
    return m_errorName == kAccessDenied;
}

OdooDirectService::OdooDirectService(QString url, QString dbName, std::shared_ptr<QNetworkAccessManager> network)
    : m_url(std::move(url))
    , m_dbName(std::move(dbName))
    , m_network(std::make_unique<NetworkClient>(std::move(network)))
{
}

OdooDirectService::~OdooDirectService() = default;

void OdooDirectService::cancelAll()
{
    m_network->cancelAll();
}

void OdooDirectService::setCredentials(QString apiKey, QString uid)
{
    m_apiKey = std::move(apiKey);
    m_uid = std::move(uid);
}

void OdooDirectService::clearCredentials()
{
    // isSignedIn needs both values, so resetting either one is enough to make execute refuse.
    m_apiKey.reset();
    m_uid.reset();
}

QByteArray OdooDirectService::callBody(const QJsonObject& params, bool withMethod)
{
    // Written by hand so that the keys keep the order Odoo's own clients send.
    QByteArray body = QByteArrayLiteral("{\"jsonrpc\":\"2.0\",");
    if (withMethod) {
        body += QByteArrayLiteral("\"method\":\"call\",");
    }
    body += QByteArrayLiteral("\"params\":") + QJsonDocument(params).toJson(QJsonDocument::Compact);
    // The id is the current time in milliseconds; nothing here matches it against the answer's id.
    body += QByteArrayLiteral(",\"id\":") + QByteArray::number(QDateTime::currentMSecsSinceEpoch())
        + QByteArrayLiteral("}");
    return body;
}

QCoro::Task<QJsonValue> OdooDirectService::_jsonRpcCall(QJsonObject params)
{
    // Everything the call needs is copied before it suspends, so nothing after the co_await reads
    // a member; destroying the service resumes callers with a cancellation.
    NetworkClient* const network = m_network.get();
    const QString endpoint = m_url + QStringLiteral("/jsonrpc");
    const int timeoutMs = m_timeoutMs;
    // Every failure is caught and kept, then sorted below: cancellations pass through, everything
    // else is wrapped with the Odoo error name.
    std::exception_ptr failure;
    QString errorName;
    QJsonValue result;
    try {
        HttpResponse response;
        std::optional<int> badStatus;
        try {
            // The body carries the password or API key: no redirect is followed.
            const HttpRequestOptions options{timeoutMs, kMaxAnswerBytes, true};
            response
                = co_await network->send(jsonRequest(endpoint), QByteArrayLiteral("POST"), callBody(params), options);
        } catch (const HttpError& error) {
            // Without a response (time-out, no connection, cancellation) the error goes to the
            // outer catch; with one, its status is handled like a non-200 answer.
            if (!error.hasResponse()) {
                throw;
            }
            badStatus = error.status();
        }
        // Redirects are not followed, so a 302 arrives here and fails as "HTTP error! Status:
        // 302".
        if (!badStatus && response.status != kHttpOk) {
            badStatus = response.status;
        }
        if (badStatus) {
            throw AppException(QStringLiteral("HTTP error! Status: ") + QString::number(*badStatus));
        }
        const QJsonObject answer = decodeAnswer(response.body);
        if (answer.contains(u"error")) {
            // Kept before throwing, because the thrown AppException carries only the message and
            // checkCredentials needs the name to spot AccessDenied.
            errorName = answer.value(u"error").toObject().value(u"data").toObject().value(u"name").toString();
            throw AppException(QStringLiteral("RPC error: ")
                + errorMessageOf(answer.value(u"error"), QStringLiteral("Unknown error")));
        }
        // A missing "result" gives an undefined value, which search turns into an empty list and
        // create into a FormatException.
        result = answer.value(u"result");
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isCancellation(failure)) {
        std::rethrow_exception(failure); // stopped by its owner: not a failure of the server
    }
    if (failure) {
        // errorName stays empty unless Odoo answered with an error member.
        throw OdooCallException(QStringLiteral("Error during JSON-RPC call: ") + describeException(failure), errorName);
    }
    co_return result;
}

QCoro::Task<QJsonValue> OdooDirectService::execute(QString model, QString method, QJsonArray args, QJsonObject kwargs)
{
    if (!isSignedIn()) {
        throw AppException(QStringLiteral("Not authenticated. Please login first."));
    }
    // execute_kw takes its arguments by position in this order: database, numeric user id, key,
    // model, method, positional args, keyword args.
    const QJsonArray callArgs{m_dbName, m_uid->toLongLong(), *m_apiKey, model, method, args, kwargs};
    const QJsonObject params{
        {QStringLiteral("service"), QStringLiteral("object")},
        {QStringLiteral("method"), QStringLiteral("execute_kw")},
        {QStringLiteral("args"), callArgs},
    };
    QJsonValue result = co_await _jsonRpcCall(params);
    co_return result;
}

QCoro::Task<QList<qint64>> OdooDirectService::search(QString model, QJsonArray domain)
{
    // The domain is search's only positional argument, so it is wrapped in one more array.
    const QJsonArray args{domain};
    const QJsonValue result = co_await execute(std::move(model), QStringLiteral("search"), args);
    QList<qint64> ids;
    // A result that is not an array, such as false or undefined, yields no ids rather than a
    // failure.
    if (!result.isArray()) {
        co_return ids;
    }
    for (const QJsonValue& element : result.toArray()) {
        const std::optional<qint64> id = idOf(element);
        // One element that is not an id fails the whole search; no partial list is returned.
        if (!id) {
            throw FormatException(QStringLiteral("not a record id: ") + element.toVariant().toString());
        }
        ids.append(*id);
    }
    co_return ids;
}

QCoro::Task<qint64> OdooDirectService::create(QString model, QJsonObject values)
{
    const QJsonArray args{values};
    const QJsonValue result = co_await execute(std::move(model), QStringLiteral("create"), args);
    const std::optional<qint64> id = idOf(result);
    if (!id) {
        // The result goes inside an array because QJsonDocument cannot serialize a bare scalar; a
        // result of false gives "not a record id: [false]".
        throw FormatException(QStringLiteral("not a record id: ")
            + QString::fromUtf8(QJsonDocument(QJsonArray{result}).toJson(QJsonDocument::Compact)));
    }
    co_return *id;
}

QCoro::Task<bool> OdooDirectService::validateCredentials()
{
    const CredentialCheck check = co_await checkCredentials();
    co_return check.isAccepted();
}

QCoro::Task<CredentialCheck> OdooDirectService::checkCredentials()
{
    if (!isSignedIn()) {
        co_return CredentialCheck::refused();
    }
    try {
        // Any answer, even false, counts as accepted: only an exception from the call is examined.
        const QJsonArray args{QStringLiteral("read")};
        const QJsonObject kwargs{{QStringLiteral("raise_exception"), false}};
        co_await execute(QStringLiteral("res.users"), QStringLiteral("check_access_rights"), args, kwargs);
    } catch (const OdooCallException& error) {
        // Only Odoo's AccessDenied means a refusal; any other Odoo error means the server could
        // not say, and its message is kept.
        if (error.isAccessDenied()) {
            co_return CredentialCheck::refused();
        }
        co_return CredentialCheck::unreachable(error.message());
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (isCancellation(error)) {
            throw; // stopped by its owner: no answer either way
        }
        co_return CredentialCheck::unreachable(describeException(error));
    }
    co_return CredentialCheck::accepted();
}

QCoro::Task<QStringList> OdooDirectService::createApiKey(QString login, QString password)
{
    // Copied before the first suspension for the same reason as in _jsonRpcCall.
    NetworkClient* const network = m_network.get();
    const QString url = m_url;
    const QString dbName = m_dbName;
    const QJsonObject params{
        {QStringLiteral("db"), dbName}, {QStringLiteral("login"), login}, {QStringLiteral("password"), password}};
    std::exception_ptr failure;
    QJsonObject answer;
    try {
        HttpResponse response;
        std::optional<int> badStatus;
        try {
            // The body carries the password or API key: no redirect is followed.
            const HttpRequestOptions options{kRequestTimeoutMs, kMaxAnswerBytes, true};
            response = co_await network->send(jsonRequest(url + QStringLiteral("/web/session/authenticate")),
                QByteArrayLiteral("POST"), callBody(params, false), options);
        } catch (const HttpError& error) {
            if (!error.hasResponse()) {
                throw;
            }
            badStatus = error.status();
        }
        if (!badStatus && response.status != kHttpOk) {
            badStatus = response.status;
        }
        if (badStatus) {
            throw OdooApiKeyException(QStringLiteral("Connection failed (HTTP %1).\n\nPlease check:\n"
                                                     "1. The Odoo URL is correct: %2\n"
                                                     "2. The server is running and accessible\n"
                                                     "3. Network connectivity is available")
                                          .arg(*badStatus)
                                          .arg(url));
        }
        answer = decodeAnswer(response.body);
        if (answer.contains(u"error")) {
            throw OdooApiKeyException(QStringLiteral("Authentication failed: ")
                + errorMessageOf(answer.value(u"error"), QStringLiteral("Authentication failed"))
                + QStringLiteral("\n\nPlease verify:\n1. Your username and password are correct\n"
                                 "2. The database name is correct: ")
                + dbName + QStringLiteral("\n3. Your account is active"));
        }
    } catch (const OdooApiKeyException&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isCancellation(failure)) {
        std::rethrow_exception(failure);
    }
    if (failure) {
        // This covers time-outs, lost connections, cancellations, and answers that are not a JSON
        // object.
        throw OdooApiKeyException(QStringLiteral("Failed to connect to Odoo: ") + describeException(failure)
            + QStringLiteral("\n\nPlease ensure:\n1. Your Odoo instance is running and "
                             "accessible at: ")
            + url + QStringLiteral("\n2. The database \"") + dbName
            + QStringLiteral("\" exists\n3. Network connectivity is available"));
    }
    const QJsonValue uidValue = answer.value(u"result").toObject().value(u"uid");
    // Odoo answers a failed login with a false uid; false, null, a missing uid or a uid that is
    // not a whole number all mean the credentials were refused.
    const std::optional<qint64> uid = uidValue.isBool() || uidValue.isNull() ? std::nullopt : idOf(uidValue);
    if (!uid) {
        throw OdooApiKeyException(
            QStringLiteral("Invalid username or password.\n\nPlease verify your credentials and try again."));
    }
    const QString uidText = QString::number(*uid);
    // The password is kept as the key, and the id is kept as text: a uid of 7 returns [password,
    // "7"] and execute later sends 7 as a number.
    setCredentials(password, uidText);
    co_return QStringList{password, uidText};
}

} // namespace quiverly
