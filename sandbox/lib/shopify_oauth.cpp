// The app authorisation of the sandbox's Shopify store: the authorisation code grant's consent
// page, the code exchange and the access tokens it gives.
#include "shopify_common.h"
#include "shopify_routes.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QUrlQuery>

#include <algorithm>

namespace quiverly::sandbox
{

namespace
{

// Allows 600 seconds between showing the consent page and choosing approve or deny. Expired
// consents are pruned on the next authorize call and refused in consentDecision.
constexpr int kConsentLifetimeSeconds = 10 * 60;

// Each byte comes from the system generator and is hex-encoded, doubling the length: randomHex(16)
// gives 32 characters. It is used for consent ids, codes and tokens.
QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (char& byte : data) {
        byte = char(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(data.toHex());
}

// Redirect addresses the sandbox's app accepts, as a Shopify app's allowed redirection list would:
// the application's own scheme and loopback addresses (development and tests).
bool redirectAllowed(const QUrl& url)
{
    if (!url.isValid()) {
        return false;
    }
    // The application's own scheme is accepted with any host and path.
    if (url.scheme() == u"quiverly") {
        return true;
    }
    const QString host = url.host();
    return (url.scheme() == u"http" || url.scheme() == u"https")
        && (host == u"127.0.0.1" || host == u"localhost" || host == u"::1");
}

} // namespace

// Validates the request, stores it as a consent under a random id, and renders a page whose
// approve and deny links lead to consentDecision with that id. No code is issued here.
ShopifyEmulator::Answer ShopifyEmulator::authorize(const QHttpServerRequest& request)
{
    const QUrlQuery query = request.query();
    auto value = [&query](const QString& key) { return query.queryItemValue(key, QUrl::FullyDecoded); };
    QString grantOptions;
    // If grant_options[] appears several times, the last value wins. Only "per-user" makes a
    // difference later.
    for (const auto& [key, item] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == u"grant_options[]") {
            grantOptions = item;
        }
    }
    const QString clientId = value(QStringLiteral("client_id"));
    const QString redirectUri = value(QStringLiteral("redirect_uri"));
    // The checks run in order and stop at the first failure: client id, then whether redirect_uri
    // is present, then whether it is allowed.
    if (clientId != kClientId) {
        return htmlPage(400, QStringLiteral("Oauth error"),
            QStringLiteral("<h1>Oauth error invalid_request: Could not find Shopify API application with api_key "
                           "%1</h1>")
                .arg(clientId.toHtmlEscaped()));
    }
    if (redirectUri.isEmpty()) {
        return htmlPage(400, QStringLiteral("Oauth error"),
            QStringLiteral("<h1>Oauth error invalid_request: The redirect_uri is missing</h1>"));
    }
    if (!redirectAllowed(QUrl(redirectUri))) {
        return htmlPage(400, QStringLiteral("Oauth error"),
            QStringLiteral("<h1>Oauth error invalid_request: The redirect_uri is not whitelisted</h1>"));
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Expired consents are swept on every new request so abandoned ones do not pile up. erase
    // returns the iterator to the next entry.
    for (auto it = m_consents.begin(); it != m_consents.end();) {
        it = it->expires < now ? m_consents.erase(it) : std::next(it);
    }
    const QString scope = value(QStringLiteral("scope"));
    const QString id = randomHex(16);
    // state is stored verbatim and echoed back on both approval and denial.
    m_consents.insert(id,
        Consent{clientId, scope, redirectUri, value(QStringLiteral("state")), grantOptions,
            now.addSecs(kConsentLifetimeSeconds)});

    QString scopes;
    // Scopes are comma-separated; empty pieces are skipped and each item is trimmed and escaped.
    // For example, "read_products,,write_orders " lists two items.
    for (const QString& item : scope.split(u',', Qt::SkipEmptyParts)) {
        scopes += QStringLiteral("<li>") + item.trimmed().toHtmlEscaped() + QStringLiteral("</li>");
    }
    const QString base = QStringLiteral("/shopify/admin/oauth/consent/") + id;
    return htmlPage(200, QStringLiteral("Install app"),
        QStringLiteral("<h1>Install the app on %1</h1>\n<p>The app <b>%2</b> asks for access to this store:</p>\n"
                       "<ul>%3</ul>\n%4<p><a id=\"approve\" href=\"%5/approve\">Install app</a> "
                       "<a id=\"deny\" href=\"%5/deny\">Cancel</a></p>")
            .arg(kShopDomain.toString(), clientId.toHtmlEscaped(), scopes,
                grantOptions == u"per-user" ? QStringLiteral("<p>Access is granted for your staff account only.</p>\n")
                                            : QString(),
                base));
}

// The message is the sorted "key=value" pairs joined with '&' and left unescaped. Its HMAC-SHA256,
// keyed with the client secret, is added as "hmac", and then every pair is percent-encoded. To
// check the signature, drop hmac, sort the remaining pairs the same way and rebuild the message.
QString ShopifyEmulator::signedQuery(QList<std::pair<QString, QString>> params) const
{
    // Pairs sort by key first, then by value when a key repeats.
    std::sort(params.begin(), params.end());
    QStringList message;
    for (const auto& [key, value] : params) {
        message.append(key + u'=' + value);
    }
    const QByteArray hmac = QMessageAuthenticationCode::hash(
        message.join(u'&').toUtf8(), m_clientSecret.toUtf8(), QCryptographicHash::Sha256)
                                .toHex();
    params.append({QStringLiteral("hmac"), QString::fromLatin1(hmac)});
    // Sorted again so that hmac takes its place in key order among the other parameters.
    std::sort(params.begin(), params.end());
    QStringList encoded;
    for (const auto& [key, value] : params) {
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value)));
    }
    return encoded.join(u'&');
}

// A consent can be used only once: it is removed before the redirect is built. A second click on
// either link therefore gets the expired-request page.
ShopifyEmulator::Answer ShopifyEmulator::consentDecision(const QString& consentId, bool approved)
{
    const auto found = m_consents.constFind(consentId);
    if (found == m_consents.constEnd() || found->expires < QDateTime::currentDateTimeUtc()) {
        return htmlPage(400, QStringLiteral("Oauth error"),
            QStringLiteral("<h1>Oauth error invalid_request: This authorization request has expired. Start the "
                           "installation again.</h1>"));
    }
    // Copied before erase, because erase invalidates found.
    const Consent consent = *found;
    m_consents.erase(found);

    QUrl target(consent.redirectUri);
    // Any query already in the redirect address is kept, and the new parameters follow it after
    // '&'.
    QString query = target.query(QUrl::FullyEncoded);
    QString added;
    if (approved) {
        const QString code = issueCode(consent.scope, consent.grantOptions == u"per-user");
        // The shop name is the domain up to its first dot. host is "admin.shopify.com/store/" plus
        // that name, Base64-encoded without padding.
        const QString shopName = kShopDomain.left(kShopDomain.indexOf(u'.')).toString();
        const QString host = QString::fromLatin1(
            (QStringLiteral("admin.shopify.com/store/") + shopName).toUtf8().toBase64(QByteArray::OmitTrailingEquals));
        QList<std::pair<QString, QString>> params{{QStringLiteral("code"), code}, {QStringLiteral("host"), host},
            {QStringLiteral("shop"), kShopDomain.toString()},
            {QStringLiteral("timestamp"), QString::number(QDateTime::currentSecsSinceEpoch())}};
        if (!consent.state.isEmpty()) {
            params.append({QStringLiteral("state"), consent.state});
        }
        // Only approval parameters are signed; the denial below carries no hmac.
        added = signedQuery(params);
    } else {
        QStringList parts{QStringLiteral("error=access_denied"),
            QStringLiteral("error_description=")
                + QString::fromLatin1(
                    QUrl::toPercentEncoding(QStringLiteral("The merchant declined the installation.")))};
        if (!consent.state.isEmpty()) {
            parts.append(QStringLiteral("state=") + QString::fromLatin1(QUrl::toPercentEncoding(consent.state)));
        }
        added = parts.join(u'&');
    }
    // StrictMode is used because every part is already percent-encoded.
    target.setQuery(query.isEmpty() ? added : query + u'&' + added, QUrl::StrictMode);
    Answer answer = htmlPage(302, QStringLiteral("Redirecting"), QStringLiteral("<p>Redirecting…</p>"));
    answer.headers.append({QByteArrayLiteral("Location"), target.toEncoded()});
    return answer;
}

// Records the shop, scope, expiry and per-user flag under a random code. redeemCode consumes the
// code.
QString ShopifyEmulator::issueCode(const QString& scope, bool perUser)
{
    const QString code = randomHex(16);
    m_codes.insert(code,
        Code{kShopDomain.toString(), scope, QDateTime::currentDateTimeUtc().addSecs(m_codeLifetimeSeconds), perUser});
    return code;
}

// Checks the client credentials, redeems the code, and for per-user grants adds an expiry and a
// user object to the token answer.
ShopifyEmulator::Answer ShopifyEmulator::accessToken(const QHttpServerRequest& request)
{
    // The app's server posts JSON or a form.
    QJsonObject params = QJsonDocument::fromJson(request.body()).object();
    // Falls back to form parsing when the body is not a JSON object, and also when it is an empty
    // one.
    if (params.isEmpty()) {
        for (const auto& [key, value] : QUrlQuery(QString::fromUtf8(request.body())).queryItems(QUrl::FullyDecoded)) {
            params.insert(key, value);
        }
    }
    auto failure = [](const QString& kind, const QString& description) {
        return json(
            400, QJsonObject{{QStringLiteral("error"), kind}, {QStringLiteral("error_description"), description}});
    };
    // A wrong id or secret fails before the code is looked at, so the code is not spent.
    if (params.value(u"client_id").toString() != kClientId
        || params.value(u"client_secret").toString() != m_clientSecret) {
        return failure(QStringLiteral("invalid_client"), QStringLiteral("Client credentials are invalid"));
    }
    const auto grant = redeemCode(params.value(u"code").toString(), kShopDomain.toString());
    if (!grant) {
        return failure(QStringLiteral("invalid_request"),
            QStringLiteral("The authorization code was not found or was already used"));
    }
    QJsonObject answer{{QStringLiteral("access_token"), grant->accessToken}, {QStringLiteral("scope"), grant->scope}};
    if (grant->perUser) {
        // 86399 seconds, one second short of a day.
        answer.insert(QStringLiteral("expires_in"), 86399);
        answer.insert(QStringLiteral("associated_user_scope"), grant->scope);
        answer.insert(QStringLiteral("associated_user"),
            QJsonObject{{QStringLiteral("id"), 902'541'635}, {QStringLiteral("first_name"), QStringLiteral("Quiverly")},
                {QStringLiteral("last_name"), QStringLiteral("Demo")},
                {QStringLiteral("email"), QStringLiteral("shop-owner@example.com")},
                {QStringLiteral("account_owner"), true}, {QStringLiteral("locale"), QStringLiteral("en")},
                {QStringLiteral("collaborator"), false}, {QStringLiteral("email_verified"), true}});
    }
    return json(200, answer);
}

// Returns nullopt when the code is empty, unknown, expired or for another shop, or when the token
// cannot be stored.
std::optional<ShopifyEmulator::Grant> ShopifyEmulator::redeemCode(const QString& code, const QString& shop)
{
    const auto found = m_codes.constFind(code);
    if (code.isEmpty() || found == m_codes.constEnd()) {
        return std::nullopt;
    }
    const Code entry = *found;
    // A code is spent by any attempt, as a code that was tried with the wrong shop may be a stolen one.
    m_codes.erase(found);
    // The caller's shop is trimmed and lowercased before it is compared with the stored domain.
    if (entry.expires <= QDateTime::currentDateTimeUtc() || entry.shop != shop.trimmed().toLower()) {
        return std::nullopt;
    }
    const QString token = issueAccessToken(entry.shop, entry.scope);
    // The code is already spent at this point, so it cannot be used to retry after a storage
    // failure.
    if (token.isEmpty()) {
        return std::nullopt;
    }
    return Grant{token, entry.scope, entry.shop, entry.perUser};
}

// Only the SHA-256 hash of the token is stored. The plain token is returned once, or an empty
// string if the insert fails.
QString ShopifyEmulator::issueAccessToken(const QString& shop, const QString& scope)
{
    const QString token = QStringLiteral("shpat_") + randomHex(16);
    QSqlQuery query(db());
    query.prepare(QStringLiteral("INSERT INTO shopify_tokens (hash, shop, scope, created) VALUES (?, ?, ?, ?)"));
    query.addBindValue(tokenHash(token.toLatin1()));
    query.addBindValue(shop);
    query.addBindValue(scope);
    query.addBindValue(QDateTime::currentSecsSinceEpoch());
    return query.exec() ? token : QString();
}

// Hashes the presented token the same way and accepts it only if a row with that hash exists for
// this store's domain. An empty token is refused without running a query.
bool ShopifyEmulator::tokenAccepted(const QByteArray& token) const
{
    if (token.isEmpty()) {
        return false;
    }
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT 1 FROM shopify_tokens WHERE hash = ? AND shop = ?"));
    query.addBindValue(tokenHash(token));
    query.addBindValue(kShopDomain.toString());
    return query.exec() && query.next();
}

} // namespace quiverly::sandbox
