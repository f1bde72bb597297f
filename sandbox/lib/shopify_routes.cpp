// The Shopify store of the sandbox: its routes and the Admin REST API 2024-01 (shop, products),
// with Shopify's status codes, error bodies and call-limit header.
#include "shopify_routes.h"

#include "sandbox_server.h"
#include "shopify_common.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace quiverly::sandbox
{

namespace
{

using Method = QHttpServerRequest::Method;

constexpr qint64 kIdBase = 8'100'000'000;
constexpr qint64 kShopId = 74'218'905'691;
constexpr int kDefaultListLimit = 50;
constexpr int kMaxListLimit = 250;
const QByteArray kJsonType = QByteArrayLiteral("application/json; charset=utf-8");
const QString kInvalidToken
    = QStringLiteral("[API] Invalid API key or access token (unrecognized login or wrong password)");
const QString kThrottled = QStringLiteral(
    "Exceeded 2 calls per second for api client. Reduce request rates to resume uninterrupted service.");

void writeAnswer(QHttpServerResponder& responder, const QByteArray& body,
    const QList<QPair<QByteArray, QByteArray>>& headers, int status)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(status));
    for (const auto& [name, value] : headers) {
        responder.writeHeader(name, value);
    }
    responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(body.size()));
    responder.writeBody(body);
}

} // namespace

ShopifyEmulator::ShopifyEmulator(SandboxServer& server, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_clientSecret(configuredClientSecret())
{
    setObjectName(QStringLiteral("shopifyEmulator"));
}

QString ShopifyEmulator::developmentAccessToken()
{
    return QStringLiteral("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");
}

QString ShopifyEmulator::defaultClientSecret()
{
    return QStringLiteral("sandbox-shopify-secret-8e1f4c2a9b7d");
}

QString ShopifyEmulator::configuredClientSecret()
{
    const QString configured = qEnvironmentVariable("QUIVERLY_SANDBOX_SHOPIFY_CLIENT_SECRET");
    return configured.isEmpty() ? defaultClientSecret() : configured;
}

bool ShopifyEmulator::install(SandboxServer& server, QString& error)
{
    auto* emulator = new ShopifyEmulator(server, &server);
    if (!emulator->createSchema(error)) {
        error = QStringLiteral("shopify emulator: ") + error;
        return false;
    }
    emulator->registerRoutes();
    return true;
}

ShopifyEmulator* ShopifyEmulator::of(SandboxServer& server)
{
    return server.findChild<ShopifyEmulator*>(QStringLiteral("shopifyEmulator"), Qt::FindDirectChildrenOnly);
}

QSqlDatabase ShopifyEmulator::db() const
{
    return m_server.database();
}

bool ShopifyEmulator::createSchema(QString& error)
{
    QSqlQuery query(db());
    const QStringList statements{
        QStringLiteral("CREATE TABLE IF NOT EXISTS shopify_products (id INTEGER PRIMARY KEY, data TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS shopify_ids (id INTEGER PRIMARY KEY AUTOINCREMENT, unused "
                       "INTEGER)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS shopify_tokens (hash TEXT PRIMARY KEY, shop TEXT NOT NULL, "
                       "scope TEXT NOT NULL, created INTEGER NOT NULL)"),
    };
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            error = query.lastError().text();
            return false;
        }
    }
    // Only a digest of each token is kept; the development token is seeded the same way.
    query.prepare(QStringLiteral("INSERT OR IGNORE INTO shopify_tokens (hash, shop, scope, created) VALUES (?, ?, "
                                 "?, ?)"));
    query.addBindValue(tokenHash(developmentAccessToken().toLatin1()));
    query.addBindValue(kShopDomain.toString());
    query.addBindValue(QStringLiteral("write_products,read_locations"));
    query.addBindValue(QDateTime::currentSecsSinceEpoch());
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    return true;
}

void ShopifyEmulator::registerRoutes()
{
    QHttpServer& http = m_server.http();
    auto send = [](QHttpServerResponder& responder, const Answer& answer) {
        writeAnswer(responder, answer.body, answer.headers, answer.status);
    };
    http.route(QStringLiteral("/shopify/admin/oauth/authorize"), Method::Get,
        [this, send](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            send(responder, authorize(request));
        });
    http.route(QStringLiteral("/shopify/admin/oauth/access_token"), Method::Post,
        [this, send](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            send(responder, accessToken(request));
        });
    http.route(QStringLiteral("/shopify/admin/oauth/consent/<arg>/approve"), Method::Get,
        [this, send](const QString& id, const QHttpServerRequest&, QHttpServerResponder&& responder) {
            send(responder, consentDecision(id, true));
        });
    http.route(QStringLiteral("/shopify/admin/oauth/consent/<arg>/deny"), Method::Get,
        [this, send](const QString& id, const QHttpServerRequest&, QHttpServerResponder&& responder) {
            send(responder, consentDecision(id, false));
        });

    const QString api = QStringLiteral("/shopify/admin/api/") + kApiVersion.toString();
    http.route(api + QStringLiteral("/shop.json"), Method::AnyKnown,
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            serveAdmin(request, responder, QStringLiteral("shop"));
        });
    http.route(api + QStringLiteral("/products.json"), Method::AnyKnown,
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            serveAdmin(request, responder, QStringLiteral("products"));
        });
    http.route(api + QStringLiteral("/products/<arg>"), Method::AnyKnown,
        [this](const QString& item, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            serveAdmin(request, responder, QStringLiteral("products/") + item);
        });
    http.route(QStringLiteral("/sandbox/shopify/faults"), Method::Post,
        [this, send](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            send(responder, controlFaults(request));
        });
    http.route(QStringLiteral("/sandbox/shopify/throttle"), Method::Post,
        [this, send](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            send(responder, controlThrottle(request));
        });
}

// --- answers ---------------------------------------------------------------------------------

ShopifyEmulator::Answer ShopifyEmulator::json(int status, const QJsonObject& body)
{
    return Answer{
        status, QJsonDocument(body).toJson(QJsonDocument::Compact), {{QByteArrayLiteral("Content-Type"), kJsonType}}};
}

ShopifyEmulator::Answer ShopifyEmulator::invalid(const QJsonObject& errors)
{
    return json(422, QJsonObject{{QStringLiteral("errors"), errors}});
}

ShopifyEmulator::Answer ShopifyEmulator::notFound()
{
    return json(404, QJsonObject{{QStringLiteral("errors"), QStringLiteral("Not Found")}});
}

ShopifyEmulator::Answer ShopifyEmulator::htmlPage(int status, const QString& title, const QString& body)
{
    const QString page = QStringLiteral("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>%1"
                                        "</title></head>\n<body>\n%2\n</body></html>\n")
                             .arg(title.toHtmlEscaped(), body);
    return Answer{
        status, page.toUtf8(), {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/html; charset=utf-8")}}};
}

// --- Admin API -------------------------------------------------------------------------------

int ShopifyEmulator::fillBucket()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (m_bucketTime.isValid()) {
        m_bucket = qMax(0.0, m_bucket - double(m_bucketTime.msecsTo(now)) * kLeakPerSecond / 1000.0);
    }
    m_bucketTime = now;
    if (m_bucket + 1 > kBucketSize) {
        return -1;
    }
    m_bucket += 1;
    return qMax(1, int(m_bucket));
}

void ShopifyEmulator::serveAdmin(
    const QHttpServerRequest& request, QHttpServerResponder& responder, const QString& resource)
{
    ++m_adminCalls;
    Answer answer;
    if (!tokenAccepted(request.value(QByteArrayLiteral("X-Shopify-Access-Token")))) {
        answer = json(401, QJsonObject{{QStringLiteral("errors"), kInvalidToken}});
        writeAnswer(responder, answer.body, answer.headers, answer.status);
        return;
    }
    const int used = m_throttled > 0 ? -1 : fillBucket();
    if (used < 0) {
        if (m_throttled > 0) {
            --m_throttled;
        }
        answer = json(429, QJsonObject{{QStringLiteral("errors"), kThrottled}});
        answer.headers.append({QByteArrayLiteral("Retry-After"), QByteArrayLiteral("2.0")});
        answer.headers.append({QByteArrayLiteral("X-Shopify-Shop-Api-Call-Limit"),
            QByteArray::number(kBucketSize) + '/' + QByteArray::number(kBucketSize)});
        writeAnswer(responder, answer.body, answer.headers, answer.status);
        return;
    }
    int delayMs = 0;
    if (!m_faults.isEmpty()) {
        const Fault fault = m_faults.takeFirst();
        answer = Answer{fault.status, fault.body, {{QByteArrayLiteral("Content-Type"), fault.contentType}}};
        delayMs = fault.delayMs;
    } else {
        answer = dispatch(request, resource);
    }
    answer.headers.append({QByteArrayLiteral("X-Shopify-Shop-Api-Call-Limit"),
        QByteArray::number(used) + '/' + QByteArray::number(kBucketSize)});
    if (delayMs <= 0) {
        writeAnswer(responder, answer.body, answer.headers, answer.status);
        return;
    }
    // A late write to a socket the client has closed must be skipped.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> socket = held->socket();
    QTimer::singleShot(delayMs, this, [held, socket, answer] {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            writeAnswer(*held, answer.body, answer.headers, answer.status);
        }
    });
}

void ShopifyEmulator::injectFault(int count, const Fault& fault)
{
    for (int i = 0; i < count; ++i) {
        m_faults.append(fault);
    }
}

ShopifyEmulator::Answer ShopifyEmulator::controlFaults(const QHttpServerRequest& request)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    Fault fault;
    fault.status = body.value(u"status").toInt(200);
    fault.body = body.value(u"body").toString().toUtf8();
    if (body.contains(u"contentType")) {
        fault.contentType = body.value(u"contentType").toString().toUtf8();
    }
    fault.delayMs = body.value(u"delayMs").toInt();
    const int count = body.value(u"count").toInt(1);
    if (fault.status < 100 || fault.status > 599 || fault.delayMs < 0 || count < 0) {
        return json(
            400, QJsonObject{{QStringLiteral("error"), QStringLiteral("status 100-599, delayMs and count >= 0")}});
    }
    if (count == 0) {
        clearFaults();
    }
    injectFault(count, fault);
    return json(200, QJsonObject{{QStringLiteral("ok"), true}});
}

ShopifyEmulator::Answer ShopifyEmulator::dispatch(const QHttpServerRequest& request, const QString& resource)
{
    const Method method = request.method();
    // Shopify answers a method a resource does not take with 406 and no body.
    const Answer notAcceptable{406, {}, {}};
    if (resource == u"shop") {
        return method == Method::Get ? shop() : notAcceptable;
    }
    if (resource == u"products") {
        if (method == Method::Get) {
            return listProducts(request);
        }
        return method == Method::Post ? createProduct(request) : notAcceptable;
    }
    if (resource == u"products/count.json") {
        return method == Method::Get ? countProducts() : notAcceptable;
    }
    QString item = resource.mid(int(qstrlen("products/")));
    if (!item.endsWith(QStringLiteral(".json"))) {
        return notFound();
    }
    item.chop(5);
    bool ok = false;
    const qint64 id = item.toLongLong(&ok);
    switch (method) {
    case Method::Get:
        return ok ? getProduct(id) : notFound();
    case Method::Put:
        return ok ? updateProduct(id, request) : notFound();
    case Method::Delete:
        return ok ? deleteProduct(id) : notFound();
    default:
        return notAcceptable;
    }
}

ShopifyEmulator::Answer ShopifyEmulator::controlThrottle(const QHttpServerRequest& request)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    throttleNextCalls(body.value(u"count").toInt(1));
    return json(200, QJsonObject{{QStringLiteral("ok"), true}});
}

ShopifyEmulator::Answer ShopifyEmulator::shop() const
{
    const QString created = QStringLiteral("2024-01-08T10:12:44+01:00");
    const QJsonObject shop{{QStringLiteral("id"), kShopId}, {QStringLiteral("name"), QStringLiteral("Quiverly Demo")},
        {QStringLiteral("email"), QStringLiteral("shop-owner@example.com")},
        {QStringLiteral("domain"), kShopDomain.toString()}, {QStringLiteral("province"), QString()},
        {QStringLiteral("country"), QStringLiteral("BE")},
        {QStringLiteral("address1"), QStringLiteral("Rue de la Loi 16")},
        {QStringLiteral("zip"), QStringLiteral("1000")}, {QStringLiteral("city"), QStringLiteral("Brussels")},
        {QStringLiteral("source"), QJsonValue::Null}, {QStringLiteral("phone"), QString()},
        {QStringLiteral("latitude"), 50.8466}, {QStringLiteral("longitude"), 4.3528},
        {QStringLiteral("primary_locale"), QStringLiteral("en")}, {QStringLiteral("address2"), QString()},
        {QStringLiteral("created_at"), created}, {QStringLiteral("updated_at"), created},
        {QStringLiteral("country_code"), QStringLiteral("BE")},
        {QStringLiteral("country_name"), QStringLiteral("Belgium")},
        {QStringLiteral("currency"), QStringLiteral("EUR")},
        {QStringLiteral("customer_email"), QStringLiteral("shop-owner@example.com")},
        {QStringLiteral("timezone"), QStringLiteral("(GMT+01:00) Europe/Brussels")},
        {QStringLiteral("iana_timezone"), QStringLiteral("Europe/Brussels")},
        {QStringLiteral("shop_owner"), QStringLiteral("Quiverly Demo Admin")},
        {QStringLiteral("money_format"), QStringLiteral("€{{amount_with_comma_separator}}")},
        {QStringLiteral("money_with_currency_format"), QStringLiteral("€{{amount_with_comma_separator}} EUR")},
        {QStringLiteral("weight_unit"), QStringLiteral("kg")}, {QStringLiteral("province_code"), QJsonValue::Null},
        {QStringLiteral("taxes_included"), true}, {QStringLiteral("auto_configure_tax_inclusivity"), QJsonValue::Null},
        {QStringLiteral("tax_shipping"), QJsonValue::Null}, {QStringLiteral("county_taxes"), true},
        {QStringLiteral("plan_display_name"), QStringLiteral("Development")},
        {QStringLiteral("plan_name"), QStringLiteral("partner_test")}, {QStringLiteral("has_discounts"), false},
        {QStringLiteral("has_gift_cards"), false}, {QStringLiteral("myshopify_domain"), kShopDomain.toString()},
        {QStringLiteral("google_apps_domain"), QJsonValue::Null},
        {QStringLiteral("google_apps_login_enabled"), QJsonValue::Null},
        {QStringLiteral("money_in_emails_format"), QStringLiteral("€{{amount_with_comma_separator}}")},
        {QStringLiteral("money_with_currency_in_emails_format"),
            QStringLiteral("€{{amount_with_comma_separator}} EUR")},
        {QStringLiteral("eligible_for_payments"), true}, {QStringLiteral("requires_extra_payments_agreement"), false},
        {QStringLiteral("password_enabled"), true}, {QStringLiteral("has_storefront"), true},
        {QStringLiteral("finances"), true}, {QStringLiteral("primary_location_id"), qint64(91'002'437'932)},
        {QStringLiteral("checkout_api_supported"), false}, {QStringLiteral("multi_location_enabled"), true},
        {QStringLiteral("setup_required"), false}, {QStringLiteral("pre_launch_enabled"), false},
        {QStringLiteral("enabled_presentment_currencies"), QJsonArray{QStringLiteral("EUR")}},
        {QStringLiteral("transactional_sms_disabled"), false},
        {QStringLiteral("marketing_sms_consent_enabled_at_checkout"), false}};
    return json(200, QJsonObject{{QStringLiteral("shop"), shop}});
}

QJsonArray ShopifyEmulator::products() const
{
    QJsonArray list;
    QSqlQuery query(db());
    if (!query.exec(QStringLiteral("SELECT data FROM shopify_products ORDER BY id"))) {
        return list;
    }
    while (query.next()) {
        list.append(QJsonDocument::fromJson(query.value(0).toByteArray()).object());
    }
    return list;
}

std::optional<QJsonObject> ShopifyEmulator::product(qint64 id) const
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT data FROM shopify_products WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next()) {
        return std::nullopt;
    }
    return QJsonDocument::fromJson(query.value(0).toByteArray()).object();
}

ShopifyEmulator::Answer ShopifyEmulator::listProducts(const QHttpServerRequest& request) const
{
    const QUrlQuery query = request.query();
    QList<qint64> ids;
    for (const QString& id : query.queryItemValue(QStringLiteral("ids")).split(u',', Qt::SkipEmptyParts)) {
        ids.append(id.trimmed().toLongLong());
    }
    bool ok = false;
    int limit = query.queryItemValue(QStringLiteral("limit")).toInt(&ok);
    if (!ok || limit <= 0) {
        limit = kDefaultListLimit;
    }
    limit = qMin(limit, kMaxListLimit);
    // Query values are form-encoded: "+" is a blank, "%2B" a plus sign.
    const auto formValue = [&query](const QString& key) {
        QString raw = query.queryItemValue(key, QUrl::FullyEncoded);
        return QUrl::fromPercentEncoding(raw.replace(u'+', u' ').toUtf8());
    };
    const QString title = formValue(QStringLiteral("title"));
    // Products after this id, in order of id; and only the fields named, as the shop answers.
    const qint64 sinceId = query.queryItemValue(QStringLiteral("since_id")).toLongLong();
    const QStringList fields = formValue(QStringLiteral("fields")).split(u',', Qt::SkipEmptyParts);
    QJsonArray list;
    for (const QJsonValue& value : products()) {
        QJsonObject item = value.toObject();
        if (!ids.isEmpty() && !ids.contains(qint64(item.value(u"id").toDouble()))) {
            continue;
        }
        if (!title.isEmpty() && !item.value(u"title").toString().contains(title, Qt::CaseInsensitive)) {
            continue;
        }
        if (sinceId > 0 && qint64(item.value(u"id").toDouble()) <= sinceId) {
            continue;
        }
        if (list.size() >= limit) {
            break;
        }
        if (!fields.isEmpty()) {
            QJsonObject picked;
            for (const QString& field : fields) {
                if (item.contains(field.trimmed())) {
                    picked.insert(field.trimmed(), item.value(field.trimmed()));
                }
            }
            item = picked;
        }
        list.append(item);
    }
    return json(200, QJsonObject{{QStringLiteral("products"), list}});
}

ShopifyEmulator::Answer ShopifyEmulator::countProducts() const
{
    return json(200, QJsonObject{{QStringLiteral("count"), products().size()}});
}

ShopifyEmulator::Answer ShopifyEmulator::getProduct(qint64 id) const
{
    const auto found = product(id);
    return found ? json(200, QJsonObject{{QStringLiteral("product"), *found}}) : notFound();
}

ShopifyEmulator::Answer ShopifyEmulator::deleteProduct(qint64 id)
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("DELETE FROM shopify_products WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || query.numRowsAffected() == 0) {
        return notFound();
    }
    return json(200, QJsonObject{});
}

namespace
{

// The product object of a POST or PUT body; nothing when the body is not JSON or has none.
std::optional<QJsonObject> productOf(const QHttpServerRequest& request)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || !document.object().value(u"product").isObject()) {
        return std::nullopt;
    }
    return document.object().value(u"product").toObject();
}

QJsonObject missingProduct()
{
    return QJsonObject{{QStringLiteral("errors"),
        QJsonObject{{QStringLiteral("product"), QStringLiteral("Required parameter missing or invalid")}}}};
}

} // namespace

ShopifyEmulator::Answer ShopifyEmulator::createProduct(const QHttpServerRequest& request)
{
    const auto input = productOf(request);
    if (!input) {
        return json(400, missingProduct());
    }
    try {
        const qint64 id = nextId();
        const QJsonObject created = buildProduct(*input, {}, id);
        if (!storeProduct(id, created)) {
            return json(500, QJsonObject{{QStringLiteral("errors"), QStringLiteral("Internal Server Error")}});
        }
        return json(201, QJsonObject{{QStringLiteral("product"), created}});
    } catch (const Invalid& failure) {
        return invalid(failure.errors);
    }
}

ShopifyEmulator::Answer ShopifyEmulator::updateProduct(qint64 id, const QHttpServerRequest& request)
{
    const auto existing = product(id);
    if (!existing) {
        return notFound();
    }
    const auto input = productOf(request);
    if (!input) {
        return json(400, missingProduct());
    }
    try {
        const QJsonObject updated = buildProduct(*input, *existing, id);
        if (!storeProduct(id, updated)) {
            return json(500, QJsonObject{{QStringLiteral("errors"), QStringLiteral("Internal Server Error")}});
        }
        return json(200, QJsonObject{{QStringLiteral("product"), updated}});
    } catch (const Invalid& failure) {
        return invalid(failure.errors);
    }
}

qint64 ShopifyEmulator::nextId()
{
    QSqlQuery query(db());
    if (!query.exec(QStringLiteral("INSERT INTO shopify_ids (unused) VALUES (0)"))) {
        return kIdBase + QRandomGenerator::global()->bounded(1'000'000'000);
    }
    return kIdBase + query.lastInsertId().toLongLong();
}

bool ShopifyEmulator::storeProduct(qint64 id, const QJsonObject& product)
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO shopify_products (id, data) VALUES (?, ?)"));
    query.addBindValue(id);
    query.addBindValue(QString::fromUtf8(QJsonDocument(product).toJson(QJsonDocument::Compact)));
    return query.exec();
}

} // namespace quiverly::sandbox
