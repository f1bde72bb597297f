/*
 * Turns the process arguments into a CommandLine. fromArgv converts the raw argv strings, and
 * parse reads the known options with QCommandLineParser while tolerating any it does not know.
 */
#include "base/command_line.h"

#include <QCommandLineParser>

namespace quiverly
{

CommandLine CommandLine::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    // "-abc" is one unknown long option, not the short options a, b and c.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption backend(QStringLiteral("backend"), QString(), QStringLiteral("URL"));
    const QCommandLineOption portal(QStringLiteral("portal"), QString(), QStringLiteral("URL"));
    const QCommandLineOption shopifyOrigin(QStringLiteral("shopify-origin"), QString(), QStringLiteral("URL"));
    const QCommandLineOption diagnose(QStringLiteral("diagnose"));
    parser.addOptions({help, version, backend, portal, shopifyOrigin, diagnose});
    // Unknown options (the toolkit's) and a missing value are not the application's business: what
    // could be read is used.
    parser.parse(arguments.isEmpty() ? QStringList{QStringLiteral("quiverly")} : arguments);

    CommandLine result;
    result.help = parser.isSet(help);
    result.version = parser.isSet(version);
    result.diagnose = parser.isSet(diagnose);
    const auto valueOf = [&parser](const QCommandLineOption& option) -> std::optional<QString> {
        const QString value = parser.value(option);
        // An option given with an empty value, such as --backend "", counts as absent.
        return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    };
    result.backend = valueOf(backend);
    result.portal = valueOf(portal);
    result.shopifyOrigin = valueOf(shopifyOrigin);
    result.positional = parser.positionalArguments();
    return result;
}

QStringList CommandLine::fromArgv(int argc, char* argv[])
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i) {
        // Arguments are decoded with the local 8-bit encoding, as the system passes them.
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

} // namespace quiverly
