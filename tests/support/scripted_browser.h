#pragma once

#include "auth/browser_auth_session.h"
#include "auth/url_opener.h"

#include <QNetworkAccessManager>
#include <QObject>

#include <memory>

namespace quiverly::test
{

// A browser that opens nothing: the test plays the user and delivers the callbacks itself.
class SilentOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl&) override { return true; }
};

// A browser for tests: loads the sandbox's provider sign-in page, submits its form as the chosen
// account and reads the `quiverly://` address the server redirects to. On a shop's consent page
// (links "approve" and "deny") it follows the approval, or the denial when told to.
//
// As a BrowserAuthSession it returns that address directly; as a UrlOpener it hands the address to
// the application through AuthCallbackRouter, as the operating system would.
class ScriptedBrowser final : public QObject, public BrowserAuthSession, public UrlOpener
{
    Q_OBJECT

public:
    explicit ScriptedBrowser(std::shared_ptr<QNetworkAccessManager> nam, QObject* parent = nullptr);

    // The account the provider vouches for.
    void setEmail(QString email) { m_email = std::move(email); }
    void setName(QString name) { m_name = std::move(name); }
    // The user closes the sheet instead of signing in.
    void setCancels(bool cancels) { m_cancels = cancels; }
    // Replaces the `state` of the callback by another value.
    void setTamperedState(QString state) { m_tamperedState = std::move(state); }
    // Removes `code` from the callback.
    void setDropsCode(bool drops) { m_dropsCode = drops; }
    // Denies access on a shop's consent page.
    void setDenies(bool denies) { m_denies = denies; }
    // Replaces the `shop` of the callback by another value.
    void setTamperedShop(QString shop) { m_tamperedShop = std::move(shop); }

    int openedCount() const { return m_opened; }
    QUrl lastOpened() const { return m_lastOpened; }

    QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme) override;
    bool openUrl(const QUrl& url) override;

private:
    QCoro::Task<QUrl> followSignIn(QUrl url);
    // The address a link or a form submission redirects to (the link itself when it is one).
    QCoro::Task<QUrl> redirectOf(QUrl url);
    QCoro::Task<> deliverLater(QUrl url);

    std::shared_ptr<QNetworkAccessManager> m_nam;
    QString m_email = QStringLiteral("admin@example.com");
    QString m_name;
    bool m_cancels = false;
    QString m_tamperedState;
    bool m_dropsCode = false;
    bool m_denies = false;
    QString m_tamperedShop;
    int m_opened = 0;
    QUrl m_lastOpened;
};

} // namespace quiverly::test
