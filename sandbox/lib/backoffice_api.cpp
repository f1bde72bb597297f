// The HTTP side of the sandbox back-office: routes, test switches and the handlers of configuration
// and products (sign-in and support have files of their own).
#include "backoffice_api.h"
#include "backoffice_common.h"
#include "sandbox_server.h"
#include "shopify_routes.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace quiverly::sandbox
{

namespace
{

using Method = QHttpServerRequest::Method;

} // namespace

// The announced latest version starts as the build's own version; controlAppVersion can replace it
// and put it back.
Backoffice::Backoffice(SandboxServer& server, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_latestVersion(QStringLiteral(QUIVERLY_VERSION))
{
    // The object name is what `of` searches for among the server's children, so it must match the
    // name used there.
    setObjectName(QStringLiteral("backoffice"));
}

bool Backoffice::install(SandboxServer& server, QString& error)
{
    // The server is the parent, so it owns the back-office; `of` later finds it through this
    // parent link.
    auto* backoffice = new Backoffice(server, &server);
    // The seed runs only after the schema succeeds, because `||` stops at the first failure;
    // either error gets a "back-office database: " prefix.
    if (!backoffice->createSchema(error) || !backoffice->seed(error)) {
        error = QStringLiteral("back-office database: ") + error;
        return false;
    }
    // Routes are registered only once the database is ready, so no handler can run against missing
    // tables.
    backoffice->registerRoutes();
    return true;
}

Backoffice* Backoffice::of(SandboxServer& server)
{
    // Only direct children are searched; the result is null if install never created a back-office
    // on this server.
    return server.findChild<Backoffice*>(QStringLiteral("backoffice"), Qt::FindDirectChildrenOnly);
}

Backoffice::CrmMode Backoffice::crmModeFromString(const QString& text, bool* ok)
{
    // Trimming and lowering make " Shopify " read as "shopify".
    const QString mode = text.trimmed().toLower();
    // `ok` is true only for the three known words; any other text, such as "salesforce", still
    // returns Odoo, with `ok` false.
    if (ok) {
        *ok = mode == u"none" || mode == u"odoo" || mode == u"shopify";
    }
    if (mode == u"none") {
        return CrmMode::None;
    }
    return mode == u"shopify" ? CrmMode::Shopify : CrmMode::Odoo;
}

void Backoffice::setCrmMode(CrmMode mode)
{
    m_crmMode = mode;
}

// Each injected fault adds count copies to the path's queue, and serve spends one per request; a
// count of zero or less queues nothing.
void Backoffice::injectFault(const QString& path, int count, Fault fault)
{
    for (int i = 0; i < count; ++i) {
        m_faults[path].append(fault);
    }
}

// --- plumbing --------------------------------------------------------------------------------

Backoffice::Answer Backoffice::json(int status, const QJsonObject& body)
{
    // The answer is compact JSON with no Location header.
    return Answer{
        status, QJsonDocument(body).toJson(QJsonDocument::Compact), QByteArrayLiteral("application/json"), {}};
}

Backoffice::Answer Backoffice::error(int status, const QString& message)
{
    // Every error shares the shape {"success": false, "message": ...}.
    return json(status, QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}});
}

Backoffice::Answer Backoffice::unauthorized()
{
    return error(401, QStringLiteral("Your session has expired. Please sign in again."));
}

std::optional<QJsonObject> Backoffice::bodyObject(const QHttpServerRequest& request)
{
    // An empty body, malformed JSON, or a top-level array or scalar all give nullopt, so handlers
    // treat them alike as "no object".
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

void Backoffice::serve(const QHttpServerRequest& request, QHttpServerResponder& responder, const Handler& handler)
{
    const QString path = request.url().path();
    // Request counts, last queries and last bodies are kept before any fault or handler runs, so
    // faulted requests are recorded too; they are keyed by path alone, so GET and POST on one path
    // share them.
    ++m_requestCounts[path];
    // Any non-empty Authorization header counts, whatever its value or validity.
    if (!request.value(QByteArrayLiteral("Authorization")).isEmpty()) {
        ++m_authorizedRequests;
    }
    // The last query is overwritten on every request, even with an empty one. The last body is
    // kept only when non-empty, so a later bodyless GET leaves an earlier POST's body in place.
    m_lastQueries[path] = request.url().query(QUrl::FullyEncoded);
    if (!request.body().isEmpty()) {
        m_lastBodies[path] = request.body();
    }
    Fault fault;
    auto faults = m_faults.find(path);
    // A fault is taken from the front of the path's queue, first in, first out; with none queued,
    // the default-constructed Fault is used.
    if (faults != m_faults.end() && !faults->isEmpty()) {
        fault = faults->takeFirst();
    }
    Answer answer;
    // A fault with a non-zero status replaces the handler completely, so the handler's side
    // effects do not happen. A fault with only a delay still runs the handler and just holds back
    // its answer.
    if (fault.status != 0) {
        answer = Answer{fault.status, fault.body, fault.contentType, fault.location};
    } else {
        answer = handler(request);
    }
    // At most one extra header is written, and Allow wins over Location when both are set.
    auto write = [](QHttpServerResponder& target, const Answer& a) {
        const auto status = static_cast<QHttpServerResponder::StatusCode>(a.status);
        if (!a.allow.isEmpty()) {
            target.write(a.body,
                {{QByteArrayLiteral("Content-Type"), a.contentType}, {QByteArrayLiteral("Allow"), a.allow}}, status);
        } else if (!a.location.isEmpty()) {
            target.write(a.body,
                {{QByteArrayLiteral("Content-Type"), a.contentType}, {QByteArrayLiteral("Location"), a.location}},
                status);
        } else {
            target.write(a.body, {{QByteArrayLiteral("Content-Type"), a.contentType}}, status);
        }
    };
    // With no delay, the answer goes out at once through the caller's responder.
    if (fault.delayMs <= 0) {
        write(responder, answer);
        return;
    }
    // A late write to a socket the client has closed crashes the server: check it first.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    // The QPointer becomes null if the socket object is destroyed before the timer fires.
    QPointer<QTcpSocket> socket = held->socket();
    // The timer's context is this object, so the callback is dropped if the back-office goes away.
    // The answer is copied into the lambda, and a client that has left simply gets nothing.
    QTimer::singleShot(fault.delayMs, this, [held, socket, answer, write] {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            write(*held, answer);
        }
    });
}

void Backoffice::route(const QString& path, int method, Handler handler)
{
    // The method travels as an int and is cast back to the server's Method enum here.
    m_server.http().route(path, static_cast<Method>(method),
        [this, handler](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            serve(request, responder, handler);
        });
}

template <class Fn>
void Backoffice::routeWithArg(const QString& pattern, int method, Fn handler)
{
    // The `<arg>` segment of the pattern arrives as a QString and is handed to the member handler
    // along with the request.
    m_server.http().route(pattern, static_cast<Method>(method),
        [this, handler](const QString& arg, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            serve(request, responder,
                [this, handler, arg](const QHttpServerRequest& r) { return (this->*handler)(arg, r); });
        });
}

void Backoffice::registerRoutes()
{
    const int get = static_cast<int>(Method::Get);
    const int post = static_cast<int>(Method::Post);
    const int put = static_cast<int>(Method::Put);
    // `bind` turns a member-function pointer into a Handler that calls it on this object.
    auto bind = [this](Answer (Backoffice::*fn)(const QHttpServerRequest&)) {
        return [this, fn](const QHttpServerRequest& request) { return (this->*fn)(request); };
    };
    route(QStringLiteral("/api/auth/login"), post, bind(&Backoffice::login));
    route(QStringLiteral("/api/auth/register"), post, bind(&Backoffice::registerAccount));
    route(QStringLiteral("/api/auth/register/oauth"), post, bind(&Backoffice::registerWithOAuth));
    route(QStringLiteral("/api/auth/token/refresh"), post, bind(&Backoffice::refreshToken));
    route(QStringLiteral("/api/auth/logout"), post, bind(&Backoffice::logout));
    route(QStringLiteral("/api/auth/2fa/verify"), post, bind(&Backoffice::verifySecondFactor));
    route(QStringLiteral("/api/auth/me"), get, bind(&Backoffice::me));
    // The provider list is fixed to google then microsoft, in that order, with display names
    // looked up through providers().
    route(QStringLiteral("/api/auth/providers"), get, [](const QHttpServerRequest&) {
        QJsonArray list;
        for (const QString& id : {QStringLiteral("google"), QStringLiteral("microsoft")}) {
            list.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("name"), providers().value(id)}});
        }
        return json(200, QJsonObject{{QStringLiteral("providers"), list}});
    });
    route(QStringLiteral("/api/auth/consent"), get, bind(&Backoffice::getConsent));
    route(QStringLiteral("/api/auth/consent"), put, bind(&Backoffice::putConsent));
    route(QStringLiteral("/api/auth/shopify/direct-exchange"), post, bind(&Backoffice::shopifyExchange));
    // These OAuth routes take the provider id from the path segment.
    routeWithArg(QStringLiteral("/api/auth/oauth/<arg>/authorize"), get, &Backoffice::oauthAuthorize);
    routeWithArg(QStringLiteral("/api/auth/oauth/<arg>/approve"), get, &Backoffice::oauthApprove);
    routeWithArg(QStringLiteral("/api/auth/oauth/<arg>/callback"), get, &Backoffice::oauthCallback);
    route(QStringLiteral("/api/config/fields"), get, bind(&Backoffice::fieldSchema));
    route(QStringLiteral("/api/config/ai"), get, bind(&Backoffice::aiConfig));
    route(QStringLiteral("/api/config/crm/connection-info"), get, bind(&Backoffice::crmConnectionInfo));
    route(QStringLiteral("/api/config/app-version"), get, bind(&Backoffice::appVersion));
    route(QStringLiteral("/api/products"), post, bind(&Backoffice::createProduct));
    route(QStringLiteral("/api/products"), get, bind(&Backoffice::listProducts));
    route(QStringLiteral("/api/support/tickets"), get, bind(&Backoffice::listTickets));
    route(QStringLiteral("/api/support/tickets"), post, bind(&Backoffice::createTicket));
    routeWithArg(QStringLiteral("/api/support/tickets/<arg>"), get, &Backoffice::getTicket);
    routeWithArg(QStringLiteral("/api/support/tickets/<arg>/reply"), post, &Backoffice::replyToTicket);
    route(QStringLiteral("/api/feedback"), post, bind(&Backoffice::feedback));
    route(QStringLiteral("/api/analytics/track"), post, bind(&Backoffice::analytics));
    route(QStringLiteral("/api/error-reports"), post, bind(&Backoffice::errorReports));
    // The /sandbox/ routes are test switches. controlFaults, controlAIConfig, controlAppVersion
    // and controlProductLookup take no session.
    route(QStringLiteral("/sandbox/faults"), post, bind(&Backoffice::controlFaults));
    route(QStringLiteral("/sandbox/ai-config"), post, bind(&Backoffice::controlAIConfig));
    routeWithArg(QStringLiteral("/sandbox/tickets/<arg>"), post, &Backoffice::controlTicket);
    route(QStringLiteral("/sandbox/app-version"), post, bind(&Backoffice::controlAppVersion));
    route(QStringLiteral("/sandbox/product-lookup"), post, bind(&Backoffice::controlProductLookup));
}

// --- configuration ---------------------------------------------------------------------------

Backoffice::Answer Backoffice::fieldSchema(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    // Field definitions are sent only when the company's CRM is configured; otherwise the answer
    // is still 200, with an empty "fields" array.
    const bool configured = companyJson(user->companyId).value(u"isCrmConfigured").toBool();
    const QJsonObject schema{{QStringLiteral("fields"), configured ? fieldSchemaFields() : QJsonArray()}};
    return json(200,
        QJsonObject{{QStringLiteral("success"), true},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("fieldSchema"), schema}}}});
}

Backoffice::Answer Backoffice::aiConfig(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    // A company with no stored row gets a disabled config with no providers.
    QJsonObject config{{QStringLiteral("enabled"), false}, {QStringLiteral("providers"), QJsonArray()}};
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT config FROM ai_configs WHERE company_id = ?"));
    query.addBindValue(user->companyId);
    if (query.exec() && query.next()) {
        // If the stored text is not a JSON object, this yields an empty object, so even the
        // "enabled" default is lost.
        config = QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object();
    }
    // Emulator addresses are stored as paths: this server's origin is known only once it listens.
    QJsonArray providers = config.value(u"providers").toArray();
    // A baseUrl such as "/ai/openai" becomes the server's base URL followed by "/ai/openai";
    // absolute URLs pass through unchanged.
    for (qsizetype i = 0; i < providers.size(); ++i) {
        QJsonObject provider = providers.at(i).toObject();
        const QString baseUrl = provider.value(u"baseUrl").toString();
        if (baseUrl.startsWith(u'/')) {
            provider.insert(QStringLiteral("baseUrl"), QString(m_server.baseUrl() + baseUrl));
            providers.replace(i, provider);
        }
    }
    // Providers are written back only when the config already had the key, so no empty list is
    // added to a config that lacked one.
    if (config.contains(u"providers")) {
        config.insert(QStringLiteral("providers"), providers);
    }
    return json(200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), config}});
}

Backoffice::Answer Backoffice::controlAIConfig(const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    // "config" must be a JSON object; "email" is optional and is passed on as empty text when
    // absent.
    if (!body || !body->value(u"config").isObject()) {
        return error(400,
            QStringLiteral("Give a \"config\" object, and optionally the \"email\" of a user of the "
                           "company."));
    }
    // setAIConfig returning false is reported as an unknown user, with 404.
    if (!setAIConfig(body->value(u"config").toObject(), body->value(u"email").toString())) {
        return error(404, QStringLiteral("No such user."));
    }
    return json(200, QJsonObject{{QStringLiteral("success"), true}});
}

Backoffice::Answer Backoffice::crmConnectionInfo(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const QJsonObject company = companyJson(user->companyId);
    // A company without a configured CRM gets 200 with "configured": false, not an error.
    if (!company.value(u"isCrmConfigured").toBool()) {
        return json(200, QJsonObject{{QStringLiteral("configured"), false}});
    }
    QJsonObject info;
    // Any crmType other than "shopify", including a missing one, gets the Odoo connection info.
    if (company.value(u"crmType").toString() == u"shopify") {
        info = QJsonObject{{QStringLiteral("crmType"), QStringLiteral("shopify")},
            {QStringLiteral("shopDomain"), ShopifyEmulator::kShopDomain.toString()},
            {QStringLiteral("clientId"), ShopifyEmulator::kClientId.toString()},
            {QStringLiteral("oauthCallbackUrl"), QStringLiteral("quiverly://shopify/callback")}};
    } else {
        info = QJsonObject{{QStringLiteral("crmType"), QStringLiteral("odoo")},
            {QStringLiteral("url"), QString(m_server.baseUrl() + QStringLiteral("/odoo"))},
            {QStringLiteral("dbName"), QStringLiteral("quiverly_demo")}};
    }
    return json(200, QJsonObject{{QStringLiteral("configured"), true}, {QStringLiteral("connectionInfo"), info}});
}

Backoffice::Answer Backoffice::appVersion(const QHttpServerRequest& request)
{
    // A missing or empty platform is treated as "macos".
    QString platform = queryValue(request, QStringLiteral("platform"));
    if (platform.isEmpty()) {
        platform = QStringLiteral("macos");
    }
    QJsonObject data{{QStringLiteral("version"), m_latestVersion}, {QStringLiteral("platform"), platform},
        {QStringLiteral("releaseNotes"), QStringLiteral("Sandbox build.")}};
    // m_downloadUrl has three states. Unset gives the sandbox's own download path: version 1.2.3
    // with platform "linux arm" gives ".../downloads/quiverly-1.2.3-linux%20arm". JSON null leaves
    // "downloadUrl" out, and a string is sent as given.
    if (!m_downloadUrl) {
        data.insert(QStringLiteral("downloadUrl"),
            QString(m_server.baseUrl() + QStringLiteral("/downloads/quiverly-") + m_latestVersion + QLatin1Char('-')
                + QString::fromLatin1(QUrl::toPercentEncoding(platform))));
    } else if (!m_downloadUrl->isNull()) {
        data.insert(QStringLiteral("downloadUrl"), *m_downloadUrl);
    }
    return json(200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), data}});
}

// Test switch: {"version": "9.9.9", "downloadUrl": "..."} announces that version; "downloadUrl"
// null announces none, absent the sandbox's own page. Without "version" the running version is
// announced again.
Backoffice::Answer Backoffice::controlAppVersion(const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    if (!body) {
        return error(400, QStringLiteral("Give a JSON object with \"version\" and optionally \"downloadUrl\"."));
    }
    const QJsonValue version = body->value(u"version");
    const QJsonValue url = body->value(u"downloadUrl");
    // A version that is not text, or a downloadUrl that is not text or null, is rejected and
    // leaves both settings unchanged.
    if ((!version.isUndefined() && !version.isString()) || (!url.isUndefined() && !url.isNull() && !url.isString())) {
        return error(400, QStringLiteral("\"version\" and \"downloadUrl\" are texts."));
    }
    // Both settings are reset on every call: an omitted version returns to the build's version,
    // and an omitted downloadUrl returns to the sandbox's own page.
    m_latestVersion = version.isString() ? version.toString() : QStringLiteral(QUIVERLY_VERSION);
    m_downloadUrl = url.isUndefined() ? std::nullopt : std::optional<QJsonValue>(url);
    return json(200, QJsonObject{{QStringLiteral("success"), true}});
}

// --- products -------------------------------------------------------------------------------

Backoffice::Answer Backoffice::createProduct(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const auto body = bodyObject(request);
    if (!body) {
        return error(400, QStringLiteral("The product data is not valid JSON."));
    }
    // The answer echoes the posted object with the new row id added, which overrides any "id" the
    // caller sent.
    QJsonObject product = *body;
    product.insert(QStringLiteral("id"), storeRow(QStringLiteral("products"), user->id, *body));
    // A new product is answered with 201 rather than 200.
    return json(201, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("product"), product}});
}

Backoffice::Answer Backoffice::listProducts(const QHttpServerRequest& request)
{
    // This check comes before authentication, so even callers without a session get the
    // missing-route answer, with an empty body.
    if (!m_productLookupOffered) {
        // What a server without the route answers, before looking at the session: the HTTP
        // server's own empty answer.
        Answer missing{m_missingLookupStatus, QByteArray(), QByteArrayLiteral("application/x-empty"), {}};
        // Only the 405 form carries "Allow: POST", since creating products on this path still
        // works.
        if (m_missingLookupStatus == 405) {
            missing.allow = QByteArrayLiteral("POST");
        }
        return missing;
    }
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    // Each account sees its own products; "reference", "barcode" and "name" (whole name, any
    // letter case) keep those matching any of the filters given.
    const QUrlQuery query = request.query();
    // Form-encoded values: "+" is a blank, "%2B" a plus sign.
    const auto formValue = [&query](const QString& key) {
        // The value is read still encoded, so a literal "+" can become a blank before decoding:
        // "a+b%2Bc" becomes "a b+c".
        QString raw = query.queryItemValue(key, QUrl::FullyEncoded);
        return QUrl::fromPercentEncoding(raw.replace(u'+', u' ').toUtf8());
    };
    // Reference and barcode are only trimmed. The name is also simplified, so "  Blue   mug " is
    // compared as "Blue mug".
    const QString reference = formValue(QStringLiteral("reference")).trimmed();
    const QString barcode = formValue(QStringLiteral("barcode")).trimmed();
    const QString name = formValue(QStringLiteral("name")).simplified();
    // With no filter given, every product of the account is listed.
    const bool filtered = !reference.isEmpty() || !barcode.isEmpty() || !name.isEmpty();
    QSqlQuery rows(db());
    rows.prepare(QStringLiteral("SELECT id, data FROM products WHERE user_id = ? ORDER BY id"));
    rows.addBindValue(user->id);
    QJsonArray products;
    if (rows.exec()) {
        while (rows.next()) {
            // A stored row that does not parse as an object is still listed, as an object holding
            // only its id.
            QJsonObject product = QJsonDocument::fromJson(rows.value(1).toString().toUtf8()).object();
            // The row's id column overrides any "id" inside the stored data.
            product.insert(QStringLiteral("id"), rows.value(0).toLongLong());
            const auto text = [&product](const char* key) {
                const QJsonValue value = product.value(QLatin1String(key));
                // Non-string values read as empty text, so a numeric barcode never matches a
                // filter.
                return value.isString() ? value.toString().trimmed() : QString();
            };
            // Filters are OR-ed together: one matching filter keeps the product. Reference matches
            // "default_code" or "sku", and name matches "name" or "title". All comparisons are of
            // whole values, never substrings; only name ignores letter case.
            const bool matches = !filtered
                || (!reference.isEmpty() && (text("default_code") == reference || text("sku") == reference))
                || (!barcode.isEmpty() && text("barcode") == barcode)
                || (!name.isEmpty()
                    && (text("name").simplified().compare(name, Qt::CaseInsensitive) == 0
                        || text("title").simplified().compare(name, Qt::CaseInsensitive) == 0));
            if (matches) {
                products.append(product);
            }
        }
    }
    return json(200, QJsonObject{{QStringLiteral("products"), products}});
}

// Test switch: {"offered": false} answers the product look-up as a back-office without it (404,
// or the "status" given: 405 or 501); {"offered": true} serves it again.
Backoffice::Answer Backoffice::controlProductLookup(const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    // "status" defaults to 404 when absent. It is validated even with "offered": true, so
    // {"offered": true, "status": 500} is refused.
    const int status = body ? body->value(u"status").toInt(404) : 0;
    if (!body || !body->value(u"offered").isBool() || (status != 404 && status != 405 && status != 501)) {
        return error(
            400, QStringLiteral("Give \"offered\" (true or false) and optionally a \"status\" of 404, 405 or 501."));
    }
    // The status is passed along even when the look-up is being offered again.
    setProductLookupOffered(body->value(u"offered").toBool(), status);
    return json(200, QJsonObject{{QStringLiteral("success"), true}});
}

Backoffice::Answer Backoffice::controlFaults(const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    // The path must start with "/" and later matches the request's URL path exactly, without its
    // query.
    if (!body || !body->value(u"path").toString().startsWith(u'/')) {
        return error(400, QStringLiteral("Give a \"path\", and a \"status\" and/or \"delayMs\"."));
    }
    Fault fault;
    // A missing status gives 0, which makes a delay-only fault; a missing delayMs gives 0, which
    // answers at once.
    fault.status = body->value(u"status").toInt();
    fault.delayMs = body->value(u"delayMs").toInt();
    fault.body = body->value(u"body").toString().toUtf8();
    // A status given without a body gets a small JSON message; a body that is given is sent as its
    // raw UTF-8 text.
    if (fault.status != 0 && fault.body.isEmpty()) {
        fault.body = QJsonDocument(QJsonObject{{QStringLiteral("message"), QStringLiteral("Injected failure.")}})
                         .toJson(QJsonDocument::Compact);
    }
    // The count defaults to 1, and anything below 1 is raised to 1. With a count of 3, the next
    // three requests to the path get the fault and the fourth reaches the handler.
    injectFault(body->value(u"path").toString(), qMax(1, body->value(u"count").toInt(1)), fault);
    return json(200, QJsonObject{{QStringLiteral("success"), true}});
}

} // namespace quiverly::sandbox
