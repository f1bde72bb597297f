/*
 * Shuts off every interactive or outward-reaching feature of the engine for one page. The
 * constructor mutes the page and wires each permission, certificate, file-system,
 * protocol-handler, full-screen, client-certificate and sign-in request to a refusal, while the
 * overrides drop new windows, file choosers and script dialogs. Navigations pass two checks in
 * order: the static scheme rule first, then the guard's host rule when a guard was given. Two
 * process-wide atomic counters hold how many pages exist now and the most that existed at once,
 * which tests read.
 */
#include "untrusted_web_page.h"

#include "base/log.h"
#include "private_network_guard.h"

#include <QAuthenticator>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

#include <atomic>

namespace quiverly
{

namespace
{

// Raised in the constructor and lowered in the destructor, so it always equals the pages alive at
// this moment.
std::atomic<int> s_liveCount{0};
std::atomic<int> s_mostAlive{0};

} // namespace

UntrustedWebPage::UntrustedWebPage(QWebEngineProfile* profile, PrivateNetworkGuard* guard, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_guard(guard)
{
    const int alive = ++s_liveCount;
    int most = s_mostAlive.load();
    // Raises the high-water mark without a lock: on failure compare_exchange_weak reloads `most`,
    // so the loop retries only while the stored peak is still below ours. With alive 3 and most 2
    // it stores 3; if another page already stored 4, the loop ends and 4 is kept.
    while (alive > most && !s_mostAlive.compare_exchange_weak(most, alive)) { }
    setAudioMuted(true);
    refuseRequests();
}

UntrustedWebPage::~UntrustedWebPage()
{
    --s_liveCount;
}

int UntrustedWebPage::liveCount()
{
    return s_liveCount.load();
}

int UntrustedWebPage::_mostAlive()
{
    return s_mostAlive.load();
}

void UntrustedWebPage::_resetMostAlive()
{
    // Restarts the measure from the pages alive now rather than from zero, so pages still open
    // count toward the next peak.
    s_mostAlive = s_liveCount.load();
}

// Only http and https pass in the main frame. A frame inside it may also hold about, data and blob
// documents, so about:blank in an iframe passes, while a main-frame data: address or a file:
// address anywhere is refused.
bool UntrustedWebPage::isAllowedNavigation(const QUrl& url, bool isMainFrame)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        return true;
    }
    // Frames inside the page may hold generated documents; the page itself stays on the web.
    return !isMainFrame && (scheme == u"about" || scheme == u"data" || scheme == u"blob");
}

// The scheme rule runs first, so the guard only judges addresses that already passed it; without a
// guard, any address the scheme rule allows is accepted.
bool UntrustedWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type)
    if (!isAllowedNavigation(url, isMainFrame)) {
        qCDebug(lcExtraction).noquote() << QStringLiteral("Navigation refused: ") + url.scheme()
                + QStringLiteral(" address");
        return false;
    }
    // Asked before the engine follows a redirect: its request interceptor sees a redirect only once
    // the redirected request has gone out.
    return !m_guard || m_guard->allowsNavigation(url, isMainFrame);
}

QWebEnginePage* UntrustedWebPage::createWindow(WebWindowType type)
{
    // Returning no page makes the engine drop the request for a new window or tab.
    Q_UNUSED(type)
    return nullptr;
}

QStringList UntrustedWebPage::chooseFiles(
    FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes)
{
    // An empty list cancels the chooser, so no local file reaches the page.
    Q_UNUSED(mode)
    Q_UNUSED(oldFiles)
    Q_UNUSED(acceptedMimeTypes)
    return {};
}

void UntrustedWebPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg)
{
    // Alerts are swallowed and nothing is shown.
    Q_UNUSED(securityOrigin)
    Q_UNUSED(msg)
}

bool UntrustedWebPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg)
{
    // Every confirm() is answered as cancelled.
    Q_UNUSED(securityOrigin)
    Q_UNUSED(msg)
    return false;
}

bool UntrustedWebPage::javaScriptPrompt(
    const QUrl& securityOrigin, const QString& msg, const QString& defaultValue, QString* result)
{
    // Returning false answers the prompt as cancelled, with `result` left untouched.
    Q_UNUSED(securityOrigin)
    Q_UNUSED(msg)
    Q_UNUSED(defaultValue)
    Q_UNUSED(result)
    return false;
}

// The message and source are cut to 300 and 200 characters, so one page cannot flood the log.
void UntrustedWebPage::javaScriptConsoleMessage(
    JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber, const QString& sourceID)
{
    Q_UNUSED(level)
    // A retailer's own script errors are not ours: keep them out of the warning channel.
    qCDebug(lcExtraction).noquote() << QStringLiteral("Page console: ") + message.left(300) + QStringLiteral(" (")
            + sourceID.left(200) + u':' + QString::number(lineNumber) + u')';
}

void UntrustedWebPage::refuseRequests()
{
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
        [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            // Each feature request is denied at once, for the origin that asked.
            setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
        });
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
        qCDebug(lcExtraction).noquote() << QStringLiteral("Certificate error refused: ") + error.description();
        // rejectCertificate() is not const, so it is called on a local copy of the error that
        // arrives by const reference.
        QWebEngineCertificateError copy = error;
        copy.rejectCertificate();
    });
    // These requests are rejected outright, and the page carries on without the feature.
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
        [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
        [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
        [](QWebEngineFullScreenRequest request) { request.reject(); });
    // No client certificate is offered to a site that asks for one.
    connect(this, &QWebEnginePage::selectClientCertificate, this,
        [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
    // An empty authenticator cancels the sign-in the page asks for.
    connect(this, &QWebEnginePage::authenticationRequired, this,
        [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
        [](const QUrl&, QAuthenticator* authenticator, const QString&) { *authenticator = QAuthenticator(); });
}

} // namespace quiverly
