#pragma once

#include <QWebEnginePage>

class TestWebViewExtraction;

namespace quiverly
{

class PrivateNetworkGuard;

// A page for retailers' pages, which are untrusted: no windows, no dialogs, no file choosers, top-level
// navigation only to http and https, console output kept at debug level, and muted. Permission, download
// and certificate requests are refused by the owner of the profile and of this page. Which hosts the
// page may reach (the copied address's and public ones) is the PrivateNetworkGuard's to decide: the
// profile's interceptor for every request, and this page for its navigations and their redirects.
class UntrustedWebPage final : public QWebEnginePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UntrustedWebPage)

public:
    // `guard`, when given, judges the hosts of the page's navigations too (before a redirect is
    // followed); it must outlive the page (the profile's guard does).
    explicit UntrustedWebPage(
        QWebEngineProfile* profile, PrivateNetworkGuard* guard = nullptr, QObject* parent = nullptr);
    ~UntrustedWebPage() override;

    // How many pages of this kind exist in the process (tests check that none is left behind).
    static int liveCount();

    // Whether `url` may be shown in the main frame.
    static bool isAllowedNavigation(const QUrl& url, bool isMainFrame);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(
        FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(
        const QUrl& securityOrigin, const QString& msg, const QString& defaultValue, QString* result) override;
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber, const QString& sourceID) override;

private:
    friend class ::TestWebViewExtraction;

    void refuseRequests();

    PrivateNetworkGuard* m_guard = nullptr;
    // The most pages of this kind that existed at once since the last reset.
    static int _mostAlive();
    static void _resetMostAlive();
};

} // namespace quiverly
