// quiverly-sandbox: local back-office and outside servers for development, demos and tests.
#include "backoffice_api.h"
#include "odoo_routes.h"
#include "sandbox_server.h"
#include "shopify_routes.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// A socket pair that turns a signal into an event-loop wake-up: the handler writes one byte to end
// 0 and the notifier reads it from end 1. Both stay -1 when socketpair fails.
int g_signalFds[2] = {-1, -1};

// Runs in signal context, so it only calls write(), which is async-signal-safe. Quitting the
// application waits for the event loop. The write's result is ignored because a handler has no
// useful way to report a failure.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalFds[0], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so that the database is closed cleanly.
void installQuitOnSignals(QCoreApplication& app)
{
    // On failure no handlers are installed, so SIGINT and SIGTERM keep their default action and
    // end the process without leaving the event loop.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0) {
        return;
    }
    // Parented to the application, so the notifier is deleted with it.
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        // Reads the byte back so the socket is not left readable, which would wake the notifier
        // again.
        [[maybe_unused]] const auto got = ::read(g_signalFds[1], &byte, 1);
        app.quit();
    });
    // The handlers are installed only after the notifier is connected, so a signal is never
    // written to a socket that nobody watches.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls that the signal interrupts, instead of letting them fail
    // with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quiverly-sandbox"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local back-office and outside servers for Quiverly."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."),
        QStringLiteral("port"), QString::number(quiverly::sandbox::SandboxServer::kDefaultPort));
    QCommandLineOption dataOption(QStringLiteral("data"),
        QStringLiteral("Directory of the SQLite data (default: a temporary directory)."), QStringLiteral("dir"));
    QCommandLineOption seedOption(QStringLiteral("seed"),
        QStringLiteral("Print the demo accounts (the administrator has a few support tickets) and exit."));
    QCommandLineOption lifetimeOption(QStringLiteral("token-lifetime"),
        QStringLiteral("Lifetime of access tokens in seconds (default %1).")
            .arg(quiverly::sandbox::Backoffice::kDefaultAccessTokenLifetimeSeconds),
        QStringLiteral("seconds"));
    QCommandLineOption crmOption(QStringLiteral("crm"),
        QStringLiteral("CRM of the demo company: none, odoo or shopify (default odoo)."), QStringLiteral("kind"),
        QStringLiteral("odoo"));
    QCommandLineOption shopifyThrottleOption(QStringLiteral("shopify-throttle"),
        QStringLiteral("The first N calls to the Shopify Admin API answer 429 (rate limited)."),
        QStringLiteral("count"));
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.addOption(seedOption);
    parser.addOption(lifetimeOption);
    parser.addOption(crmOption);
    parser.addOption(shopifyThrottleOption);
    // process() answers --help and rejects unknown options itself, ending the program before any
    // of the checks below.
    parser.process(app);

    // --seed only prints fixtures and returns 0 before the port is parsed or any server starts, so
    // it works even with an invalid --port.
    if (parser.isSet(seedOption)) {
        QTextStream out(stdout);
        out << "Demo accounts of the sandbox back-office (development fixtures):" << Qt::endl;
        for (const auto& account : quiverly::sandbox::Backoffice::demoAccounts()) {
            out << "  " << account.email << "  password: " << account.password << "  (" << account.description << ")"
                << Qt::endl;
        }
        out << "Provider sign-in (google, microsoft) asks in the browser which e-mail to vouch for." << Qt::endl;
        const auto odoo = quiverly::sandbox::OdooEmulator::demoUser();
        out << "Odoo (under /odoo, database " << quiverly::sandbox::OdooEmulator::kDatabase.toString()
            << "):" << Qt::endl;
        out << "  " << odoo.login << "  password: " << odoo.password << "  API key: " << odoo.apiKey << Qt::endl;
        using quiverly::sandbox::ShopifyEmulator;
        out << "Shopify (under /shopify, shop " << ShopifyEmulator::kShopDomain.toString() << ", Admin API "
            << ShopifyEmulator::kApiVersion.toString() << "):" << Qt::endl;
        out << "  access token: " << ShopifyEmulator::developmentAccessToken() << Qt::endl;
        out << "  app client id: " << ShopifyEmulator::kClientId.toString()
            << "  client secret: " << ShopifyEmulator::configuredClientSecret()
            << "  (QUIVERLY_SANDBOX_SHOPIFY_CLIENT_SECRET)" << Qt::endl;
        return 0;
    }

    bool ok = false;
    // toUInt fails on signs and non-digits. The range check is still needed because the cast to
    // quint16 would wrap, e.g. 70000 would become 4464.
    const uint port = parser.value(portOption).toUInt(&ok);
    QTextStream err(stderr);
    if (!ok || port > 65535) {
        err << "invalid port: " << parser.value(portOption) << Qt::endl;
        // Exit code 2 marks bad command-line input; 1 is kept for a server that cannot start.
        return 2;
    }

    quiverly::sandbox::SandboxServer server;
    // An unset --data gives an empty string, which per the option's help means a temporary
    // directory.
    if (!server.start(static_cast<quint16>(port), parser.value(dataOption))) {
        err << "quiverly-sandbox: " << server.errorString() << Qt::endl;
        return 1;
    }
    auto* backoffice = quiverly::sandbox::Backoffice::of(server);
    bool crmOk = false;
    // The parsed mode is applied before crmOk is checked; an invalid value still ends the program
    // with 2.
    backoffice->setCrmMode(quiverly::sandbox::Backoffice::crmModeFromString(parser.value(crmOption), &crmOk));
    if (!crmOk) {
        err << "invalid --crm: " << parser.value(crmOption) << Qt::endl;
        return 2;
    }
    // Only a positive integer is accepted; otherwise the back-office keeps its default lifetime.
    if (parser.isSet(lifetimeOption)) {
        const int seconds = parser.value(lifetimeOption).toInt(&ok);
        if (!ok || seconds <= 0) {
            err << "invalid --token-lifetime: " << parser.value(lifetimeOption) << Qt::endl;
            return 2;
        }
        backoffice->setAccessTokenLifetimeSeconds(seconds);
    }
    if (parser.isSet(shopifyThrottleOption)) {
        const int count = parser.value(shopifyThrottleOption).toInt(&ok);
        // 0 is accepted and leaves throttling off, since throttleNextCalls(0) ends it.
        if (!ok || count < 0) {
            err << "invalid --shopify-throttle: " << parser.value(shopifyThrottleOption) << Qt::endl;
            return 2;
        }
        server.shopify()->throttleNextCalls(count);
    }
    QTextStream out(stdout);
    out << "listening on " << server.baseUrl() << Qt::endl;

    // Installed just before exec(), so a signal quits the loop that exec() runs, and the server's
    // destructor closes the database on return.
    installQuitOnSignals(app);
    return app.exec();
}
