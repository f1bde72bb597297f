#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSqlDatabase>

#include <optional>

class QHttpServerRequest;
class QHttpServerResponder;

namespace quiverly::sandbox
{

class SandboxServer;

// A Shopify store under /shopify, hosting the one seeded shop "quiverly-demo.myshopify.com":
//   GET  /shopify/admin/oauth/authorize            the consent page of the authorisation code grant;
//                                                  its approve and deny links redirect to redirect_uri
//   POST /shopify/admin/oauth/access_token         client_id, client_secret and code give the token
//   GET  /shopify/admin/api/2024-01/shop.json      the shop
//   GET  /shopify/admin/api/2024-01/products.json  products (ids, limit, title, since_id, fields); POST creates one
//   GET  /shopify/admin/api/2024-01/products/count.json
//   GET, PUT, DELETE /shopify/admin/api/2024-01/products/{id}.json
// The Admin API takes the token in X-Shopify-Access-Token, answers with the call-limit header of a
// leaky bucket (40 calls, 2 leak per second) and Shopify's error bodies. Products live in the
// sandbox's SQLite file.
//
// Switches for tests and demos:
//   throttleNextCalls(N), POST /sandbox/shopify/throttle {"count": N}, or quiverly-sandbox
//   --shopify-throttle N: the next N Admin API calls answer 429 with Retry-After.
//   injectFault(N, fault), POST /sandbox/shopify/faults {"count": N, "status": S, "body": "...",
//   "contentType": "...", "delayMs": D}: the next N calls with a valid token get that answer.
// The app's client secret (HMAC of the redirects) is a sandbox setting: setClientSecret(), or
// QUIVERLY_SANDBOX_SHOPIFY_CLIENT_SECRET when the sandbox starts.
class ShopifyEmulator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShopifyEmulator)

public:
    static constexpr QStringView kShopDomain = u"quiverly-demo.myshopify.com";
    static constexpr QStringView kClientId = u"sandbox-shopify-client";
    static constexpr QStringView kApiVersion = u"2024-01";
    static constexpr int kCodeLifetimeSeconds = 60;
    static constexpr int kBucketSize = 40;
    static constexpr int kLeakPerSecond = 2;
    static constexpr int kMaxVariants = 100;
    static constexpr int kMaxOptions = 3;

    // A canned answer (or a delay) for the next Admin API calls that pass the token check.
    struct Fault {
        int status = 200;
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("application/json; charset=utf-8");
        int delayMs = 0; // wait before answering (a shop that stops answering)
    };

    // What a redeemed authorisation code grants.
    struct Grant {
        QString accessToken;
        QString scope;
        QString shop;
        bool perUser = false; // asked with grant_options[]=per-user (an online token)
    };

    static bool install(SandboxServer& server, QString& error);
    static ShopifyEmulator* of(SandboxServer& server);
    // The development access token of the seeded shop (a fixture printed by --seed).
    static QString developmentAccessToken();
    // The client secret used when none is configured (development fixture).
    static QString defaultClientSecret();
    // QUIVERLY_SANDBOX_SHOPIFY_CLIENT_SECRET when set, else the default.
    static QString configuredClientSecret();

    // --- settings and switches ------------------------------------------------------------
    void setClientSecret(const QString& secret) { m_clientSecret = secret; }
    QString clientSecret() const { return m_clientSecret; }
    // How long an authorisation code stays valid (tests shorten it).
    void setCodeLifetimeSeconds(int seconds) { m_codeLifetimeSeconds = seconds; }
    // The next `count` Admin API calls answer 429 (0 ends it).
    void throttleNextCalls(int count) { m_throttled = qMax(0, count); }
    // The next `count` Admin API calls with a valid token get `fault` instead of their answer.
    void injectFault(int count, const Fault& fault);
    void clearFaults() { m_faults.clear(); }
    // Empties the call-limit bucket.
    void resetCallLimit() { m_bucket = 0; }

    // --- used by the back-office's code exchange -----------------------------------------
    // Redeems an authorisation code issued for `shop`: single use, valid kCodeLifetimeSeconds.
    // A new access token on success; nothing for an unknown, used or expired code or another shop.
    std::optional<Grant> redeemCode(const QString& code, const QString& shop);

    // An authorisation code for the seeded shop, as an approved consent page gives (for tests and
    // scripts that skip the browser step).
    QString issueCode(const QString& scope = QStringLiteral("write_products,read_locations"), bool perUser = true);

    // --- observations for tests -------------------------------------------------------------
    QJsonArray products() const;
    std::optional<QJsonObject> product(qint64 id) const;
    int adminCallCount() const { return m_adminCalls; }

private:
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    struct Consent {
        QString clientId;
        QString scope;
        QString redirectUri;
        QString state;
        QString grantOptions;
        QDateTime expires;
    };
    struct Code {
        QString shop;
        QString scope;
        QDateTime expires;
        bool perUser = false;
    };
    // A validation failure: field -> messages, as Shopify's 422 `errors` object.
    struct Invalid {
        QJsonObject errors;
    };

    ShopifyEmulator(SandboxServer& server, QObject* parent);
    bool createSchema(QString& error);
    void registerRoutes();
    QSqlDatabase db() const;

    // --- OAuth ---
    Answer authorize(const QHttpServerRequest& request);
    Answer consentDecision(const QString& consentId, bool approved);
    Answer accessToken(const QHttpServerRequest& request);
    QString signedQuery(QList<std::pair<QString, QString>> params) const;

    // --- Admin API ---
    void serveAdmin(const QHttpServerRequest& request, QHttpServerResponder& responder, const QString& resource);
    Answer dispatch(const QHttpServerRequest& request, const QString& resource);
    bool tokenAccepted(const QByteArray& token) const;
    QString issueAccessToken(const QString& shop, const QString& scope);
    int fillBucket();
    Answer shop() const;
    Answer listProducts(const QHttpServerRequest& request) const;
    Answer countProducts() const;
    Answer createProduct(const QHttpServerRequest& request);
    Answer getProduct(qint64 id) const;
    Answer updateProduct(qint64 id, const QHttpServerRequest& request);
    Answer deleteProduct(qint64 id);
    Answer controlThrottle(const QHttpServerRequest& request);
    Answer controlFaults(const QHttpServerRequest& request);

    // Builds (or rebuilds over `existing`) a stored product from a request's product object.
    QJsonObject buildProduct(const QJsonObject& input, const QJsonObject& existing, qint64 id);
    qint64 nextId();
    bool storeProduct(qint64 id, const QJsonObject& product);

    static Answer json(int status, const QJsonObject& body);
    static Answer invalid(const QJsonObject& errors);
    static Answer notFound();
    static Answer htmlPage(int status, const QString& title, const QString& body);

    SandboxServer& m_server;
    QString m_clientSecret;
    QHash<QString, Consent> m_consents;
    QHash<QString, Code> m_codes;
    int m_codeLifetimeSeconds = kCodeLifetimeSeconds;
    int m_throttled = 0;
    QList<Fault> m_faults;
    double m_bucket = 0;
    QDateTime m_bucketTime;
    int m_adminCalls = 0;
};

} // namespace quiverly::sandbox
