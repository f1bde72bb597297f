#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace quiverly
{

// The two global error hooks of the process. Each logs, then hands the error to the error reporter
// when one is installed (the error reporting service installs itself once it is registered).
// Neither ever throws.
class ErrorHooks final
{
public:
    ErrorHooks() = delete;

    // context (may be empty), message, severity, stack trace (may be empty)
    using Reporter = std::function<void(const QString&, const QString&, const QString&, const QString&)>;

    static void setReporter(Reporter reporter);
    static bool hasReporter();
    // Hands one report about how the application is used (an extraction's outcome, say) to the
    // installed reporter: only with the user's analytics consent, whatever the severity. Never throws.
    static void report(const QString& context, const QString& message, const QString& severity);
    // Whether the user agreed to analytics; reports of use are dropped without it (the default).
    static void setUsageConsent(bool consent);

    // An exception that escaped a detached task or an event handler: logs
    // "[ErrorReporting] Uncaught error: <error>" and reports it as "Uncaught async error", severity "error".
    static void reportZoneError(const QString& error, const QString& stackTrace = {});
    static void reportUncaught(const std::exception_ptr& error);

    // A critical or fatal message of the toolkit: reported with severity "critical".
    static void reportInterfaceError(const QString& context, const QString& message, const QString& stackTrace = {});

    // Installs a Qt message handler that prints every message in the toolkit's standard form and
    // hands critical and fatal ones to reportInterfaceError.
    static void installToolkitMessageHook();
};

} // namespace quiverly
