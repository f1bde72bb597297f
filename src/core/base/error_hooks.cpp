/*
 * Routes failures to one reporter function held in a function-local static. report() sends only
 * when usage consent was given. reportZoneError and reportInterfaceError send whenever a reporter
 * is set. installToolkitMessageHook puts a handler in front of the toolkit's messages: it first
 * passes each message to the previous handler, then forwards critical and fatal ones as interface
 * errors.
 */
#include "base/error_hooks.h"

#include "base/app_exception.h"
#include "base/log.h"

#include <QtGlobal>

namespace quiverly
{

namespace
{

ErrorHooks::Reporter& reporterRef()
{
    // Constructed on first use, so setReporter works even before other static objects are
    // initialised.
    static ErrorHooks::Reporter reporter;
    return reporter;
}

QtMessageHandler g_previousHandler = nullptr;
// The guard is per thread, so it stops recursion only on the thread that is already inside the
// hook.
thread_local bool g_inHook = false;

void toolkitMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_previousHandler) {
        g_previousHandler(type, context, message);
    } else {
        qt_message_output(type, context, message);
    }
    if ((type == QtCriticalMsg || type == QtFatalMsg) && !g_inHook) {
        // A reporter that itself logs a critical message must not recurse.
        g_inHook = true;
        QString where;
        // Example: category "quiverly.net" and function "send" give "quiverly.net send"; the
        // "default" category is left out.
        if (context.category && qstrcmp(context.category, "default") != 0) {
            where = QString::fromUtf8(context.category);
        }
        if (context.function) {
            where += (where.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromUtf8(context.function);
        }
        ErrorHooks::reportInterfaceError(where, message);
        g_inHook = false;
    }
}

bool& usageConsentRef()
{
    static bool consent = false;
    return consent;
}

} // namespace

void ErrorHooks::setReporter(Reporter reporter)
{
    reporterRef() = std::move(reporter);
}

void ErrorHooks::setUsageConsent(bool consent)
{
    usageConsentRef() = consent;
}

void ErrorHooks::report(const QString& context, const QString& message, const QString& severity)
{
    try {
        // Consent is checked only here; the uncaught and interface error paths report regardless.
        if (!usageConsentRef()) {
            return;
        }
        if (auto& reporter = reporterRef()) {
            reporter(context, message, severity, {});
        }
    } catch (...) {
        // A report must never break its caller.
    }
}

bool ErrorHooks::hasReporter()
{
    return static_cast<bool>(reporterRef());
}

void ErrorHooks::reportZoneError(const QString& error, const QString& stackTrace)
{
    try {
        qCDebug(lcTelemetry).noquote() << QStringLiteral("Uncaught error: ") + error;
        if (auto& reporter = reporterRef()) {
            reporter(QStringLiteral("Uncaught async error"), error, QStringLiteral("error"), stackTrace);
        }
    } catch (...) {
        // An error hook never fails.
    }
}

void ErrorHooks::reportUncaught(const std::exception_ptr& error)
{
    // No stack trace is available from an exception_ptr, so none is passed.
    reportZoneError(describeException(error));
}

void ErrorHooks::reportInterfaceError(const QString& context, const QString& message, const QString& stackTrace)
{
    try {
        if (auto& reporter = reporterRef()) {
            reporter(context, message, QStringLiteral("critical"), stackTrace);
        }
    } catch (...) {
        // An error hook never fails.
    }
}

void ErrorHooks::installToolkitMessageHook()
{
    QtMessageHandler previous = qInstallMessageHandler(toolkitMessageHandler);
    // Without this check, installing twice would record this handler as its own predecessor, and
    // each message would call itself without end.
    if (previous != toolkitMessageHandler) {
        g_previousHandler = previous;
    }
}

} // namespace quiverly
