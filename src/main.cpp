// quiverly: the desktop application. Wiring only.
#include "app/app_config.h"
#include "app/error_hooks.h"
#include "app/service_locator.h"
#include "auth/system_browser_auth_session.h"
#include "gui/app/app_services.h"
#include "gui/app/diagnostics.h"
#include "gui/app/main_window.h"
#include "gui/app/quiverly_app.h"
#include "gui/app/quiverly_application.h"
#include "gui/app/single_instance.h"
#include "gui/app/version_reset.h"
#include "gui/auth/browser_auth_sheet.h"
#include "l10n/locale_provider.h"
#include "product/draft_store.h"
#include "telemetry/error_reporting_service.h"
#include "theme/theme_provider.h"
#include "webview/web_engine_process.h"

#include <QSettings>
#include <QStyleFactory>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{
// How long closing the application may wait for the last error reports to upload.
constexpr std::chrono::milliseconds kExitFlushLimit{3000};
} // namespace

int main(int argc, char* argv[])
{
    if (quiverly::Diagnostics::requested(argc, argv)) {
        return quiverly::Diagnostics::runCommandLine(argc, argv);
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(quiverly::AppConfig::helpText().toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(quiverly::AppConfig::versionBanner().toLocal8Bit().constData(), stdout);
            return 0;
        }
    }

    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    quiverly::WebEngineProcess::prepare();
    quiverly::QuiverlyApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    quiverly::AppConfig::initialize(QCoreApplication::arguments());

    // A sign-in callback opened by the browser goes to the running instance, if there is one.
    quiverly::SingleInstance singleInstance;
    const QStringList callbacks = quiverly::SingleInstance::callbackArguments(QCoreApplication::arguments());
    if (!callbacks.isEmpty() && singleInstance.forwardToRunningInstance(callbacks)) {
        return 0;
    }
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
