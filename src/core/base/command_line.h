#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quiverly
{

// The application's command line, read with QCommandLineParser. Options the application does not
// know (the toolkit's own, such as -platform) are left alone, as are arguments after them.
struct CommandLine {
    bool help = false;
    bool version = false;
    bool diagnose = false;
    std::optional<QString> backend;
    std::optional<QString> portal;
    std::optional<QString> shopifyOrigin;
    // Everything that is not an option, such as a quiverly:// sign-in callback address.
    QStringList positional;

    // `arguments` starts with the program's name, as QCoreApplication::arguments() does.
    static CommandLine parse(const QStringList& arguments);
    // The process's arguments, before any application object exists.
    static QStringList fromArgv(int argc, char* argv[]);
};

} // namespace quiverly
