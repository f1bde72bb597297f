// Sign-in, sessions, provider sign-in and consent of the sandbox back-office, and the exchange of a
// shop's authorisation code.
#include "backoffice_api.h"
#include "backoffice_common.h"
#include "shopify_routes.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHttpServerRequest>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace quiverly::sandbox
{

namespace
{

// Temp tokens for the second factor live ten minutes (600 s). The six-digit code is kept in the
// token's data, so no separate table holds pending codes.
constexpr int kTwoFactorLifetimeSeconds = 10 * 60;
// Both the one-time code from the approve step and the verification token that oauthCallback hands
// out for registration use this five-minute (300 s) lifetime.
constexpr int kOAuthCodeLifetimeSeconds = 5 * 60;

// Returns the text after the "Bearer " prefix, trimmed. Any other scheme or a missing header
// yields an empty string, which lookupToken rejects before any query runs.
QString bearerToken(const QHttpServerRequest& request)
{
    const QByteArray header = request.value(QByteArrayLiteral("Authorization"));
    // The prefix test is case-sensitive, so "bearer abc" gives no token. For "Bearer  xyz ",
    // mid(7) is " xyz " and trimming leaves "xyz".
    if (!header.startsWith("Bearer ")) {
        return {};
    }
    return QString::fromUtf8(header.mid(7)).trimmed();
}

QString htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace

// Resolves the request to a user in two steps. The bearer token must match a live row of kind
// "access", and the user id stored with it must still exist. If either step fails the result is
// nullopt, which the handlers answer with 401.
std::optional<Backoffice::User> Backoffice::authenticate(const QHttpServerRequest& request) const
{
    // lookupToken is non-const because it can delete a row. With consume false it only runs a
    // SELECT, so this call does not change the database.
    auto* self = const_cast<Backoffice*>(this);
    const auto token = self->lookupToken(QStringLiteral("access"), bearerToken(request), false);
    if (!token) {
        return std::nullopt;
    }
    return userById(token->first);
}

// Completes a sign-in. It stamps last_login, issues an access token whose lifetime comes from the
// switch, and issues a 30-day refresh token. It answers 200 with both tokens plus the user and
// company views. createAccount then changes the status to 201.
Backoffice::Answer Backoffice::signedIn(const User& user)
{
    // last_login is written before the user is read again, so the returned user JSON carries this
    // sign-in's time as lastLogin.
    QSqlQuery touch(db());
    touch.prepare(QStringLiteral("UPDATE users SET last_login = ? WHERE id = ?"));
    touch.addBindValue(QDateTime::currentMSecsSinceEpoch());
    touch.addBindValue(user.id);
    touch.exec();
    const QString access = issueToken(QStringLiteral("access"), user.id, m_accessLifetimeSeconds);
    const QString refresh = issueToken(QStringLiteral("refresh"), user.id, kRefreshTokenLifetimeSeconds);
    // The user is read again to pick up the new last_login. If the row cannot be read, the
    // caller's copy is used instead of failing the sign-in.
    const User fresh = userById(user.id).value_or(user);
    return json(200,
        QJsonObject{{QStringLiteral("accessToken"), access}, {QStringLiteral("refreshToken"), refresh},
            {QStringLiteral("user"), userJson(fresh)}, {QStringLiteral("company"), companyJson(user.companyId)}});
}

// An empty second-factor method signs in at once. Any other method issues no session tokens yet,
// only a temp token that verifySecondFactor later exchanges for a session. The method text is
// echoed back to the client.
Backoffice::Answer Backoffice::secondFactorOrSignedIn(const User& user)
{
    if (user.twoFactor.isEmpty()) {
        return signedIn(user);
    }
    // Draws a number uniformly from 0 to 999999 and pads it with zeros to six digits: 4217 becomes
    // "004217".
    const QString code
        = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1'000'000), 6, 10, QLatin1Char('0'));
    // Kept for tests through lastTwoFactorCode(). Only the latest code across all users is
    // remembered, so each new sign-in overwrites it.
    m_lastTwoFactorCode = code;
    // The code travels inside the temp token's data. Verifying it therefore needs only the token
    // and the typed code.
    const QString temp = issueToken(
        QStringLiteral("temp"), user.id, kTwoFactorLifetimeSeconds, QJsonObject{{QStringLiteral("code"), code}});
    // The sandbox's "e-mail": the code goes to the console of the developer running it.
    qInfo().noquote() << QStringLiteral("[sandbox] second-factor code for %1: %2").arg(user.email, code);
    return json(200,
        QJsonObject{{QStringLiteral("requiresTwoFactor"), true}, {QStringLiteral("tempToken"), temp},
            {QStringLiteral("method"), user.twoFactor}});
}

// Both fields must be JSON strings, so a numeric password gets 400. An unknown email and a wrong
// password get the same 401 text, so the answer does not reveal which one failed.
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

// The checks run in this order: invalid JSON gives 400, a missing name or an email without '@'
// gives 400, a short password gives 400, and an address already in use gives 409. Only after all
// of them pass are a company and an administrator created.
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
    // size() counts UTF-16 code units, so each character outside the basic plane counts as two
    // toward the minimum of 12.
    if (password.size() < 12) {
        return error(400, QStringLiteral("Password must be at least 12 characters long."));
    }
    if (userByEmail(email)) {
        return error(409, QStringLiteral("This email is already registered."));
    }
    return createAccount(email, name, password, body->value(u"consent").toObject());
}

// A missing body or field becomes an empty token, which is answered with 401. With rotation on,
// the lookup deletes the presented refresh token and a new one is returned, so each refresh token
// works once. With rotation off, the same token keeps working until its 30 days run out.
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

// Always answers 200 with success, even without a valid token. With a valid access token, every
// access and refresh token of that user is deleted, which ends the user's other sessions too. Temp
// and provider tokens are left in place.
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

// The first lookup does not consume the token, so a mistyped code can be retried with the same
// temp token until it expires. Only after the code matches is the token consumed, so a correct
// code cannot be used twice.
Backoffice::Answer Backoffice::verifySecondFactor(const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    const QString temp = body ? body->value(u"tempToken").toString() : QString();
    const QString code = body ? body->value(u"code").toString().trimmed() : QString();
    const auto found = lookupToken(QStringLiteral("temp"), temp, false);
    if (!found) {
        // An unknown or expired temp token gets 401 (sign in again). A wrong or empty code on a
        // live token gets 400 (try again).
        return error(401, QStringLiteral("The verification has expired. Please sign in again."));
    }
    if (code.isEmpty() || found->second.value(u"code").toString() != code) {
        return error(400, QStringLiteral("The code is not correct. Please check it and try again."));
    }
    lookupToken(QStringLiteral("temp"), temp, true);
    const auto user = userById(found->first);
    // If the user was removed between sign-in and verification, the answer is 401 even though the
    // code was right.
    return user ? signedIn(*user) : unauthorized();
}

namespace
{
// RFC 7636: a verifier has 43 to 128 characters.
constexpr qsizetype kMinCodeVerifierLength = 43;
} // namespace

// Serves the provider's consent page as HTML. The provider must be known (otherwise 404), and
// state, code_challenge and method S256 must all be present (otherwise 400). The form passes state
// and challenge unchanged to the approve route. Cancel leads back to the app's callback scheme
// with error=access_denied and the same state.
Backoffice::Answer Backoffice::oauthAuthorize(const QString& provider, const QHttpServerRequest& request)
{
    if (!providers().contains(provider)) {
        return error(404, QStringLiteral("This sign-in provider is not available."));
    }
    const QString state = queryValue(request, QStringLiteral("state"));
    // PKCE is required, with the S256 method only (RFC 7636): a code is worth nothing without the
    // verifier of its challenge.
    const QString challenge = queryValue(request, QStringLiteral("code_challenge"));
    if (state.isEmpty() || challenge.isEmpty()
        || queryValue(request, QStringLiteral("code_challenge_method")) != u"S256") {
        return error(400, QStringLiteral("The sign-in request is incomplete."));
    }
    const QString name = providers().value(provider);
    // state is percent-encoded into the URL first. The whole URL is then HTML-escaped when it is
    // put into the href, so an '&' or a quote in state cannot break either layer.
    const QString cancel = QStringLiteral("quiverly://oauth/callback?error=access_denied&state=")
        + QString::fromLatin1(QUrl::toPercentEncoding(state));
    // The placeholders are filled by number, not by position, in one arg call. So %5, written
    // before %4 in the text, still receives the challenge, and %1 fills both the title and the
    // heading. Every value is HTML-escaped before it is substituted.
    const QString page = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in with %1 (sandbox)</title></head>"
        "<body style=\"font-family:sans-serif;max-width:28em;margin:3em auto\">"
        "<h1>Sign in with %1</h1><p>Quiverly sandbox: choose the account the provider vouches for.</p>"
        "<form id=\"consent\" method=\"get\" action=\"/api/auth/oauth/%2/approve\">"
        "<input type=\"hidden\" name=\"state\" value=\"%3\">"
        "<input type=\"hidden\" name=\"code_challenge\" value=\"%5\">"
        "<p><label>Email <input name=\"email\" type=\"email\" value=\"admin@example.com\"></label></p>"
        "<p><label>Name <input name=\"name\" value=\"\"></label></p>"
        "<p><button type=\"submit\">Continue</button> <a id=\"cancel\" href=\"%4\">Cancel</a></p>"
        "</form></body></html>")
                             .arg(htmlEscaped(name), htmlEscaped(provider), htmlEscaped(state), htmlEscaped(cancel),
                                 htmlEscaped(challenge));
    // The fourth member of Answer is the Location header, left empty here.
    return Answer{200, page.toUtf8(), QByteArrayLiteral("text/html; charset=utf-8"), {}};
}

// Plays the provider's approval. It issues a five-minute one-time code tied to no user, whose data
// records the provider, state, email, name and challenge. It then answers 302 to the app's
// callback with the code and state. Whether an account exists is decided later, in oauthCallback.
Backoffice::Answer Backoffice::oauthApprove(const QString& provider, const QHttpServerRequest& request)
{
    const QString state = queryValue(request, QStringLiteral("state"));
    const QString email = queryValue(request, QStringLiteral("email")).trimmed();
    const QString challenge = queryValue(request, QStringLiteral("code_challenge"));
    // The provider and fields are checked here again because the approve URL can be requested
    // without going through the consent page.
    if (!providers().contains(provider) || state.isEmpty() || challenge.isEmpty()
        || !email.contains(QLatin1Char('@'))) {
        return error(400, QStringLiteral("The sign-in request is incomplete."));
    }
    QString name = queryValue(request, QStringLiteral("name")).trimmed();
    const QString code = issueToken(QStringLiteral("oauth_code"), {}, kOAuthCodeLifetimeSeconds,
        QJsonObject{{QStringLiteral("provider"), provider}, {QStringLiteral("state"), state},
            {QStringLiteral("email"), email}, {QStringLiteral("name"), name},
            {QStringLiteral("codeChallenge"), challenge}});
    // Both values are percent-encoded. Codes from randomToken are URL-safe base64, whose
    // characters are unreserved, so encoding leaves them unchanged.
    const QByteArray target = QByteArrayLiteral("quiverly://oauth/callback?code=") + QUrl::toPercentEncoding(code)
        + QByteArrayLiteral("&state=") + QUrl::toPercentEncoding(state);
    Answer answer{302, QByteArray(), QByteArrayLiteral("text/plain"), target};
    return answer;
}

// Redeems a provider code. The code must have been issued for the provider in the path, with the
// same state, and the verifier must hash to its stored challenge. A known email signs in or asks
// for the second factor. An unknown email gets a profile and a verification token for
// registerWithOAuth instead of an account.
Backoffice::Answer Backoffice::oauthCallback(const QString& provider, const QHttpServerRequest& request)
{
    const QString code = queryValue(request, QStringLiteral("code"));
    const QString state = queryValue(request, QStringLiteral("state"));
    const QString verifier = queryValue(request, QStringLiteral("code_verifier"));
    // The code is consumed before the other checks, so a wrong state or verifier also uses it up
    // and the sign-in must start over.
    const auto found = lookupToken(QStringLiteral("oauth_code"), code, true);
    // Computes the S256 challenge: SHA-256 of the verifier's bytes, in base64url without '='
    // padding. It is compared as text with the challenge stored at approval.
    const QString challenge
        = QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // A verifier shorter than 43 characters is refused even when its hash matches the challenge.
    if (!found || found->second.value(u"provider").toString() != provider
        || found->second.value(u"state").toString() != state || verifier.size() < kMinCodeVerifierLength
        || found->second.value(u"codeChallenge").toString() != challenge) {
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
    // This token holds no user id. registerWithOAuth compares its email and provider with the
    // registration request before creating anything.
    const QString verification = issueToken(QStringLiteral("oauth_verify"), {}, kOAuthCodeLifetimeSeconds,
        QJsonObject{{QStringLiteral("provider"), provider}, {QStringLiteral("email"), email}});
    QJsonObject profile{{QStringLiteral("email"), email}, {QStringLiteral("provider"), provider},
        {QStringLiteral("providerId"), providerId}, {QStringLiteral("name"), name}};
    // Only a name of two or more words is split: "A B C" gives firstName "A" and lastName "B C". A
    // single word sets neither field.
    const QStringList parts = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() > 1) {
        profile.insert(QStringLiteral("firstName"), parts.first());
        profile.insert(QStringLiteral("lastName"), parts.mid(1).join(QLatin1Char(' ')));
    }
    return json(200,
        QJsonObject{{QStringLiteral("requiresRegistration"), true}, {QStringLiteral("oauthProfile"), profile},
            {QStringLiteral("oauthVerificationToken"), verification}});
}

// The verification token is first looked up without consuming it, so a mismatched body or an
// address already registered (409) leaves it usable. It is consumed just before the account is
// created. The email comparison ignores case; the provider must match exactly.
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
    // Without a name, the whole address becomes the name. oauthCallback, by contrast, uses only
    // the part before '@'.
    if (name.isEmpty()) {
        name = email;
    }
    // The empty password makes createUser store no salt or hash. verifyPassword then returns false
    // for this account, so it can sign in only through its provider.
    return createAccount(email, name, {}, body->value(u"consent").toObject());
}

// Every new account becomes the administrator of a new company named after them ("Jo" gets "Jo's
// Shop") with an unconfigured CRM. Setting consent.given makes the consent object non-empty, and
// createUser records a non-empty object as answered, so the user is not asked for consent again.
Backoffice::Answer Backoffice::createAccount(
    const QString& email, const QString& name, const QString& password, QJsonObject consent)
{
    const QString company = createCompany(name + QStringLiteral("'s Shop"), QStringLiteral("odoo"), false);
    consent.insert(QStringLiteral("given"), true);
    const QString id = createUser(email, name, password, QStringLiteral("admin"), company, {}, consent);
    const auto user = userById(id);
    // createUser returns an empty id when its insert fails, for example for an address already
    // stored in another case. The lookup then finds nothing and the answer is 500.
    if (!user) {
        return error(500, QStringLiteral("The account could not be created. Please try again."));
    }
    Answer answer = signedIn(*user);
    answer.status = 201;
    return answer;
}

Backoffice::Answer Backoffice::me(const QHttpServerRequest& request)
{
    // The user comes from the row authenticate read, so lastLogin shows the most recent sign-in of
    // any session.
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
    // Without a valid access token the answer is 401. Otherwise it returns the consent view built
    // from the user's row.
    return user ? json(200, consentJson(user->id)) : unauthorized();
}

// analytics and marketing must both be JSON booleans; 0, 1 or strings get 400. Saving clears
// consent_required, so consentJson then reports consentRequired as false.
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

// Trades a shop's authorisation code through the shop emulator installed on the same server. It
// needs a signed-in user, a non-empty code and a shop domain with the required suffix.
Backoffice::Answer Backoffice::shopifyExchange(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const auto body = bodyObject(request);
    const QString code = body ? body->value(u"code").toString() : QString();
    // The shop is trimmed and lowercased before the suffix check, so a domain typed with spaces or
    // capitals still passes.
    const QString shop = body ? body->value(u"shop").toString().trimmed().toLower() : QString();
    if (code.isEmpty() || !shop.endsWith(QStringLiteral(".myshopify.com"))) {
        return error(400, QStringLiteral("The shop authorization is incomplete. Please connect the shop again."));
    }
    // The app's server trades the code for a token at the shop; here the shop is the sandbox's.
    ShopifyEmulator* shopify = ShopifyEmulator::of(m_server);
    // A server with no shop emulator is answered like an invalid code: 400.
    const auto grant = shopify ? shopify->redeemCode(code, shop) : std::nullopt;
    if (!grant) {
        return error(400,
            QStringLiteral("The shop authorization code is invalid or has expired. Please connect the shop again."));
    }
    // The grant's token, shop and scope are passed through. The associated user is built from the
    // signed-in user: account_owner is true only for role "admin", and the other fields are fixed
    // values.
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

} // namespace quiverly::sandbox
