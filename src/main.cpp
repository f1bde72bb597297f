// quiverly: the desktop application. Wiring only.
#include "auth/system_browser_auth_session.h"
#include "base/app_config.h"
#include "base/command_line.h"
#include "base/error_hooks.h"
#include "base/service_locator.h"
#include "clipboard/clipboard_mode.h"
#include "gui/app/app_services.h"
#include "gui/app/main_window.h"
#include "gui/app/quiverly_app.h"
#include "gui/app/quiverly_application.h"
#include "gui/app/single_instance.h"
#include "gui/app/version_reset.h"
#include "gui/auth/browser_auth_sheet.h"
#include "gui/help/diagnostics.h"
#include "l10n/locale_provider.h"
#include "product/draft_store.h"
#include "telemetry/error_reporting_service.h"
#include "theme/theme_provider.h"
#include "webview/web_engine_process.h"

#include <QSettings>
#include <QStyleFactory>

#include <chrono>
#include <cstdio>
#include <memory>

namespace
{
// How long closing the application may wait for the last error reports to upload.
constexpr std::chrono::milliseconds kExitFlushLimit{3000};
} // namespace

int main(int argc, char* argv[])
{
    if (quiverly::Diagnostics::requested(argc, argv)) {
        // The diagnosis reports the clipboard's mode as the application would run.
        quiverly::prepareClipboardMode();
        return quiverly::Diagnostics::runCommandLine(argc, argv, [](int& count, char** values) {
            return std::unique_ptr<QCoreApplication>(std::make_unique<quiverly::QuiverlyApplication>(count, values));
        });
    }
    const quiverly::CommandLine commandLine = quiverly::CommandLine::parse(quiverly::CommandLine::fromArgv(argc, argv));
    if (commandLine.help) {
        std::fputs(quiverly::AppConfig::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (commandLine.version) {
        std::fputs(quiverly::AppConfig::versionBanner().toLocal8Bit().constData(), stdout);
        return 0;
    }

    // Before any application object: on Wayland this decides how the clipboard is watched, and may
    // choose XWayland for the window.
    quiverly::prepareClipboardMode();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    quiverly::WebEngineProcess::prepare();
    // A sign-in callback opened by the browser goes to the running instance, if there is one,
    // before this process opens a display or builds anything of its own.
    const QStringList callbacks = quiverly::SingleInstance::callbackArguments(commandLine.positional);
    // A plain start while the application runs brings the running window forward instead.
    {
        QCoreApplication forwarding(argc, argv);
        quiverly::SingleInstance running;
        if (callbacks.isEmpty() ? running.activateRunningInstance() : running.forwardToRunningInstance(callbacks)) {
            return 0;
        }
    }

    quiverly::QuiverlyApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    quiverly::AppConfig::initialize(QCoreApplication::arguments());
    quiverly::SingleInstance singleInstance;
    singleInstance.listen();
    app.installEventFilter(new quiverly::UrlOpenEventFilter(&app));

    {
        QSettings settings;
        quiverly::resetCacheOnVersionChange(settings, quiverly::AppConfig::versionText());
    }
    quiverly::ErrorHooks::installToolkitMessageHook();

    int exitCode = 0;
    {
        // The application's services, built once in the composition root.
        quiverly::AppServices services(quiverly::ServiceLocator::instance(), std::make_shared<quiverly::DraftStore>(),
            quiverly::AppServices::BrowserEngine::module);
        {
            // Created once, for the whole run: the root follows them.
            quiverly::LocaleProvider locale;
            quiverly::ThemeProvider theme;
            quiverly::QuiverlyApp root(services, locale, theme);
            quiverly::BrowserAuthSheet::attach(root.mainWindow(), quiverly::SystemBrowserAuthSession::shared().get());
            root.mainWindow()->restoreWindowState(QSettings());
            QObject::connect(&singleInstance, &quiverly::SingleInstance::activationRequested, root.mainWindow(),
                [window = root.mainWindow()] { quiverly::SingleInstance::bringToFront(window); });
            root.start();
            exitCode = QApplication::exec();
            QSettings settings;
            root.mainWindow()->saveWindowState(settings);
        }
        // Reports queued since the last periodic upload are sent before the process ends.
        if (const auto reporter = services.errorReporting()) {
            reporter->flushBeforeExit(kExitFlushLimit);
        }
    }
    // Services are QObjects of this thread: release them while the application object lives.
    quiverly::ServiceLocator::instance().reset();
    return exitCode;
}
