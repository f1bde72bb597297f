#pragma once

#include "odoo_model.h"

#include <QHash>
#include <QObject>

#include <memory>

class QHttpServerRequest;
class QHttpServerResponder;

namespace quiverly::sandbox
{

class SandboxServer;

// The seeded Odoo user of the sandbox (development fixtures, printed by --seed).
struct OdooDemoUser {
    QString login;
    QString password;
    QString apiKey;
};

// An Odoo server under /odoo, following Odoo's external API:
//   POST /odoo/jsonrpc                        services "common" (version, login, authenticate)
//                                             and "object" (execute_kw, execute)
//   POST /odoo/web/session/authenticate       session information and a session_id cookie
//   POST /odoo/web/session/get_session_info   the session of the cookie
//   POST /odoo/web/dataset/call_kw[/...]      an ORM call within the session of the cookie
// One database, "quiverly_demo"; its records live in the sandbox's SQLite file (OdooModel).
//
// Switches for tests and demos, also reachable over HTTP under /sandbox/odoo/:
//   POST /sandbox/odoo/faults        {"kind": "http500"|"timeout"|"rpc_error", "count": N}
//   POST /sandbox/odoo/legacy-auth   {"enabled": true}: a wrong sign-in answers result.uid false
//                                    as older versions did, instead of an AccessDenied error
class OdooEmulator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OdooEmulator)

public:
    enum class FaultKind { None, Http500, Timeout, RpcError };

    static constexpr QStringView kDatabase = u"quiverly_demo";
    static constexpr int kTimeoutFaultDelayMs = 60'000;

    static bool install(SandboxServer& server, QString& error);
    static OdooEmulator* of(SandboxServer& server);
    static OdooDemoUser demoUser();

    // The next `count` Odoo requests fail with `kind`.
    void injectFault(FaultKind kind, int count);
    void setLegacyAuthentication(bool enabled) { m_legacyAuth = enabled; }
    OdooModel& model() { return *m_model; }
    int requestCount() const { return m_requests; }

private:
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct Session {
        QString db;
        qint64 uid = 0;
    };

    OdooEmulator(SandboxServer& server, QObject* parent);
    bool seed(QString& error);
    void registerRoutes();
    void serve(const QHttpServerRequest& request, QHttpServerResponder& responder,
        Answer (OdooEmulator::*handler)(const QHttpServerRequest&, const QJsonValue&, const QJsonObject&));

    Answer jsonRpc(const QHttpServerRequest& request, const QJsonValue& id, const QJsonObject& params);
    Answer sessionAuthenticate(const QHttpServerRequest& request, const QJsonValue& id, const QJsonObject& params);
    Answer sessionInfo(const QHttpServerRequest& request, const QJsonValue& id, const QJsonObject& params);
    Answer callKw(const QHttpServerRequest& request, const QJsonValue& id, const QJsonObject& params);
    Answer controlFaults(const QHttpServerRequest& request);
    Answer controlLegacyAuth(const QHttpServerRequest& request);

    // The user id for a login and its password (or API key when accepted), or 0.
    qint64 checkLogin(const QString& login, const QString& secret, bool acceptApiKey) const;
    // The user id when `secret` belongs to the active user `uid`, else 0.
    qint64 checkUser(qint64 uid, const QString& secret, bool acceptApiKey) const;
    std::optional<Session> sessionOf(const QHttpServerRequest& request) const;
    QJsonObject sessionInfoJson(const Session& session, const QString& sessionId) const;

    static Answer result(const QJsonValue& id, const QJsonValue& value);
    static Answer error(const QJsonValue& id, const OdooError& failure, int code = 200,
        const QString& message = QStringLiteral("Odoo Server Error"));

    SandboxServer& m_server;
    std::unique_ptr<OdooModel> m_model;
    QHash<QString, Session> m_sessions;
    FaultKind m_faultKind = FaultKind::None;
    int m_faultCount = 0;
    bool m_legacyAuth = false;
    int m_requests = 0;
};

} // namespace quiverly::sandbox
