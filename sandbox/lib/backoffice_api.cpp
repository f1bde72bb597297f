// The HTTP side of the sandbox back-office: routes, test switches and request handlers.
#include "backoffice_api.h"
#include "sandbox_server.h"
#include "shopify_routes.h"

#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace quiverly::sandbox
{

namespace
{

using Method = QHttpServerRequest::Method;

constexpr int kTwoFactorLifetimeSeconds = 10 * 60;
constexpr int kOAuthCodeLifetimeSeconds = 5 * 60;
constexpr int kMaxTicketPageSize = 100;
const QStringList kTicketCategories = {QStringLiteral("general"), QStringLiteral("technical"),
    QStringLiteral("billing"), QStringLiteral("feature_request"), QStringLiteral("bug_report")};
const QStringList kTicketStatuses = {QStringLiteral("open"), QStringLiteral("in_progress"),
    QStringLiteral("waiting_customer"), QStringLiteral("resolved"), QStringLiteral("closed")};

QString bearerToken(const QHttpServerRequest& request)
{
    const QByteArray header = request.value(QByteArrayLiteral("Authorization"));
    if (!header.startsWith("Bearer ")) {
        return {};
    }
    return QString::fromUtf8(header.mid(7)).trimmed();
}

QString queryValue(const QHttpServerRequest& request, const QString& key)
{
    return request.query().queryItemValue(key, QUrl::FullyDecoded);
}

QString htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

const QHash<QString, QString>& providers()
{
    static const QHash<QString, QString> names = {{QStringLiteral("google"), QStringLiteral("Google")},
        {QStringLiteral("microsoft"), QStringLiteral("Microsoft")}};
    return names;
}

} // namespace

Backoffice::Backoffice(SandboxServer& server, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_latestVersion(QStringLiteral(QUIVERLY_VERSION))
{
    setObjectName(QStringLiteral("backoffice"));
}

bool Backoffice::install(SandboxServer& server, QString& error)
{
    auto* backoffice = new Backoffice(server, &server);
    if (!backoffice->createSchema(error) || !backoffice->seed(error)) {
        error = QStringLiteral("back-office database: ") + error;
        return false;
    }
    backoffice->registerRoutes();
    return true;
}

Backoffice* Backoffice::of(SandboxServer& server)
{
    return server.findChild<Backoffice*>(QStringLiteral("backoffice"), Qt::FindDirectChildrenOnly);
}

Backoffice::CrmMode Backoffice::crmModeFromString(const QString& text, bool* ok)
{
    const QString mode = text.trimmed().toLower();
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

void Backoffice::injectFault(const QString& path, int count, Fault fault)
{
    for (int i = 0; i < count; ++i) {
        m_faults[path].append(fault);
    }
}

// --- plumbing --------------------------------------------------------------------------------

Backoffice::Answer Backoffice::json(int status, const QJsonObject& body)
{
    return Answer{
        status, QJsonDocument(body).toJson(QJsonDocument::Compact), QByteArrayLiteral("application/json"), {}};
}

Backoffice::Answer Backoffice::error(int status, const QString& message)
{
    return json(status, QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("message"), message}});
}

Backoffice::Answer Backoffice::unauthorized()
{
    return error(401, QStringLiteral("Your session has expired. Please sign in again."));
}

std::optional<QJsonObject> Backoffice::bodyObject(const QHttpServerRequest& request)
{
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
    ++m_requestCounts[path];
    if (!request.value(QByteArrayLiteral("Authorization")).isEmpty()) {
        ++m_authorizedRequests;
    }
    m_lastQueries[path] = request.url().query(QUrl::FullyEncoded);
    if (!request.body().isEmpty()) {
        m_lastBodies[path] = request.body();
    }
    Fault fault;
    auto faults = m_faults.find(path);
    if (faults != m_faults.end() && !faults->isEmpty()) {
        fault = faults->takeFirst();
    }
    Answer answer;
    if (fault.status != 0) {
        answer = Answer{fault.status, fault.body, fault.contentType, fault.location};
    } else {
        answer = handler(request);
    }
    auto write = [](QHttpServerResponder& target, const Answer& a) {
        const auto status = static_cast<QHttpServerResponder::StatusCode>(a.status);
        if (!a.location.isEmpty()) {
            target.write(a.body,
                {{QByteArrayLiteral("Content-Type"), a.contentType}, {QByteArrayLiteral("Location"), a.location}},
                status);
        } else {
            target.write(a.body, {{QByteArrayLiteral("Content-Type"), a.contentType}}, status);
        }
    };
    if (fault.delayMs <= 0) {
        write(responder, answer);
        return;
    }
    // A late write to a socket the client has closed crashes the server: check it first.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    QPointer<QTcpSocket> socket = held->socket();
    QTimer::singleShot(fault.delayMs, this, [held, socket, answer, write] {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            write(*held, answer);
        }
    });
}

void Backoffice::route(const QString& path, int method, Handler handler)
{
    m_server.http().route(path, static_cast<Method>(method),
        [this, handler](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            serve(request, responder, handler);
        });
}

template <class Fn>
void Backoffice::routeWithArg(const QString& pattern, int method, Fn handler)
{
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
    route(QStringLiteral("/sandbox/faults"), post, bind(&Backoffice::controlFaults));
    route(QStringLiteral("/sandbox/ai-config"), post, bind(&Backoffice::controlAIConfig));
    routeWithArg(QStringLiteral("/sandbox/tickets/<arg>"), post, &Backoffice::controlTicket);
    route(QStringLiteral("/sandbox/app-version"), post, bind(&Backoffice::controlAppVersion));
}

std::optional<Backoffice::User> Backoffice::authenticate(const QHttpServerRequest& request) const
{
    auto* self = const_cast<Backoffice*>(this);
    const auto token = self->lookupToken(QStringLiteral("access"), bearerToken(request), false);
    if (!token) {
        return std::nullopt;
    }
    return userById(token->first);
}

Backoffice::Answer Backoffice::signedIn(const User& user)
{
    QSqlQuery touch(db());
    touch.prepare(QStringLiteral("UPDATE users SET last_login = ? WHERE id = ?"));
    touch.addBindValue(QDateTime::currentMSecsSinceEpoch());
    touch.addBindValue(user.id);
    touch.exec();
    const QString access = issueToken(QStringLiteral("access"), user.id, m_accessLifetimeSeconds);
    const QString refresh = issueToken(QStringLiteral("refresh"), user.id, kRefreshTokenLifetimeSeconds);
    const User fresh = userById(user.id).value_or(user);
    return json(200,
        QJsonObject{{QStringLiteral("accessToken"), access}, {QStringLiteral("refreshToken"), refresh},
            {QStringLiteral("user"), userJson(fresh)}, {QStringLiteral("company"), companyJson(user.companyId)}});
}

Backoffice::Answer Backoffice::secondFactorOrSignedIn(const User& user)
{
    if (user.twoFactor.isEmpty()) {
        return signedIn(user);
    }
    const QString code
        = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1'000'000), 6, 10, QLatin1Char('0'));
    m_lastTwoFactorCode = code;
    const QString temp = issueToken(
        QStringLiteral("temp"), user.id, kTwoFactorLifetimeSeconds, QJsonObject{{QStringLiteral("code"), code}});
    // The sandbox's "e-mail": the code goes to the console of the developer running it.
    qInfo().noquote() << QStringLiteral("[sandbox] second-factor code for %1: %2").arg(user.email, code);
    return json(200,
        QJsonObject{{QStringLiteral("requiresTwoFactor"), true}, {QStringLiteral("tempToken"), temp},
            {QStringLiteral("method"), user.twoFactor}});
}

// --- sign-in ---------------------------------------------------------------------------------

Backoffice::Answer Backoffice::login(const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    if (!body || !body->value(u"email").isString() || !body->value(u"password").isString()) {
        return error(400, QStringLiteral("Please enter your email and password."));
    }
    const auto user = userByEmail(body->value(u"email").toString());
    if (!user || !verifyPassword(user->id, body->value(u"password").toString())) {
        return error(401, QStringLiteral("Invalid email or password."));
    }
    return secondFactorOrSignedIn(*user);
}

Backoffice::Answer Backoffice::registerAccount(const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    if (!body) {
        return error(400, QStringLiteral("The request is not valid JSON."));
    }
    const QString email = body->value(u"email").toString().trimmed();
    const QString name = body->value(u"name").toString().trimmed();
    const QString password = body->value(u"password").toString();
    if (!email.contains(QLatin1Char('@')) || name.isEmpty()) {
        return error(400, QStringLiteral("Please enter your name and a valid email address."));
    }
    if (password.size() < 12) {
        return error(400, QStringLiteral("Password must be at least 12 characters long."));
    }
    if (userByEmail(email)) {
        return error(409, QStringLiteral("This email is already registered."));
    }
    const QString company = createCompany(name + QStringLiteral("'s Shop"), QStringLiteral("odoo"), false);
    QJsonObject consent = body->value(u"consent").toObject();
    consent.insert(QStringLiteral("given"), true);
    const QString id = createUser(email, name, password, QStringLiteral("admin"), company, {}, consent);
    const auto user = userById(id);
    if (!user) {
        return error(500, QStringLiteral("The account could not be created. Please try again."));
    }
    Answer answer = signedIn(*user);
    answer.status = 201;
    return answer;
}

Backoffice::Answer Backoffice::refreshToken(const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    const QString token = body ? body->value(u"refreshToken").toString() : QString();
    const auto found = lookupToken(QStringLiteral("refresh"), token, m_rotateRefreshTokens);
    if (!found) {
        return unauthorized();
    }
    QJsonObject answer{
        {QStringLiteral("accessToken"), issueToken(QStringLiteral("access"), found->first, m_accessLifetimeSeconds)}};
    if (m_rotateRefreshTokens) {
        answer.insert(QStringLiteral("refreshToken"),
            issueToken(QStringLiteral("refresh"), found->first, kRefreshTokenLifetimeSeconds));
    }
    return json(200, answer);
}

Backoffice::Answer Backoffice::logout(const QHttpServerRequest& request)
{
    if (const auto user = authenticate(request)) {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("DELETE FROM tokens WHERE user_id = ? AND kind IN ('access', 'refresh')"));
        query.addBindValue(user->id);
        query.exec();
    }
    return json(200, QJsonObject{{QStringLiteral("success"), true}});
}

Backoffice::Answer Backoffice::verifySecondFactor(const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    const QString temp = body ? body->value(u"tempToken").toString() : QString();
    const QString code = body ? body->value(u"code").toString().trimmed() : QString();
    const auto found = lookupToken(QStringLiteral("temp"), temp, false);
    if (!found) {
        return error(401, QStringLiteral("The verification has expired. Please sign in again."));
    }
    if (code.isEmpty() || found->second.value(u"code").toString() != code) {
        return error(400, QStringLiteral("The code is not correct. Please check it and try again."));
    }
    lookupToken(QStringLiteral("temp"), temp, true);
    const auto user = userById(found->first);
    return user ? signedIn(*user) : unauthorized();
}

Backoffice::Answer Backoffice::oauthAuthorize(const QString& provider, const QHttpServerRequest& request)
{
    if (!providers().contains(provider)) {
        return error(404, QStringLiteral("This sign-in provider is not available."));
    }
    const QString state = queryValue(request, QStringLiteral("state"));
    if (state.isEmpty()) {
        return error(400, QStringLiteral("The sign-in request is incomplete."));
    }
    const QString name = providers().value(provider);
    const QString cancel = QStringLiteral("quiverly://oauth/callback?error=access_denied&state=")
        + QString::fromLatin1(QUrl::toPercentEncoding(state));
    const QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in with %1 (sandbox)</title></head>"
        "<body style=\"font-family:sans-serif;max-width:28em;margin:3em auto\">"
        "<h1>Sign in with %1</h1><p>Quiverly sandbox: choose the account the provider vouches for.</p>"
        "<form id=\"consent\" method=\"get\" action=\"/api/auth/oauth/%2/approve\">"
        "<input type=\"hidden\" name=\"state\" value=\"%3\">"
        "<p><label>Email <input name=\"email\" type=\"email\" value=\"admin@example.com\"></label></p>"
        "<p><label>Name <input name=\"name\" value=\"\"></label></p>"
        "<p><button type=\"submit\">Continue</button> <a id=\"cancel\" href=\"%4\">Cancel</a></p>"
        "</form></body></html>")
                             .arg(htmlEscaped(name), htmlEscaped(provider), htmlEscaped(state), htmlEscaped(cancel));
    return Answer{200, page.toUtf8(), QByteArrayLiteral("text/html; charset=utf-8"), {}};
}

Backoffice::Answer Backoffice::oauthApprove(const QString& provider, const QHttpServerRequest& request)
{
    const QString state = queryValue(request, QStringLiteral("state"));
    const QString email = queryValue(request, QStringLiteral("email")).trimmed();
    if (!providers().contains(provider) || state.isEmpty() || !email.contains(QLatin1Char('@'))) {
        return error(400, QStringLiteral("The sign-in request is incomplete."));
    }
    QString name = queryValue(request, QStringLiteral("name")).trimmed();
    const QString code = issueToken(QStringLiteral("oauth_code"), {}, kOAuthCodeLifetimeSeconds,
        QJsonObject{{QStringLiteral("provider"), provider}, {QStringLiteral("state"), state},
            {QStringLiteral("email"), email}, {QStringLiteral("name"), name}});
    const QByteArray target = QByteArrayLiteral("quiverly://oauth/callback?code=") + QUrl::toPercentEncoding(code)
        + QByteArrayLiteral("&state=") + QUrl::toPercentEncoding(state);
    Answer answer{302, QByteArray(), QByteArrayLiteral("text/plain"), target};
    return answer;
}

Backoffice::Answer Backoffice::oauthCallback(const QString& provider, const QHttpServerRequest& request)
{
    const QString code = queryValue(request, QStringLiteral("code"));
    const QString state = queryValue(request, QStringLiteral("state"));
    const auto found = lookupToken(QStringLiteral("oauth_code"), code, true);
    if (!found || found->second.value(u"provider").toString() != provider
        || found->second.value(u"state").toString() != state) {
        return error(400, QStringLiteral("The sign-in link is invalid or has expired. Please try again."));
    }
    const QString email = found->second.value(u"email").toString();
    if (const auto user = userByEmail(email)) {
        return secondFactorOrSignedIn(*user);
    }
    QString name = found->second.value(u"name").toString();
    if (name.isEmpty()) {
        name = email.section(QLatin1Char('@'), 0, 0);
    }
    const QString providerId = QStringLiteral("%1-%2").arg(provider, email.toLower());
    const QString verification = issueToken(QStringLiteral("oauth_verify"), {}, kOAuthCodeLifetimeSeconds,
        QJsonObject{{QStringLiteral("provider"), provider}, {QStringLiteral("email"), email}});
    QJsonObject profile{{QStringLiteral("email"), email}, {QStringLiteral("provider"), provider},
        {QStringLiteral("providerId"), providerId}, {QStringLiteral("name"), name}};
    const QStringList parts = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() > 1) {
        profile.insert(QStringLiteral("firstName"), parts.first());
        profile.insert(QStringLiteral("lastName"), parts.mid(1).join(QLatin1Char(' ')));
    }
    return json(200,
        QJsonObject{{QStringLiteral("requiresRegistration"), true}, {QStringLiteral("oauthProfile"), profile},
            {QStringLiteral("oauthVerificationToken"), verification}});
}

Backoffice::Answer Backoffice::registerWithOAuth(const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    if (!body) {
        return error(400, QStringLiteral("The request is not valid JSON."));
    }
    const auto found
        = lookupToken(QStringLiteral("oauth_verify"), body->value(u"oauthVerificationToken").toString(), false);
    const QString email = body->value(u"email").toString().trimmed();
    if (!found || found->second.value(u"email").toString().compare(email, Qt::CaseInsensitive) != 0
        || found->second.value(u"provider").toString() != body->value(u"provider").toString()) {
        return error(400, QStringLiteral("The provider sign-in could not be verified. Please try again."));
    }
    if (userByEmail(email)) {
        return error(409, QStringLiteral("This email is already registered."));
    }
    lookupToken(QStringLiteral("oauth_verify"), body->value(u"oauthVerificationToken").toString(), true);
    QString name = body->value(u"name").toString().trimmed();
    if (name.isEmpty()) {
        name = email;
    }
    const QString company = createCompany(name + QStringLiteral("'s Shop"), QStringLiteral("odoo"), false);
    QJsonObject consent = body->value(u"consent").toObject();
    consent.insert(QStringLiteral("given"), true);
    const QString id = createUser(email, name, {}, QStringLiteral("admin"), company, {}, consent);
    const auto user = userById(id);
    if (!user) {
        return error(500, QStringLiteral("The account could not be created. Please try again."));
    }
    Answer answer = signedIn(*user);
    answer.status = 201;
    return answer;
}

Backoffice::Answer Backoffice::me(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    return json(200,
        QJsonObject{
            {QStringLiteral("user"), userJson(*user)}, {QStringLiteral("company"), companyJson(user->companyId)}});
}

Backoffice::Answer Backoffice::getConsent(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    return user ? json(200, consentJson(user->id)) : unauthorized();
}

Backoffice::Answer Backoffice::putConsent(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const auto body = bodyObject(request);
    if (!body || !body->value(u"analytics").isBool() || !body->value(u"marketing").isBool()) {
        return error(400, QStringLiteral("Please choose yes or no for analytics and marketing."));
    }
    QSqlQuery query(db());
    query.prepare(QStringLiteral("UPDATE users SET consent_required = 0, consent_analytics = ?, consent_marketing = ? "
                                 "WHERE id = ?"));
    query.addBindValue(body->value(u"analytics").toBool() ? 1 : 0);
    query.addBindValue(body->value(u"marketing").toBool() ? 1 : 0);
    query.addBindValue(user->id);
    query.exec();
    return json(200, QJsonObject{{QStringLiteral("success"), true}});
}

Backoffice::Answer Backoffice::shopifyExchange(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const auto body = bodyObject(request);
    const QString code = body ? body->value(u"code").toString() : QString();
    const QString shop = body ? body->value(u"shop").toString().trimmed().toLower() : QString();
    if (code.isEmpty() || !shop.endsWith(QStringLiteral(".myshopify.com"))) {
        return error(400, QStringLiteral("The shop authorization is incomplete. Please connect the shop again."));
    }
    // The app's server trades the code for a token at the shop; here the shop is the sandbox's.
    ShopifyEmulator* shopify = ShopifyEmulator::of(m_server);
    const auto grant = shopify ? shopify->redeemCode(code, shop) : std::nullopt;
    if (!grant) {
        return error(400,
            QStringLiteral("The shop authorization code is invalid or has expired. Please connect the shop again."));
    }
    return json(200,
        QJsonObject{{QStringLiteral("accessToken"), grant->accessToken}, {QStringLiteral("shopDomain"), grant->shop},
            {QStringLiteral("scope"), grant->scope},
            {QStringLiteral("associatedUser"),
                QJsonObject{{QStringLiteral("id"), 902'541'635}, {QStringLiteral("first_name"), user->firstName},
                    {QStringLiteral("last_name"), user->lastName}, {QStringLiteral("email"), user->email},
                    {QStringLiteral("account_owner"), user->role == u"admin"},
                    {QStringLiteral("locale"), QStringLiteral("en")}, {QStringLiteral("collaborator"), false},
                    {QStringLiteral("email_verified"), true}}}});
}

// --- configuration ---------------------------------------------------------------------------

Backoffice::Answer Backoffice::fieldSchema(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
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
    QJsonObject config{{QStringLiteral("enabled"), false}, {QStringLiteral("providers"), QJsonArray()}};
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT config FROM ai_configs WHERE company_id = ?"));
    query.addBindValue(user->companyId);
    if (query.exec() && query.next()) {
        config = QJsonDocument::fromJson(query.value(0).toString().toUtf8()).object();
    }
    // Emulator addresses are stored as paths: this server's origin is known only once it listens.
    QJsonArray providers = config.value(u"providers").toArray();
    for (qsizetype i = 0; i < providers.size(); ++i) {
        QJsonObject provider = providers.at(i).toObject();
        const QString baseUrl = provider.value(u"baseUrl").toString();
        if (baseUrl.startsWith(u'/')) {
            provider.insert(QStringLiteral("baseUrl"), m_server.baseUrl() + baseUrl);
            providers.replace(i, provider);
        }
    }
    if (config.contains(u"providers")) {
        config.insert(QStringLiteral("providers"), providers);
    }
    return json(200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), config}});
}

Backoffice::Answer Backoffice::controlAIConfig(const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    if (!body || !body->value(u"config").isObject()) {
        return error(400,
            QStringLiteral("Give a \"config\" object, and optionally the \"email\" of a user of the "
                           "company."));
    }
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
    if (!company.value(u"isCrmConfigured").toBool()) {
        return json(200, QJsonObject{{QStringLiteral("configured"), false}});
    }
    QJsonObject info;
    if (company.value(u"crmType").toString() == u"shopify") {
        info = QJsonObject{{QStringLiteral("crmType"), QStringLiteral("shopify")},
            {QStringLiteral("shopDomain"), ShopifyEmulator::kShopDomain.toString()},
            {QStringLiteral("clientId"), ShopifyEmulator::kClientId.toString()},
            {QStringLiteral("oauthCallbackUrl"), QStringLiteral("quiverly://shopify/callback")}};
    } else {
        info = QJsonObject{{QStringLiteral("crmType"), QStringLiteral("odoo")},
            {QStringLiteral("url"), m_server.baseUrl() + QStringLiteral("/odoo")},
            {QStringLiteral("dbName"), QStringLiteral("quiverly_demo")}};
    }
    return json(200, QJsonObject{{QStringLiteral("configured"), true}, {QStringLiteral("connectionInfo"), info}});
}

Backoffice::Answer Backoffice::appVersion(const QHttpServerRequest& request)
{
    QString platform = queryValue(request, QStringLiteral("platform"));
    if (platform.isEmpty()) {
        platform = QStringLiteral("macos");
    }
    QJsonObject data{{QStringLiteral("version"), m_latestVersion}, {QStringLiteral("platform"), platform},
        {QStringLiteral("releaseNotes"), QStringLiteral("Sandbox build.")}};
    if (!m_downloadUrl) {
        data.insert(QStringLiteral("downloadUrl"),
            m_server.baseUrl() + QStringLiteral("/downloads/quiverly-") + m_latestVersion + QLatin1Char('-')
                + QString::fromLatin1(QUrl::toPercentEncoding(platform)));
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
    if ((!version.isUndefined() && !version.isString()) || (!url.isUndefined() && !url.isNull() && !url.isString())) {
        return error(400, QStringLiteral("\"version\" and \"downloadUrl\" are texts."));
    }
    m_latestVersion = version.isString() ? version.toString() : QStringLiteral(QUIVERLY_VERSION);
    m_downloadUrl = url.isUndefined() ? std::nullopt : std::optional<QJsonValue>(url);
    return json(200, QJsonObject{{QStringLiteral("success"), true}});
}

// --- products, support, telemetry ------------------------------------------------------------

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
    QJsonObject product = *body;
    product.insert(QStringLiteral("id"), storeRow(QStringLiteral("products"), user->id, *body));
    return json(201, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("product"), product}});
}

Backoffice::Answer Backoffice::listProducts(const QHttpServerRequest& request)
{
    if (!authenticate(request)) {
        return unauthorized();
    }
    return json(200, QJsonObject{{QStringLiteral("products"), storedProducts()}});
}

Backoffice::Answer Backoffice::listTickets(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const QString status = queryValue(request, QStringLiteral("status"));
    if (!status.isEmpty() && !kTicketStatuses.contains(status)) {
        return error(400, QStringLiteral("Unknown ticket status."));
    }
    const int page = qMax(1, queryValue(request, QStringLiteral("page")).toInt());
    int limit = queryValue(request, QStringLiteral("limit")).toInt();
    limit = limit <= 0 ? 20 : qMin(limit, kMaxTicketPageSize);
    QSqlQuery query(db());
    const QString filter = status.isEmpty() ? QString() : QStringLiteral(" AND status = ?");
    query.prepare(QStringLiteral("SELECT id FROM tickets WHERE user_id = ?%1 ORDER BY updated_at DESC, id DESC "
                                 "LIMIT ? OFFSET ?")
                      .arg(filter));
    query.addBindValue(user->id);
    if (!status.isEmpty()) {
        query.addBindValue(status);
    }
    query.addBindValue(limit);
    query.addBindValue((page - 1) * limit);
    QJsonArray tickets;
    if (query.exec()) {
        while (query.next()) {
            tickets.append(ticketJson(query.value(0).toLongLong()));
        }
    }
    return json(200,
        QJsonObject{{QStringLiteral("tickets"), tickets},
            {QStringLiteral("pagination"),
                QJsonObject{{QStringLiteral("page"), page}, {QStringLiteral("limit"), limit}}}});
}

Backoffice::Answer Backoffice::getTicket(const QString& id, const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    bool ok = false;
    const qint64 ticketId = id.toLongLong(&ok);
    QSqlQuery owner(db());
    owner.prepare(QStringLiteral("SELECT id FROM tickets WHERE id = ? AND user_id = ?"));
    owner.addBindValue(ticketId);
    owner.addBindValue(user->id);
    if (!ok || !owner.exec() || !owner.next()) {
        return error(404, QStringLiteral("Ticket not found."));
    }
    return json(200, QJsonObject{{QStringLiteral("ticket"), ticketJson(ticketId)}});
}

Backoffice::Answer Backoffice::createTicket(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const auto body = bodyObject(request);
    const QString category = body ? body->value(u"category").toString() : QString();
    const QString priority = body ? body->value(u"priority").toString(QStringLiteral("medium")) : QString();
    const QString subject = body ? body->value(u"subject").toString().trimmed() : QString();
    const QString message = body ? body->value(u"message").toString().trimmed() : QString();
    if (!kTicketCategories.contains(category) || subject.isEmpty() || message.isEmpty()) {
        return error(400, QStringLiteral("Please choose a category and enter a subject and a message."));
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSqlQuery insert(db());
    insert.prepare(QStringLiteral("INSERT INTO tickets (user_id, category, priority, subject, status, created_at, "
                                  "updated_at) VALUES (?, ?, ?, ?, 'open', ?, ?)"));
    insert.addBindValue(user->id);
    insert.addBindValue(category);
    insert.addBindValue(priority);
    insert.addBindValue(subject);
    insert.addBindValue(now);
    insert.addBindValue(now);
    if (!insert.exec()) {
        return error(500, QStringLiteral("The ticket could not be created. Please try again."));
    }
    const qint64 ticketId = insert.lastInsertId().toLongLong();
    QSqlQuery first(db());
    first.prepare(QStringLiteral("INSERT INTO ticket_messages (ticket_id, user_id, sender_name, is_staff, content, "
                                 "created_at) VALUES (?, ?, ?, 0, ?, ?)"));
    first.addBindValue(ticketId);
    first.addBindValue(user->id);
    first.addBindValue(user->name);
    first.addBindValue(message);
    first.addBindValue(now);
    first.exec();
    return json(201, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("ticket"), ticketJson(ticketId)}});
}

Backoffice::Answer Backoffice::replyToTicket(const QString& id, const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    bool ok = false;
    const qint64 ticketId = id.toLongLong(&ok);
    QSqlQuery owner(db());
    owner.prepare(QStringLiteral("SELECT status FROM tickets WHERE id = ? AND user_id = ?"));
    owner.addBindValue(ticketId);
    owner.addBindValue(user->id);
    if (!ok || !owner.exec() || !owner.next()) {
        return error(404, QStringLiteral("Ticket not found."));
    }
    if (owner.value(0).toString() == u"closed") {
        return error(400, QStringLiteral("This ticket is closed and cannot receive replies."));
    }
    const auto body = bodyObject(request);
    const QString message = body ? body->value(u"message").toString().trimmed() : QString();
    if (message.isEmpty()) {
        return error(400, QStringLiteral("Please enter a message."));
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSqlQuery insert(db());
    insert.prepare(QStringLiteral("INSERT INTO ticket_messages (ticket_id, user_id, sender_name, is_staff, content, "
                                  "created_at) VALUES (?, ?, ?, 0, ?, ?)"));
    insert.addBindValue(ticketId);
    insert.addBindValue(user->id);
    insert.addBindValue(user->name);
    insert.addBindValue(message);
    insert.addBindValue(now);
    insert.exec();
    QSqlQuery update(db());
    update.prepare(QStringLiteral("UPDATE tickets SET status = 'open', updated_at = ? WHERE id = ?"));
    update.addBindValue(now);
    update.addBindValue(ticketId);
    update.exec();
    return json(201, QJsonObject{{QStringLiteral("success"), true}});
}

Backoffice::Answer Backoffice::feedback(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const auto body = bodyObject(request);
    const QJsonValue rating = body ? body->value(u"rating") : QJsonValue();
    if (!rating.isDouble() || rating.toDouble() != rating.toInt() || rating.toInt() < 1 || rating.toInt() > 5) {
        return error(400, QStringLiteral("Please give a rating from 1 to 5."));
    }
    storeRow(QStringLiteral("feedback"), user->id, *body);
    return json(201, QJsonObject{{QStringLiteral("success"), true}});
}

Backoffice::Answer Backoffice::analytics(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const auto body = bodyObject(request);
    if (!body || !body->value(u"event").isString()) {
        return error(400, QStringLiteral("The event is not valid."));
    }
    storeRow(QStringLiteral("analytics_events"), user->id, *body);
    return json(200, QJsonObject{{QStringLiteral("success"), true}});
}

Backoffice::Answer Backoffice::errorReports(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const auto body = bodyObject(request);
    if (!body || !body->value(u"errors").isArray()) {
        return error(400, QStringLiteral("The error reports are not valid."));
    }
    const QJsonArray errors = body->value(u"errors").toArray();
    for (const QJsonValue& report : errors) {
        storeRow(QStringLiteral("error_reports"), user->id, report.toObject());
    }
    return json(200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("received"), errors.size()}});
}

Backoffice::Answer Backoffice::controlFaults(const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    if (!body || !body->value(u"path").toString().startsWith(u'/')) {
        return error(400, QStringLiteral("Give a \"path\", and a \"status\" and/or \"delayMs\"."));
    }
    Fault fault;
    fault.status = body->value(u"status").toInt();
    fault.delayMs = body->value(u"delayMs").toInt();
    fault.body = body->value(u"body").toString().toUtf8();
    if (fault.status != 0 && fault.body.isEmpty()) {
        fault.body = QJsonDocument(QJsonObject{{QStringLiteral("message"), QStringLiteral("Injected failure.")}})
                         .toJson(QJsonDocument::Compact);
    }
    injectFault(body->value(u"path").toString(), qMax(1, body->value(u"count").toInt(1)), fault);
    return json(200, QJsonObject{{QStringLiteral("success"), true}});
}

// Test and demo switch: {"status": "waiting_customer", "reply": "text"} moves a ticket and adds a
// message from the support team; either member may be left out.
Backoffice::Answer Backoffice::controlTicket(const QString& id, const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    bool ok = false;
    const qint64 ticketId = id.toLongLong(&ok);
    if (!body || !ok) {
        return error(400, QStringLiteral("Give a \"status\" and/or a \"reply\"."));
    }
    if (!updateTicket(ticketId, body->value(u"status").toString(), body->value(u"reply").toString())) {
        return error(404, QStringLiteral("Unknown ticket or status."));
    }
    return json(200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("ticket"), ticketJson(ticketId)}});
}

bool Backoffice::updateTicket(qint64 ticketId, const QString& status, const QString& staffReply)
{
    if (ticketJson(ticketId).isEmpty() || (!status.isEmpty() && !kTicketStatuses.contains(status))) {
        return false;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (!staffReply.trimmed().isEmpty()) {
        QSqlQuery insert(db());
        insert.prepare(
            QStringLiteral("INSERT INTO ticket_messages (ticket_id, user_id, sender_name, is_staff, content, "
                           "created_at) VALUES (?, NULL, 'Support Team', 1, ?, ?)"));
        insert.addBindValue(ticketId);
        insert.addBindValue(staffReply.trimmed());
        insert.addBindValue(now);
        if (!insert.exec()) {
            return false;
        }
    }
    QSqlQuery update(db());
    update.prepare(QStringLiteral("UPDATE tickets SET status = COALESCE(?, status), updated_at = ? WHERE id = ?"));
    update.addBindValue(status.isEmpty() ? QVariant() : QVariant(status));
    update.addBindValue(now);
    update.addBindValue(ticketId);
    return update.exec();
}

} // namespace quiverly::sandbox
