#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSqlDatabase>

#include <functional>
#include <optional>

class QHttpServerRequest;
class QHttpServerResponder;

namespace quiverly::sandbox
{

class SandboxServer;

// One of the seeded demo accounts. The passwords are development fixtures of the sandbox.
struct DemoAccount {
    QString email;
    QString password;
    QString description;
};

// The back-office server of the sandbox: accounts, sessions, OAuth providers, second factor,
// consent, field schema, CRM description, AI configuration, products, support tickets, feedback,
// analytics events and error reports, stored in the server's SQLite database.
//
// Besides the API it offers switches for tests and demos: short token lifetimes, faults injected
// into the next requests of a path, and counters of the requests each path received.
class Backoffice final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Backoffice)

public:
    enum class CrmMode { None, Odoo, Shopify };

    // A canned answer (or a delay) for the next requests of one path.
    struct Fault {
        int status = 0; // 0: answer normally (after the delay)
        QByteArray body; // the raw body to send with `status`
        QByteArray contentType = QByteArrayLiteral("application/json");
        int delayMs = 0; // wait before answering
        QByteArray location{}; // a Location header to send with `status`
    };

    static constexpr int kDefaultAccessTokenLifetimeSeconds = 15 * 60;
    static constexpr int kRefreshTokenLifetimeSeconds = 30 * 24 * 60 * 60;
    static constexpr int kDefaultPasswordIterations = 100'000;

    // Creates the back-office of `server` (tables, seed data when the database is new, routes).
    static bool install(SandboxServer& server, QString& error);
    // The back-office installed on `server`.
    static Backoffice* of(SandboxServer& server);

    static QList<DemoAccount> demoAccounts();
    // PBKDF2 iterations for passwords hashed from now on (tests lower it to keep start-up fast).
    static void setPasswordIterations(int iterations);

    // --- switches -------------------------------------------------------------------------
    void setAccessTokenLifetimeSeconds(int seconds) { m_accessLifetimeSeconds = seconds; }
    int accessTokenLifetimeSeconds() const { return m_accessLifetimeSeconds; }
    // When off, a renewal answers without a new refresh token (the old one stays valid).
    void setRotateRefreshTokens(bool rotate) { m_rotateRefreshTokens = rotate; }
    // The CRM of the demo company (None: not configured).
    void setCrmMode(CrmMode mode);
    CrmMode crmMode() const { return m_crmMode; }
    // Replaces the AI configuration of the demo company (or of the company of `email`). A provider
    // "baseUrl" that is a path ("/ai/claude") is served with this sandbox's origin in front.
    bool setAIConfig(const QJsonObject& config, const QString& email = {});
    // The demo company's AI configuration: enabled, one provider of each kind on this sandbox's emulators.
    static QJsonObject demoAIConfig();
    void setLatestVersion(QString version) { m_latestVersion = std::move(version); }
    // The download address announced with the latest version: absent, the sandbox's own download
    // page; a null value, none at all; a text, that text.
    void setDownloadUrl(std::optional<QJsonValue> downloadUrl) { m_downloadUrl = std::move(downloadUrl); }
    // Whether GET /api/products (the product look-up) is served. Off, it answers as a back-office
    // without it: `missingStatus` with no body, 404 being what the HTTP server answers for a path
    // and method it has no route for (405 and 501 are the other answers of a server without it).
    // Also POST /sandbox/product-lookup {"offered": false, "status": 405}.
    void setProductLookupOffered(bool offered, int missingStatus = 404)
    {
        m_productLookupOffered = offered;
        m_missingLookupStatus = missingStatus;
    }
    bool productLookupOffered() const { return m_productLookupOffered; }
    // The next `count` requests of `path` (exact, without query) get `fault`.
    void injectFault(const QString& path, int count, Fault fault);
    void clearFaults() { m_faults.clear(); }
    // Every access token issued so far stops being accepted.
    void expireAccessTokens();

    // --- observations for tests -------------------------------------------------------------
    int requestCount(const QString& path) const { return m_requestCounts.value(path); }
    // The query of the last request to `path`, as it arrived (percent-encoded).
    QString lastQuery(const QString& path) const { return m_lastQueries.value(path); }
    // The body of the last request to `path` that had one, as it arrived.
    QByteArray lastBody(const QString& path) const { return m_lastBodies.value(path); }
    // Moves a ticket to `status` (a wire text) and, when `staffReply` is not empty, adds it as a
    // message from the support team. False for an unknown ticket or status.
    bool updateTicket(qint64 ticketId, const QString& status, const QString& staffReply);
    void resetRequestCounts() { m_requestCounts.clear(); }
    // How many requests so far carried an Authorization header.
    int authorizedRequestCount() const { return m_authorizedRequests; }
    // The last second-factor code "sent by e-mail".
    QString lastTwoFactorCode() const { return m_lastTwoFactorCode; }
    QJsonArray storedProducts() const;
    QJsonArray storedErrorReports() const;
    QJsonArray storedAnalyticsEvents() const;
    QJsonArray storedFeedback() const;

    static CrmMode crmModeFromString(const QString& text, bool* ok = nullptr);

private:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("application/json");
        QByteArray location;
        QByteArray allow{}; // the Allow header of a 405
    };
    struct User {
        QString id;
        QString email;
        QString name;
        QString firstName;
        QString lastName;
        QString role;
        QString companyId;
        QString twoFactor;
        qint64 lastLogin = 0;
    };
    using Handler = std::function<Answer(const QHttpServerRequest&)>;

    Backoffice(SandboxServer& server, QObject* parent);

    bool createSchema(QString& error);
    bool seed(QString& error);
    void registerRoutes();
    void route(const QString& path, int method, Handler handler);
    template <class Fn>
    void routeWithArg(const QString& pattern, int method, Fn handler);
    void serve(const QHttpServerRequest& request, QHttpServerResponder& responder, const Handler& handler);

    // --- answers ---
    static Answer json(int status, const QJsonObject& body);
    static Answer error(int status, const QString& message);
    static Answer unauthorized();
    static std::optional<QJsonObject> bodyObject(const QHttpServerRequest& request);

    // --- data ---
    QSqlDatabase db() const;
    std::optional<User> userByEmail(const QString& email) const;
    std::optional<User> userById(const QString& id) const;
    std::optional<User> authenticate(const QHttpServerRequest& request) const;
    QString createUser(const QString& email, const QString& name, const QString& password, const QString& role,
        const QString& companyId, const QString& twoFactor, const QJsonObject& consent);
    QString createCompany(const QString& name, const QString& crmType, bool configured);
    bool verifyPassword(const QString& userId, const QString& password) const;
    QString issueToken(
        const QString& kind, const QString& userId, qint64 lifetimeSeconds, const QJsonObject& data = {});
    // The user and data of a live token of `kind`; `consume` deletes it.
    std::optional<std::pair<QString, QJsonObject>> lookupToken(const QString& kind, const QString& token, bool consume);
    QJsonObject userJson(const User& user) const;
    QJsonObject companyJson(const QString& companyId) const;
    Answer signedIn(const User& user);
    // A new administrator with a company of their own, signed in (201); no password for an
    // account registered through a provider.
    Answer createAccount(const QString& email, const QString& name, const QString& password, QJsonObject consent);
    Answer secondFactorOrSignedIn(const User& user);
    QJsonObject consentJson(const QString& userId) const;
    QJsonArray fieldSchemaFields() const;
    QJsonObject ticketJson(qint64 ticketId) const;
    qint64 storeRow(const QString& table, const QString& userId, const QJsonObject& data);
    QJsonArray storedRows(const QString& table) const;

    // --- handlers ---
    Answer login(const QHttpServerRequest& request);
    Answer registerAccount(const QHttpServerRequest& request);
    Answer refreshToken(const QHttpServerRequest& request);
    Answer logout(const QHttpServerRequest& request);
    Answer verifySecondFactor(const QHttpServerRequest& request);
    Answer oauthAuthorize(const QString& provider, const QHttpServerRequest& request);
    Answer oauthApprove(const QString& provider, const QHttpServerRequest& request);
    Answer oauthCallback(const QString& provider, const QHttpServerRequest& request);
    Answer registerWithOAuth(const QHttpServerRequest& request);
    Answer me(const QHttpServerRequest& request);
    Answer getConsent(const QHttpServerRequest& request);
    Answer putConsent(const QHttpServerRequest& request);
    Answer shopifyExchange(const QHttpServerRequest& request);
    Answer fieldSchema(const QHttpServerRequest& request);
    Answer aiConfig(const QHttpServerRequest& request);
    Answer controlAIConfig(const QHttpServerRequest& request);
    Answer crmConnectionInfo(const QHttpServerRequest& request);
    Answer appVersion(const QHttpServerRequest& request);
    Answer createProduct(const QHttpServerRequest& request);
    Answer listProducts(const QHttpServerRequest& request);
    Answer listTickets(const QHttpServerRequest& request);
    Answer getTicket(const QString& id, const QHttpServerRequest& request);
    Answer createTicket(const QHttpServerRequest& request);
    Answer replyToTicket(const QString& id, const QHttpServerRequest& request);
    Answer feedback(const QHttpServerRequest& request);
    Answer analytics(const QHttpServerRequest& request);
    Answer errorReports(const QHttpServerRequest& request);
    Answer controlFaults(const QHttpServerRequest& request);
    Answer controlProductLookup(const QHttpServerRequest& request);
    Answer controlTicket(const QString& id, const QHttpServerRequest& request);
    bool seedSupportTickets(const QString& userId, const QString& userName, QString& error);
    Answer controlAppVersion(const QHttpServerRequest& request);

    SandboxServer& m_server;
    int m_accessLifetimeSeconds = kDefaultAccessTokenLifetimeSeconds;
    bool m_rotateRefreshTokens = true;
    CrmMode m_crmMode = CrmMode::Odoo;
    QString m_latestVersion;
    std::optional<QJsonValue> m_downloadUrl;
    bool m_productLookupOffered = true;
    int m_missingLookupStatus = 404;
    QHash<QString, QList<Fault>> m_faults;
    QHash<QString, int> m_requestCounts;
    int m_authorizedRequests = 0;
    QHash<QString, QString> m_lastQueries;
    QHash<QString, QByteArray> m_lastBodies;
    QString m_lastTwoFactorCode;
};

} // namespace quiverly::sandbox
