#include "gui/help/diagnostics.h"

#include "base/app_config.h"
#include "base/detached.h"
#include "gui/help/diagnostics_p.h"
#include "net/network_access.h"
#include "webview/web_engine_process.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace quiverly
{

namespace
{

// A check whose result is already known (the platform, decided before the application existed).
class KnownResult final : public DiagnosticCheck
{
public:
    explicit KnownResult(DiagnosticResult result)
        : m_result(std::move(result))
    {
    }
    QCoro::Task<DiagnosticResult> run() override { co_return m_result; }

private:
    DiagnosticResult m_result;
};

Diagnostics::Checks checksAfter(DiagnosticResult platform)
{
    Diagnostics::Checks checks;
    checks.push_back(std::make_unique<KnownResult>(std::move(platform)));
    checks.push_back(std::make_unique<SqliteCheck>());
    checks.push_back(KeychainCheck::forThisProcess());
    checks.push_back(std::make_unique<BrowserEngineCheck>());
    checks.push_back(FoldersCheck::forThisProcess());
    checks.push_back(std::make_unique<TlsCheck>());
    checks.push_back(std::make_unique<BackofficeCheck>(AppConfig::backendUrl(), sharedNetworkAccessManager().get()));
    checks.push_back(std::make_unique<ClipboardCheck>(QGuiApplication::platformName(), preparedClipboardMode()));
    return checks;
}

// Runs the checks, keeps their results in `results`, then ends the event loop.
QCoro::Task<> collectThenQuit(Diagnostics::Checks checks, QList<DiagnosticResult>* results)
{
    *results = co_await Diagnostics::run(std::move(checks));
    // Queued: the checks may all have finished before the event loop started.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
}

} // namespace

bool Diagnostics::requested(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], kOption) == 0) {
            return true;
        }
    }
    return false;
}

int Diagnostics::runCommandLine(int& argc, char** argv, const ApplicationFactory& createApplication)
{
    // Creating the application without a usable display would end the process: decide first, and
    // check the other parts offscreen when there is none.
    const DiagnosticResult platform = PlatformCheck::forThisProcess()->evaluate();
    if (platform.status == DiagnosticResult::Status::failed) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The report is what this prints: the browser engine's description of its graphics context
    // (a dozen lines as it starts) stays out of it unless QT_LOGGING_RULES asks for it.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    WebEngineProcess::prepare();
    const std::unique_ptr<QCoreApplication> app = createApplication(argc, argv);
    AppConfig::initialize(QCoreApplication::arguments());

    QList<DiagnosticResult> results;
    startDetached(collectThenQuit(checksAfter(platform), &results));
    QCoreApplication::exec();
    std::fputs(format(results).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return exitCode(results);
}

Diagnostics::Checks Diagnostics::standardChecks()
{
    return checksAfter(PlatformCheck::forThisProcess()->evaluate());
}

QCoro::Task<QList<DiagnosticResult>> Diagnostics::run(Checks checks)
{
    QList<DiagnosticResult> results;
    for (const std::unique_ptr<DiagnosticCheck>& check : checks) {
        results.append(co_await check->run());
    }
    co_return results;
}

QString Diagnostics::format(const QList<DiagnosticResult>& results)
{
    QString text
        = QStringLiteral("Quiverly %1 on %2 (%3)\n")
              .arg(AppConfig::versionText(), QSysInfo::prettyProductName(), QSysInfo::currentCpuArchitecture());
    for (const DiagnosticResult& line : results) {
        QString state;
        switch (line.status) {
        case DiagnosticResult::Status::ok:
            state = line.detail.isEmpty() ? QStringLiteral("ok") : QStringLiteral("ok (%1)").arg(line.detail);
            break;
        case DiagnosticResult::Status::warning:
            state = QStringLiteral("warning: ") + line.detail;
            break;
        case DiagnosticResult::Status::failed:
            state = QStringLiteral("FAILED: ") + line.detail;
            break;
        }
        text += line.part + QStringLiteral(": ") + state + QLatin1Char('\n');
    }
    return text;
}

int Diagnostics::exitCode(const QList<DiagnosticResult>& results)
{
    for (const DiagnosticResult& line : results) {
        if (line.status == DiagnosticResult::Status::failed) {
            return 1;
        }
    }
    return 0;
}

QCoro::Task<QString> Diagnostics::report()
{
    co_return format(co_await run(standardChecks()));
}

} // namespace quiverly
