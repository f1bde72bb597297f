/*
 * Plays the user's browser through a sign-in with plain network requests. followSignIn fetches the
 * page and either follows a shop consent link through redirectOf, or submits the page's form with
 * its hidden fields plus the configured email and name. In both cases the callback is read from
 * the Location header of a redirect that is not followed, and its query is rewritten by the tamper
 * settings. authenticate checks the callback's scheme and returns it to the caller, while openUrl
 * starts a detached deliverLater that routes it through AuthCallbackRouter. Both count the opening
 * and remember the URL even when the cancel setting stops the sign-in.
 */
#include "scripted_browser.h"

#include "auth/auth_callback_router.h"
#include "base/detached.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrlQuery>

namespace quiverly::test
{

namespace
{

// Returns group 1 of the first match, or an empty string when nothing matches, so callers test
// isEmpty() instead of a match flag.
QString capture(const QString& html, const QString& pattern)
{
    const auto match = QRegularExpression(pattern).match(html);
    return match.hasMatch() ? match.captured(1) : QString();
}

// &amp; is replaced last, so an escaped entity such as &amp;lt; becomes the text &lt; and not <.
QString htmlUnescaped(QString text)
{
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

} // namespace

ScriptedBrowser::ScriptedBrowser(std::shared_ptr<QNetworkAccessManager> nam, QObject* parent)
    : QObject(parent)
    , m_nam(std::move(nam))
{
}

QCoro::Task<QUrl> ScriptedBrowser::authenticate(QUrl url, QString callbackScheme)
{
    ++m_opened;
    m_lastOpened = url;
    if (m_cancels) {
        throw BrowserAuthException(QStringLiteral("CANCELED: the test user closed the sheet"));
    }
    const QUrl callback = co_await followSignIn(url);
    // A redirect that ends on any other scheme is reported as an error instead of being returned.
    if (callback.scheme() != callbackScheme) {
        throw BrowserAuthException(QStringLiteral("the sign-in ended on ") + callback.scheme());
    }
    co_return callback;
}

bool ScriptedBrowser::openUrl(const QUrl& url)
{
    ++m_opened;
    m_lastOpened = url;
    // With cancel set, no callback is ever delivered, yet openUrl still reports success.
    if (!m_cancels) {
        startDetached(deliverLater(url));
    }
    return true;
}

QCoro::Task<> ScriptedBrowser::deliverLater(QUrl url)
{
    const QUrl callback = co_await followSignIn(url);
    AuthCallbackRouter::instance().deliver(callback);
}

QCoro::Task<QUrl> ScriptedBrowser::redirectOf(QUrl url)
{
    // A link on any other scheme, such as the callback scheme itself, is already the destination
    // and is returned without a request.
    if (url.scheme() != u"http" && url.scheme() != u"https") {
        co_return url;
    }
    QNetworkRequest request(url);
    // Manual redirects stop the network manager from following Location, so the reply's own header
    // can be read.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> redirect(co_await m_nam->get(request));
    co_return QUrl::fromEncoded(redirect->rawHeader(QByteArrayLiteral("Location")));
}

QCoro::Task<QUrl> ScriptedBrowser::followSignIn(QUrl url)
{
    std::unique_ptr<QNetworkReply> page(co_await m_nam->get(QNetworkRequest(url)));
    const QString html = QString::fromUtf8(page->readAll());
    // A shop's consent page: a link to approve and one to deny.
    const QString consentLink = capture(html,
        QStringLiteral("(<a\\b[^>]*\\bid=\"%1\"[^>]*>)")
            .arg(m_denies ? QStringLiteral("deny") : QStringLiteral("approve")));
    if (!consentLink.isEmpty()) {
        const QString href = htmlUnescaped(capture(consentLink, QStringLiteral("\\bhref=\"([^\"]*)\"")));
        // The href is resolved against the page's URL, so a relative link still reaches the page's
        // host.
        QUrl callback = co_await redirectOf(url.resolved(QUrl::fromEncoded(href.toUtf8())));
        if (!callback.isValid() || callback.isEmpty()) {
            throw BrowserAuthException(QStringLiteral("the consent page did not redirect"));
        }
        QUrlQuery query(callback);
        if (!m_tamperedState.isEmpty()) {
            query.removeAllQueryItems(QStringLiteral("state"));
            query.addQueryItem(QStringLiteral("state"), m_tamperedState);
        }
        if (!m_tamperedShop.isEmpty()) {
            query.removeAllQueryItems(QStringLiteral("shop"));
            query.addQueryItem(QStringLiteral("shop"), m_tamperedShop);
        }
        callback.setQuery(query);
        co_return callback;
    }
    const QString action = htmlUnescaped(capture(html, QStringLiteral("<form[^>]*action=\"([^\"]+)\"")));
    if (action.isEmpty()) {
        throw BrowserAuthException(QStringLiteral("the sign-in page has no form"));
    }
    QUrl submit = url.resolved(QUrl(action));
    QUrlQuery form;
    // The form's hidden fields (state, PKCE challenge) travel as the page gave them.
    static const QRegularExpression hidden(
        QStringLiteral("<input type=\"hidden\" name=\"([^\"]+)\" value=\"([^\"]*)\">"));
    for (auto it = hidden.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch field = it.next();
        // Values are HTML-unescaped and then percent-encoded, so characters such as & or = inside
        // a value travel as escapes and not as query separators.
        form.addQueryItem(
            field.captured(1), QString::fromLatin1(QUrl::toPercentEncoding(htmlUnescaped(field.captured(2)))));
    }
    form.addQueryItem(QStringLiteral("email"), QString::fromLatin1(QUrl::toPercentEncoding(m_email)));
    form.addQueryItem(QStringLiteral("name"), QString::fromLatin1(QUrl::toPercentEncoding(m_name)));
    submit.setQuery(form);
    QNetworkRequest request(submit);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> redirect(co_await m_nam->get(request));
    QUrl callback = QUrl::fromEncoded(redirect->rawHeader(QByteArrayLiteral("Location")));
    if (!callback.isValid() || callback.isEmpty()) {
        throw BrowserAuthException(QStringLiteral("the provider did not redirect"));
    }
    QUrlQuery query(callback);
    if (!m_tamperedState.isEmpty()) {
        query.removeAllQueryItems(QStringLiteral("state"));
        query.addQueryItem(QStringLiteral("state"), m_tamperedState);
    }
    // Dropping code applies only to the form path; the consent path applies the shop and state
    // settings instead.
    if (m_dropsCode) {
        query.removeAllQueryItems(QStringLiteral("code"));
    }
    callback.setQuery(query);
    co_return callback;
}

} // namespace quiverly::test
