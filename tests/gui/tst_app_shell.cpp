/*
 * Widget tests for the application shell: service registration in the ServiceLocator, the
 * Navigator's route stack, how an exception escaping an event handler is reported, and the startup
 * screen leading to sign-in. Before each test, warnings are made into failures, and after each one
 * test::resetServices clears the locator, so registrations do not carry from one test into the
 * next.
 */
#include "base/app_exception.h"
#include "base/error_hooks.h"
#include "base/service_locator.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_service.h"
#include "clipboard/clipboard_view_model.h"
#include "credentials/secure_storage_service.h"
#include "gui/app/app_initializer.h"
#include "gui/app/app_services.h"
#include "gui/app/main_window.h"
#include "gui/app/quiverly_application.h"
#include "gui/common/navigator.h"
#include "widgets_test_support.h"

#include <QLabel>
#include <QSignalSpy>

using namespace quiverly;
using namespace Qt::StringLiterals;

class TestAppShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    void cleanup() { test::resetServices(); }

    // Registering twice keeps the first instance: the second call leaves the existing
    // SecureStorageService in place.
    void registrationIsIdempotent()
    {
        AppServices::registerServices(ServiceLocator::instance());
        auto first = ServiceLocator::instance().get<SecureStorageService>();
        AppServices::registerServices(ServiceLocator::instance());
        QCOMPARE(ServiceLocator::instance().get<SecureStorageService>().get(), first.get());
    }

    void clipboardRegisteredWithTheOtherServices()
    {
        AppServices::registerServices(ServiceLocator::instance());
        auto& locator = ServiceLocator::instance();
        QVERIFY(locator.isRegistered<ClipboardService>());
        QVERIFY(locator.isRegistered<ClipboardManager>());
        QVERIFY(locator.isRegistered<ClipboardViewModel>());
        auto viewModel = locator.get<ClipboardViewModel>();
        QCOMPARE(viewModel.get(), locator.get<ClipboardViewModel>().get());
        // The view model uses the locator's own service and manager instances, compared by
        // address.
        QCOMPARE(&viewModel->service(), locator.get<ClipboardService>().get());
        QCOMPARE(&viewModel->manager(), locator.get<ClipboardManager>().get());
        // Registration alone starts the polling.
        QVERIFY(viewModel->service().isPolling());
        auto service = locator.get<ClipboardService>();
        locator.unregister<ClipboardViewModel>(); // its disposal stops the polling
        QVERIFY(!service->isPolling());
    }

    void navigatorReplacePushPopReset()
    {
        Navigator navigator;
        for (const char* route : {"/a", "/b", "/c"}) {
            // Each factory builds a fresh widget named after its route, so the object name shows
            // which screen was built; route points to a string literal, which outlives the lambda.
            navigator.registerRoute(QString::fromLatin1(route), [route] {
                auto* w = new QWidget;
                w->setObjectName(QString::fromLatin1(route));
                return w;
            });
        }
        navigator.resetToRoute(QStringLiteral("/a"));
        navigator.pushRoute(QStringLiteral("/b"));
        QCOMPARE(navigator.count(), 2);
        QCOMPARE(navigator.currentRoute(), QStringLiteral("/b"));
        // Replacing swaps the top without growing the stack: /a,/b becomes /a,/c, and the count
        // stays 2.
        navigator.replaceWithRoute(QStringLiteral("/c"));
        QCOMPARE(navigator.count(), 2);
        QCOMPARE(navigator.currentRoute(), QStringLiteral("/c"));
        navigator.pop();
        QCOMPARE(navigator.currentRoute(), QStringLiteral("/a"));
        navigator.pop(); // the only screen stays
        QCOMPARE(navigator.count(), 1);
        navigator.pushRoute(QStringLiteral("/b"));
        // Reset drops the whole stack: /a,/b becomes /c alone.
        navigator.resetToRoute(QStringLiteral("/c"));
        QCOMPARE(navigator.count(), 1);
        QCOMPARE(navigator.currentRoute(), QStringLiteral("/c"));

        // The unknown route logs a warning and leaves the stack alone; ignoreMessage is needed
        // because init turns warnings into failures.
        QTest::ignoreMessage(QtWarningMsg, "Unknown route /nowhere");
        navigator.pushRoute(QStringLiteral("/nowhere"));
        QCOMPARE(navigator.currentRoute(), QStringLiteral("/c"));
    }

    // An exception escaping an event handler is an interface error: severity "critical", with the
    // receiver as its context.
    void eventHandlerErrorIsCritical()
    {
        QStringList reported;
        // Only context, message and severity are recorded; the fourth argument is not checked.
        ErrorHooks::setReporter([&reported](const QString& context, const QString& message, const QString& severity,
                                    const QString&) { reported << context << message << severity; });
        QObject receiver;
        receiver.setObjectName(QStringLiteral("saveButton"));
        QEvent event(QEvent::MouseButtonPress);
        QuiverlyApplication::reportEventHandlerError(
            &receiver, &event, std::make_exception_ptr(AppException(QStringLiteral("boom"))));
        // Cleared before the checks: a failing QCOMPARE returns early, and the reporter would
        // otherwise keep a reference to the local list.
        ErrorHooks::setReporter({});
        QCOMPARE(reported.size(), 3);
        QVERIFY(reported.at(0).contains(QStringLiteral("QObject \"saveButton\"")));
        QCOMPARE(reported.at(1), QStringLiteral("Exception: boom"));
        QCOMPARE(reported.at(2), QStringLiteral("critical"));
    }

    void startupScreenLook()
    {
        MainWindow window;
        QCOMPARE(window.windowTitle(), QStringLiteral("Quiverly"));
        // Built with empty StartupServices; only its child widgets are inspected.
        AppInitializer screen(StartupServices{}, window.navigator());
        auto* logo = screen.findChild<QLabel*>(QStringLiteral("startupLogo"));
        QVERIFY(logo);
        QCOMPARE(logo->size(), QSize(100, 100));
        QVERIFY(!logo->pixmap().isNull());
        QCOMPARE(
            screen.findChild<QLabel*>(QStringLiteral("startupText"))->text(), QStringLiteral("Loading Quiverly..."));
        QVERIFY(screen.findChild<QWidget*>(QStringLiteral("spinner")));
    }

    void startGoesToSignInByReplacingTheStartupScreen()
    {
        AppServices services(ServiceLocator::instance());
        MainWindow window;
        window.setRoutes(services);
        window.show();
        window.startApp();
        // QTRY polls because the start-up goes on after startApp returns; a count of 1 shows that
        // /login replaced the startup screen rather than being pushed on top of it.
        QTRY_COMPARE(window.navigator()->currentRoute(), QStringLiteral("/login"));
        QCOMPARE(window.navigator()->count(), 1);
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestAppShell)
#include "tst_app_shell.moc"
