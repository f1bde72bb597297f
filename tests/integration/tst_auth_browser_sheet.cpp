/*
 * Integration tests for the browser sign-in sheet and for the single-instance channel that carries
 * callback URLs from a later launch to the running app. One test attaches the sheet to a window
 * and starts an OAuth sign-in. A zero-delay timer then inspects the sheet and clicks its cancel
 * button, and the test checks the cancelled result and that no code exchange reached the
 * backoffice. The other tests drive SingleInstance under a unique or per-user server name. The
 * first instance listens, and later ones either forward callback arguments to AuthCallbackRouter
 * or ask for activation. Without a private runtime directory there is no channel at all.
 */
#include "auth/auth_callback_router.h"
#include "auth/oauth_service.h"
#include "auth/system_browser_auth_session.h"
#include "backoffice_fixture.h"
#include "gui/app/single_instance.h"
#include "gui/auth/browser_auth_sheet.h"
#include "l10n/locale_provider.h"
#include "scripted_browser.h"
#include "widgets_test_support.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>
#include <QWidget>

using namespace quiverly;
using test::BackofficeFixture;
using test::SilentOpener;

class TestBrowserAuthSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void sheetCoversTheWindowAndCancels()
    {
        QTemporaryDir settingsDir;
        QSettings settings(settingsDir.filePath(QStringLiteral("l.ini")), QSettings::IniFormat);
        LocaleProvider locale(&settings); // a first start: French
        BackofficeFixture f;
        auto session = std::make_shared<SystemBrowserAuthSession>(std::make_shared<SilentOpener>());
        OAuthService service(f.client, session);
        QWidget window;
        window.resize(1024, 700);
        window.show();
        // The sheet is attached before the sign-in starts, and it must already be a visible child
        // of the window when the timer callback below looks it up.
        BrowserAuthSheet::attach(&window, session.get());

        // The zero-delay timer fires inside the event loop that runTask spins while
        // signInWithOAuth is waiting. Nothing else in this test delivers a callback, so only this
        // click settles the sign-in.
        QTimer::singleShot(0, &window, [&window] {
            auto* sheet = window.findChild<QWidget*>(QStringLiteral("browserAuthSheet"));
            QVERIFY(sheet && sheet->isVisible());
            // The sheet must cover the whole client area, so its geometry equals window.rect(),
            // which is 0,0 1024x700 after the resize above.
            QCOMPARE(sheet->geometry(), window.rect());
            auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("browserAuthCancelButton"));
            QVERIFY(cancel);
            QCOMPARE(cancel->text(), QStringLiteral("Annuler"));
            QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("browserAuthTitle"))->text(),
                QStringLiteral("Continuez dans votre navigateur"));
            cancel->click();
        });
        const AuthResult result = test::runTask(service.signInWithOAuth(QStringLiteral("google")));
        QCOMPARE(result.error, QStringLiteral("Authentication cancelled"));
        // Removal is polled with QTRY because it need not be finished when the task returns.
        QTRY_VERIFY(!window.findChild<QWidget*>(QStringLiteral("browserAuthSheet")));
        // A cancelled sign-in must never reach the code exchange endpoint.
        QCOMPARE(f.backoffice->requestCount(QStringLiteral("/api/auth/oauth/google/callback")), 0);
    }

    void socketLivesInTheUsersRuntimeDirectory()
    {
#ifdef Q_OS_LINUX
        QTemporaryDir runtime; // created private to the user, as a runtime directory must be
        QVERIFY(runtime.isValid());
        // The old value is saved so it can be restored. isNull tells an unset variable from one
        // set to an empty value, and the two cases are restored with qunsetenv and qputenv
        // respectively.
        const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        // The default server name is the runtime directory taken from XDG_RUNTIME_DIR, followed by
        // /quiverly.sock.
        QCOMPARE(SingleInstance::defaultServerName(), runtime.path() + QStringLiteral("/quiverly.sock"));
        SingleInstance instance;
        QVERIFY(instance.listen());
        // The socket file created by listen must belong to the same user as the directory it sits
        // in.
        QCOMPARE(QFileInfo(runtime.path() + QStringLiteral("/quiverly.sock")).ownerId(),
            QFileInfo(runtime.path()).ownerId());
        if (before.isNull()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            qputenv("XDG_RUNTIME_DIR", before);
        }
#else
        QSKIP("Linux runtime directories only");
#endif
    }

    // Where no private runtime directory exists there is no channel at all, rather than a name in
    // a shared directory that another user could take first.
    void noPrivateDirectoryNoChannel()
    {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("No private runtime directory")));
        // An instance with an empty name has no channel. The info message above is expected, and
        // both listening and forwarding fail rather than falling back to another location.
        SingleInstance instance{QString()};
        QVERIFY(!instance.listen());
        QVERIFY(!instance.forwardToRunningInstance({QStringLiteral("quiverly://oauth/callback?code=c")}));
    }

    void secondInstanceForwardsCallbacks()
    {
        // A fresh UUID in the name keeps this socket apart from other runs and from the other
        // tests.
        const QString name = QStringLiteral("quiverly-test-") + QUuid::createUuid().toString(QUuid::Id128);
        SingleInstance primary(name);
        // Before the primary listens, nobody accepts the connection, so forwarding reports
        // failure.
        QVERIFY(!SingleInstance(name).forwardToRunningInstance({QStringLiteral("quiverly://nobody")}));
        QVERIFY(primary.listen());
        // The router is a process-wide singleton, so the spy sees whatever the primary hands to
        // it.
        QSignalSpy received(&AuthCallbackRouter::instance(), &AuthCallbackRouter::callbackReceived);
        // A second ordinary start does not take the socket over from the running instance.
        QVERIFY(!SingleInstance(name).listen());

        const QStringList arguments = {QStringLiteral("/usr/bin/quiverly"), QStringLiteral("--backend"),
            QStringLiteral("http://x"), QStringLiteral("quiverly://oauth/callback?code=c1&state=s1")};
        const QStringList callbacks = SingleInstance::callbackArguments(arguments);
        QCOMPARE(callbacks.size(), 1);
        SingleInstance second(name);
        // The https URL is sent along as well, yet the count below stays at 1, so only the
        // callback URL reaches the router.
        QVERIFY(second.forwardToRunningInstance(callbacks + QStringList{QStringLiteral("https://evil.example/")}));
        QTRY_COMPARE(received.count(), 1);
        // The query survives the trip between instances unchanged.
        QCOMPARE(received.at(0).at(0).toUrl().query(), QStringLiteral("code=c1&state=s1"));
    }

    // A plain second start asks the running one to come forward (and is no sign-in callback).
    void secondPlainStartBringsTheWindowForward()
    {
        const QString name = QStringLiteral("quiverly-test-") + QUuid::createUuid().toString(QUuid::Id128);
        // When no one listens, activation fails, and the caller then becomes the primary.
        QVERIFY(!SingleInstance(name).activateRunningInstance()); // nobody runs: this one starts
        SingleInstance primary(name);
        QVERIFY(primary.listen());
        QSignalSpy activated(&primary, &SingleInstance::activationRequested);
        QSignalSpy received(&AuthCallbackRouter::instance(), &AuthCallbackRouter::callbackReceived);
        QVERIFY(SingleInstance(name).activateRunningInstance());
        QTRY_COMPARE(activated.count(), 1);
        // An activation request is not passed to the callback router.
        QCOMPARE(received.count(), 0);

        QWidget window;
        window.showMinimized();
        // The offscreen platform warns that raise() is unsupported. The warning is declared
        // ignored so that the warning guard set up in init does not fail the test.
        if (QGuiApplication::platformName() == u"offscreen") {
            QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
        }
        // bringToFront must both show the window and lift it out of the minimized state.
        SingleInstance::bringToFront(&window);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestBrowserAuthSheet)
#include "tst_auth_browser_sheet.moc"
