/*
 * Serves an emulated Odoo JSON-RPC API on the sandbox's HTTP server. Each request body becomes a
 * call on OdooModel, and each outcome becomes a JSON-RPC result or error envelope. install creates
 * the emulator as a child of the server, prepares the model's tables, seeds hashed secrets for the
 * admin user and then registers routes; of finds the emulator again by its object name. Every API
 * route passes through serve, which counts the request, consumes one pending injected fault,
 * parses the body, dispatches to a handler and turns any thrown OdooError into an error answer.
 * Web sessions live only in the in-memory m_sessions map, while secrets persist in the
 * odoo_secrets table.
 */
#include "odoo_routes.h"

#include "sandbox_server.h"

#include <QCryptographicHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QPointer>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>

namespace quiverly::sandbox
{

namespace
{

// Secrets are stored as 32-byte PBKDF2-SHA256 keys from 10,000 iterations. Checking and seeding
// must use the same parameters, or no stored hash will match.
constexpr int kHashIterations = 10'000;
constexpr int kHashBytes = 32;
constexpr int kSaltBytes = 16;
// 20 random bytes give a 40-character hex session id.
constexpr int kSessionIdBytes = 20;
// 7 × 24 × 60 × 60 = 604,800 seconds, one week, sent as the cookie's Max-Age. Nothing in this file
// ages entries in m_sessions by it.
constexpr int kSessionMaxAgeSeconds = 7 * 24 * 60 * 60;
// Shared by failed external API calls and failed web sign-ins.
const QString kAccessDenied = QStringLiteral("odoo.exceptions.AccessDenied");

// Fills whole 32-bit words, count / 4 of them: the 16 and 20 used here give 4 and 5 words, which
// cover every byte.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / int(sizeof(quint32)));
    return bytes;
}

// The result depends only on the secret and the salt, which lets checkUser recompute it from a
// stored salt and compare it with the stored hash.
QByteArray hashSecret(const QString& secret, const QByteArray& salt)
{
    return QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, secret.toUtf8(), salt, kHashIterations, kHashBytes);
}

// Shared by common.version and the session info, so both report the same server version.
QJsonObject versionInfo()
{
    return QJsonObject{{QStringLiteral("server_version"), QStringLiteral("17.0")},
        {QStringLiteral("server_version_info"), QJsonArray{17, 0, 0, QStringLiteral("final"), 0, QString()}},
        {QStringLiteral("server_serie"), QStringLiteral("17.0")}, {QStringLiteral("protocol_version"), 1}};
}

// Builds the PostgreSQL connection error Odoo raises for an unknown database, with the requested
// name inserted. jsonRpc throws it when the first argument is not kDatabase.
OdooError databaseMissing(const QString& db)
{
    return OdooError{QStringLiteral("psycopg2.OperationalError"),
        QStringLiteral("connection to server on socket \"/var/run/postgresql/.s.PGSQL.5432\" failed: "
                       "FATAL:  database \"%1\" does not exist\n")
            .arg(db)};
}

// Writes an answer with any number of headers (the responder's list form takes only literals).
void writeAnswer(QHttpServerResponder& responder, const QByteArray& body,
    const QList<QPair<QByteArray, QByteArray>>& headers, QHttpServerResponder::StatusCode status)
{
    // Content-Length is derived from the body's byte count, so callers never pass it among the
    // headers.
    responder.writeStatusLine(status);
    for (const auto& [name, value] : headers) {
        responder.writeHeader(name, value);
    }
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
    responder.writeBody(body);
}

} // namespace

OdooEmulator::OdooEmulator(SandboxServer& server, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_model(std::make_unique<OdooModel>(server.database()))
{
    // of() searches for this exact object name, so the two must stay equal.
    setObjectName(QStringLiteral("odooEmulator"));
}

OdooDemoUser OdooEmulator::demoUser()
{
    return OdooDemoUser{QStringLiteral("odoo-admin@example.com"), QStringLiteral("Odoo-Demo-2024!"),
        QStringLiteral("3f9c1e7a5b2d48c6a0e4f7b19d2c8e5a")};
}

bool OdooEmulator::install(SandboxServer& server, QString& error)
{
    // The server becomes the QObject parent and owns the emulator. If installation fails, the
    // emulator stays a child of the server but no routes are registered.
    auto* emulator = new OdooEmulator(server, &server);
    if (!emulator->m_model->install(error) || !emulator->seed(error)) {
        return false;
    }
    // Routes are added only after both the model tables and the secrets table are ready.
    emulator->registerRoutes();
    return true;
}

OdooEmulator* OdooEmulator::of(SandboxServer& server)
{
    // Direct children only, matching the parent given in install.
    return server.findChild<OdooEmulator*>(QStringLiteral("odooEmulator"), Qt::FindDirectChildrenOnly);
}

bool OdooEmulator::seed(QString& error)
{
    QSqlDatabase db = m_server.database();
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS odoo_secrets (uid INTEGER NOT NULL, kind TEXT NOT "
                                   "NULL, salt BLOB NOT NULL, hash BLOB NOT NULL)"))) {
        error = QStringLiteral("odoo_secrets: ") + query.lastError().text();
        return false;
    }
    // Seeding runs once per database file: if any row exists, nothing is added, so a restart keeps
    // the earlier salts. If the count query fails, seeding goes on to insert.
    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM odoo_secrets")) && query.next() && query.value(0).toInt() > 0) {
        return true;
    }
    const OdooDemoUser user = demoUser();
    // Two rows for the admin, kinds "password" and "apikey", each with its own fresh 16-byte salt.
    for (const auto& [kind, secret] :
        {std::pair{QStringLiteral("password"), user.password}, std::pair{QStringLiteral("apikey"), user.apiKey}}) {
        const QByteArray salt = randomBytes(kSaltBytes);
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO odoo_secrets (uid, kind, salt, hash) VALUES (?, ?, ?, ?)"));
        insert.addBindValue(OdooModel::kAdminUid);
        insert.addBindValue(kind);
        insert.addBindValue(salt);
        insert.addBindValue(hashSecret(secret, salt));
        if (!insert.exec()) {
            error = QStringLiteral("odoo_secrets: ") + insert.lastError().text();
            return false;
        }
    }
    return true;
}

void OdooEmulator::injectFault(FaultKind kind, int count)
{
    // A count of 0 or less resets the kind to None. m_faultCount still keeps the value, but serve
    // acts only when it is above 0.
    m_faultKind = count > 0 ? kind : FaultKind::None;
    m_faultCount = count;
}

qint64 OdooEmulator::checkUser(qint64 uid, const QString& secret, bool acceptApiKey) const
{
    // An empty secret is rejected before any lookup.
    if (secret.isEmpty()) {
        return 0;
    }
    const std::optional<QJsonObject> user = m_model->record(QStringLiteral("res.users"), uid);
    // A missing or inactive user gets 0 without touching the secrets table.
    if (!user || !user->value(u"active").toBool()) {
        return 0;
    }
    QSqlQuery query(m_server.database());
    // The second bound value switches the OR. When acceptApiKey is true, every row of the user
    // matches, the apikey row included; when false, only the password row is tried.
    query.prepare(QStringLiteral("SELECT salt, hash FROM odoo_secrets WHERE uid = ? AND (kind = 'password' OR ?)"));
    query.addBindValue(uid);
    query.addBindValue(acceptApiKey);
    if (!query.exec()) {
        return 0;
    }
    // Each row's own salt is used to rehash the secret, and the first match returns the uid. When
    // API keys are accepted, the password and the key work equally.
    while (query.next()) {
        if (hashSecret(secret, query.value(0).toByteArray()) == query.value(1).toByteArray()) {
            return uid;
        }
    }
    return 0;
}

qint64 OdooEmulator::checkLogin(const QString& login, const QString& secret, bool acceptApiKey) const
{
    // Runs as the admin with the domain [["login","=",login]]; search answers a JSON array of ids.
    const QJsonValue ids = m_model->call(QStringLiteral("res.users"), QStringLiteral("search"),
        QJsonArray{QJsonArray{QJsonArray{QStringLiteral("login"), QStringLiteral("="), login}}}, {},
        OdooModel::kAdminUid);
    const QJsonArray found = ids.toArray();
    // JSON numbers arrive as doubles, and only the first match is checked: ids [2] lead to
    // checkUser(2, …).
    return found.isEmpty() ? 0 : checkUser(qint64(found.first().toDouble()), secret, acceptApiKey);
}

OdooEmulator::Answer OdooEmulator::result(const QJsonValue& id, const QJsonValue& value)
{
    const QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
        {QStringLiteral("result"), value}};
    // Always HTTP 200 with no extra headers.
    return Answer{200, QJsonDocument(body).toJson(QJsonDocument::Compact), {}};
}

OdooEmulator::Answer OdooEmulator::error(
    const QJsonValue& id, const OdooError& failure, int code, const QString& message)
{
    // Shaped as Odoo shapes server errors: the exception name, a stub traceback ending in "name:
    // message", and the message both alone and as the only argument.
    const QJsonObject data{{QStringLiteral("name"), failure.name},
        {QStringLiteral("debug"),
            QString(QStringLiteral("Traceback (most recent call last):\n  ...\n") + failure.name + QStringLiteral(": ")
                + failure.message + QLatin1Char('\n'))},
        {QStringLiteral("message"), failure.message}, {QStringLiteral("arguments"), QJsonArray{failure.message}},
        {QStringLiteral("context"), QJsonObject()}};
    const QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
        {QStringLiteral("error"),
            QJsonObject{
                {QStringLiteral("code"), code}, {QStringLiteral("message"), message}, {QStringLiteral("data"), data}}}};
    // The HTTP status stays 200 whatever the code, unless the caller overwrites it, as serve does
    // for invalid JSON.
    return Answer{200, QJsonDocument(body).toJson(QJsonDocument::Compact), {}};
}

void OdooEmulator::serve(const QHttpServerRequest& request, QHttpServerResponder& responder,
    Answer (OdooEmulator::*handler)(const QHttpServerRequest&, const QJsonValue&, const QJsonObject&))
{
    // Counts every API request, faulted ones included. Control routes never pass through here.
    ++m_requests;
    const QByteArray jsonType = QByteArrayLiteral("application/json");
    FaultKind fault = FaultKind::None;
    // Each request consumes one fault: a count of 3 fails this request and the next two, and when
    // the count reaches 0 the kind resets to None.
    if (m_faultCount > 0) {
        fault = m_faultKind;
        if (--m_faultCount == 0) {
            m_faultKind = FaultKind::None;
        }
    }
    // Parsed before the fault branches so that the RpcError answer can echo the request's id. An
    // unparsable body yields a null id.
    const QJsonDocument document = QJsonDocument::fromJson(request.body());
    const QJsonValue id = document.object().value(u"id");
    Answer answer;
    // An HTML page with status 500, written at once without the JSON content type.
    if (fault == FaultKind::Http500) {
        answer = Answer{500,
            QByteArrayLiteral("<!doctype html>\n<title>500 Internal Server Error</title>\n<h1>Internal "
                              "Server Error</h1>\n<p>The server encountered an internal error and was "
                              "unable to complete your request.</p>\n"),
            {}};
        responder.write(answer.body,
            {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8")}},
            QHttpServerResponder::StatusCode::InternalServerError);
        return;
    }
    // The handler never runs for an RpcError fault, so the model's state is unchanged.
    if (fault == FaultKind::RpcError) {
        answer = error(id,
            OdooError{QStringLiteral("builtins.RuntimeError"),
                QStringLiteral("The server could not complete the call (injected failure).")});
    } else if (!document.isObject()) {
        // Also taken for valid JSON that is not an object, such as an array. Both the error code
        // and the HTTP status are 400 here.
        answer = error(QJsonValue::Null,
            OdooError{
                QStringLiteral("werkzeug.exceptions.BadRequest"), QStringLiteral("400 Bad Request: Invalid JSON data")},
            400, QStringLiteral("Odoo Server Error"));
        answer.status = 400;
    } else {
        // Only OdooError is caught; any other exception type leaves this method.
        try {
            answer = (this->*handler)(request, id, document.object().value(u"params").toObject());
        } catch (const OdooError& failure) {
            answer = error(id, failure);
        }
    }
    // Handler headers, such as the Set-Cookie from sessionAuthenticate, follow the JSON content
    // type.
    QList<QPair<QByteArray, QByteArray>> headers{{QByteArrayLiteral("Content-Type"), jsonType}};
    headers += answer.headers;
    const auto status = static_cast<QHttpServerResponder::StatusCode>(answer.status);
    if (fault != FaultKind::Timeout) {
        writeAnswer(responder, answer.body, headers, status);
        return;
    }
    // A late write to a socket the client has closed crashes the server: check it first.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> socket = held->socket();
    // With this as the context, the timer is dropped if the emulator is destroyed first.
    QTimer::singleShot(kTimeoutFaultDelayMs, this, [held, socket, answer, headers, status] {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            writeAnswer(*held, answer.body, headers, status);
        }
    });
}

void OdooEmulator::registerRoutes()
{
    QHttpServer& http = m_server.http();
    const auto post = QHttpServerRequest::Method::Post;
    // Wraps a member handler in a route callback that goes through serve, so every API route gets
    // fault injection, parsing and error mapping.
    auto bind
        = [this](Answer (OdooEmulator::*handler)(const QHttpServerRequest&, const QJsonValue&, const QJsonObject&)) {
              return [this, handler](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                  serve(request, responder, handler);
              };
          };
    http.route(QStringLiteral("/odoo/jsonrpc"), post, bind(&OdooEmulator::jsonRpc));
    http.route(QStringLiteral("/odoo/web/session/authenticate"), post, bind(&OdooEmulator::sessionAuthenticate));
    http.route(QStringLiteral("/odoo/web/session/get_session_info"), post, bind(&OdooEmulator::sessionInfo));
    http.route(QStringLiteral("/odoo/web/dataset/call_kw"), post, bind(&OdooEmulator::callKw));
    // The web client appends "model/method" to the path; the body says the same.
    http.route(QStringLiteral("/odoo/web/dataset/call_kw/<arg>"), post,
        [this](const QString&, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            // The path segment is discarded: callKw reads the model and method only from params.
            serve(request, responder, &OdooEmulator::callKw);
        });
    // Control routes bypass serve: they are not counted, never faulted, and nothing catches an
    // OdooError thrown from their handlers.
    auto control = [this](Answer (OdooEmulator::*handler)(const QHttpServerRequest&)) {
        return [this, handler](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            const Answer answer = (this->*handler)(request);
            responder.write(answer.body, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}},
                static_cast<QHttpServerResponder::StatusCode>(answer.status));
        };
    };
    http.route(QStringLiteral("/sandbox/odoo/faults"), post, control(&OdooEmulator::controlFaults));
    http.route(QStringLiteral("/sandbox/odoo/legacy-auth"), post, control(&OdooEmulator::controlLegacyAuth));
}

OdooEmulator::Answer OdooEmulator::controlFaults(const QHttpServerRequest& request)
{
    // A missing or invalid body becomes an empty object, so kind is empty and gets a 400. count
    // defaults to 1 when absent or not a number.
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    const QString kind = body.value(u"kind").toString();
    const int count = body.value(u"count").toInt(1);
    FaultKind fault = FaultKind::None;
    if (kind == u"http500") {
        fault = FaultKind::Http500;
    } else if (kind == u"timeout") {
        fault = FaultKind::Timeout;
    } else if (kind == u"rpc_error") {
        fault = FaultKind::RpcError;
    } else if (kind != u"none") {
        return Answer{400, QByteArrayLiteral("{\"error\":\"kind must be http500, timeout, rpc_error or none\"}"), {}};
    }
    // Kind "none", or a count of 0 or less, clears any pending fault through injectFault.
    injectFault(fault, count);
    return Answer{200, QByteArrayLiteral("{\"ok\":true}"), {}};
}

OdooEmulator::Answer OdooEmulator::controlLegacyAuth(const QHttpServerRequest& request)
{
    // A missing or non-boolean "enabled" turns legacy mode off.
    m_legacyAuth = QJsonDocument::fromJson(request.body()).object().value(u"enabled").toBool();
    return Answer{200, QByteArrayLiteral("{\"ok\":true}"), {}};
}

OdooEmulator::Answer OdooEmulator::jsonRpc(const QHttpServerRequest&, const QJsonValue& id, const QJsonObject& params)
{
    const QString service = params.value(u"service").toString();
    const QString method = params.value(u"method").toString();
    const QJsonArray args = params.value(u"args").toArray();
    if (service == u"common") {
        if (method == u"version") {
            return result(id, versionInfo());
        }
        // args are [db, login, secret]; missing entries read as empty strings, and checkLogin
        // returns 0 for an empty secret. API keys are accepted. Bad credentials answer false, not
        // an error.
        if (method == u"login" || method == u"authenticate") {
            const QString db = args.at(0).toString();
            if (db != kDatabase) {
                throw databaseMissing(db);
            }
            const qint64 uid = checkLogin(args.at(1).toString(), args.at(2).toString(), true);
            return result(id, uid > 0 ? QJsonValue(double(uid)) : QJsonValue(false));
        }
        // The common service offers only version, login and authenticate.
        throw OdooError{QStringLiteral("builtins.NameError"), QStringLiteral("Method not available %1").arg(method)};
    }
    if (service == u"object" && (method == u"execute_kw" || method == u"execute")) {
        const QString db = args.at(0).toString();
        if (db != kDatabase) {
            throw databaseMissing(db);
        }
        const QJsonValue uidValue = args.at(1);
        // args are [db, uid, secret, model, method, …]. A uid that is not a JSON number is
        // rejected without any lookup.
        const qint64 uid
            = uidValue.isDouble() ? checkUser(qint64(uidValue.toDouble()), args.at(2).toString(), true) : 0;
        if (uid == 0) {
            throw OdooError{kAccessDenied, QStringLiteral("Access Denied")};
        }
        const QString model = args.at(3).toString();
        const QString modelMethod = args.at(4).toString();
        // execute passes every argument after the method positionally, with no kwargs. For
        // example, [db, 2, key, "res.users", "read", [2], ["name"]] gives rest [[2], ["name"]].
        if (method == u"execute") {
            QJsonArray rest;
            for (qsizetype i = 5; i < args.size(); ++i) {
                rest.append(args.at(i));
            }
            return result(id, m_model->call(model, modelMethod, rest, {}, uid));
        }
        // execute_kw takes args[5] as the positional list and args[6] as kwargs; absent entries
        // become empty.
        return result(id, m_model->call(model, modelMethod, args.at(5).toArray(), args.at(6).toObject(), uid));
    }
    // Needs no credentials and lists the single database.
    if (service == u"db" && method == u"list") {
        return result(id, QJsonArray{kDatabase.toString()});
    }
    throw OdooError{
        QStringLiteral("builtins.Exception"), QStringLiteral("No such service or method: %1.%2").arg(service, method)};
}

QJsonObject OdooEmulator::sessionInfoJson(const Session& session, const QString& sessionId) const
{
    // A session whose user no longer exists still gets info, with an empty name and username.
    const std::optional<QJsonObject> user = m_model->record(QStringLiteral("res.users"), session.uid);
    const QString name = user ? user->value(u"name").toString() : QString();
    const QString login = user ? user->value(u"login").toString() : QString();
    // Apart from uid, db, name, login and the base URL, every value is a constant, company 1 and
    // partner 3 included; none is read from the model.
    QJsonObject info{
        {QStringLiteral("uid"), double(session.uid)},
        {QStringLiteral("is_system"), true},
        {QStringLiteral("is_admin"), true},
        {QStringLiteral("user_context"),
            QJsonObject{{QStringLiteral("lang"), QStringLiteral("en_US")},
                {QStringLiteral("tz"), QStringLiteral("Europe/Brussels")},
                {QStringLiteral("uid"), double(session.uid)}}},
        {QStringLiteral("db"), session.db},
        {QStringLiteral("server_version"), versionInfo().value(u"server_version")},
        {QStringLiteral("server_version_info"), versionInfo().value(u"server_version_info")},
        {QStringLiteral("name"), name},
        {QStringLiteral("username"), login},
        {QStringLiteral("partner_display_name"), name},
        {QStringLiteral("company_id"), 1},
        {QStringLiteral("partner_id"), 3},
        {QStringLiteral("user_companies"),
            QJsonObject{{QStringLiteral("current_company"), 1},
                {QStringLiteral("allowed_companies"),
                    QJsonObject{{QStringLiteral("1"),
                        QJsonObject{{QStringLiteral("id"), 1},
                            {QStringLiteral("name"), QStringLiteral("Quiverly Demo Company")}}}}}}},
        {QStringLiteral("web.base.url"), QString(m_server.baseUrl() + QStringLiteral("/odoo"))},
    };
    Q_UNUSED(sessionId);
    return info;
}

OdooEmulator::Answer OdooEmulator::sessionAuthenticate(
    const QHttpServerRequest&, const QJsonValue& id, const QJsonObject& params)
{
    const QString db = params.value(u"db").toString();
    // Unlike jsonRpc, an unknown database here raises an AccessError.
    if (db != kDatabase) {
        throw OdooError{QStringLiteral("odoo.exceptions.AccessError"), QStringLiteral("Database not found.")};
    }
    // The web session takes the password only; API keys are for the external API.
    const qint64 uid = checkLogin(params.value(u"login").toString(), params.value(u"password").toString(), false);
    if (uid == 0) {
        // In legacy mode a failed sign-in answers result {"uid": false} instead of an error.
        if (m_legacyAuth) {
            return result(id, QJsonObject{{QStringLiteral("uid"), false}});
        }
        throw OdooError{kAccessDenied, QStringLiteral("Access Denied")};
    }
    const QString sessionId = QString::fromLatin1(randomBytes(kSessionIdBytes).toHex());
    const Session session{db, uid};
    // Kept in memory only, so restarting the server forgets every session even while clients still
    // hold the cookie.
    m_sessions.insert(sessionId, session);
    Answer answer = result(id, sessionInfoJson(session, sessionId));
    // Path=/ makes the client send the cookie back on every route, get_session_info and call_kw
    // included.
    answer.headers.append({QByteArrayLiteral("Set-Cookie"),
        QByteArrayLiteral("session_id=") + sessionId.toLatin1() + QByteArrayLiteral("; Max-Age=")
            + QByteArray::number(kSessionMaxAgeSeconds) + QByteArrayLiteral("; HttpOnly; Path=/")});
    return answer;
}

std::optional<OdooEmulator::Session> OdooEmulator::sessionOf(const QHttpServerRequest& request) const
{
    // The header is only a fallback: a session_id cookie overrides it, and with several cookies
    // the last one wins.
    QString sessionId = QString::fromLatin1(request.value(QByteArrayLiteral("X-Openerp-Session-Id")));
    for (const QByteArray& part : request.value(QByteArrayLiteral("Cookie")).split(';')) {
        const QByteArray trimmed = part.trimmed();
        if (trimmed.startsWith("session_id=")) {
            // qstrlen gives 11, so the value starts right after "session_id=".
            sessionId = QString::fromLatin1(trimmed.mid(int(qstrlen("session_id="))));
        }
    }
    const auto found = m_sessions.constFind(sessionId);
    // An empty id is rejected explicitly, so it can never match a stored session.
    if (sessionId.isEmpty() || found == m_sessions.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

OdooEmulator::Answer OdooEmulator::sessionInfo(
    const QHttpServerRequest& request, const QJsonValue& id, const QJsonObject&)
{
    const std::optional<Session> session = sessionOf(request);
    if (!session) {
        // Code 100 and its own message set an expired session apart from failed calls, which use
        // the default code 200.
        return error(id,
            OdooError{QStringLiteral("odoo.http.SessionExpiredException"), QStringLiteral("Session expired")}, 100,
            QStringLiteral("Odoo Session Expired"));
    }
    return result(id, sessionInfoJson(*session, {}));
}

OdooEmulator::Answer OdooEmulator::callKw(
    const QHttpServerRequest& request, const QJsonValue& id, const QJsonObject& params)
{
    const std::optional<Session> session = sessionOf(request);
    if (!session) {
        return error(id,
            OdooError{QStringLiteral("odoo.http.SessionExpiredException"), QStringLiteral("Session expired")}, 100,
            QStringLiteral("Odoo Session Expired"));
    }
    // Runs with the session's uid; the secret is not checked again.
    return result(id,
        m_model->call(params.value(u"model").toString(), params.value(u"method").toString(),
            params.value(u"args").toArray(), params.value(u"kwargs").toObject(), session->uid));
}

} // namespace quiverly::sandbox
