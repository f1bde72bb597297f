#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace quiverly
{

// One line of the self-diagnosis: a part the application uses and what was found.
struct DiagnosticResult {
    enum class Status {
        ok,
        // Usable with less than it should have, or nothing this machine can fix (the back-office
        // server being down, a keyring still locked).
        warning,
        // A part the application needs is missing or broken: `quiverly --diagnose` fails.
        failed,
    };
    QString part;
    Status status = Status::ok;
    // What was found, or what is wrong and what to install or set.
    QString detail;
};

// The check of one part of the machine. Checks never throw: every failure is a result.
class DiagnosticCheck
{
public:
    virtual ~DiagnosticCheck() = default;
    virtual QCoro::Task<DiagnosticResult> run() = 0;
};

// `quiverly --diagnose`: what this machine provides for the application, one line per part
// (platform plugin and display, SQLite driver, keychain, browser engine module, preferences and
// data folders, TLS, back-office, clipboard), each "ok" or what is wrong and what to install or
// set. Support asks for it first; a ticket created from the application can carry it.
class Diagnostics final
{
public:
    using Checks = std::vector<std::unique_ptr<DiagnosticCheck>>;

    static constexpr const char* kOption = "--diagnose";

    // Whether the command line asks for the diagnosis.
    static bool requested(int argc, char** argv);
    // The diagnosis as the whole program: has the application object created by `createApplication`
    // (offscreen when there is no usable display), prints the report on standard output and gives
    // the exit code.
    using ApplicationFactory = std::function<std::unique_ptr<QCoreApplication>(int& argc, char** argv)>;
    static int runCommandLine(int& argc, char** argv, const ApplicationFactory& createApplication);

    // The checks of this machine, for the running application.
    static Checks standardChecks();
    // Runs `checks` one after the other.
    static QCoro::Task<QList<DiagnosticResult>> run(Checks checks);
    // The report: a heading with the version, then one line per part.
    static QString format(const QList<DiagnosticResult>& results);
    // 1 when a needed part failed, 0 otherwise.
    static int exitCode(const QList<DiagnosticResult>& results);
    // The standard checks' report (attached to a support ticket when the user agrees).
    static QCoro::Task<QString> report();
};

} // namespace quiverly
