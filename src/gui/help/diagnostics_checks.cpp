/*
 * Implements each self-diagnosis check, one class per part of the machine, each building a
 * DiagnosticResult with the part's name, a status and a detail telling what to install or set. The
 * platform check also works synchronously through evaluate, since runCommandLine must decide about
 * the display before any application object exists. The keychain and TLS checks take a Probe that
 * fills a plain state struct, so their decisions depend only on that struct and not on the live
 * system. The browser engine check serves a page built by script from a loopback TCP server and
 * has the engine module's extractor read it back. On systems other than a Linux desktop, the
 * platform and keychain checks report ok without probing.
 */
#include "gui/help/diagnostics_p.h"

#include "base/app_config.h"
#include "base/app_exception.h"
#include "base/platform_info.h"
#include "clipboard/qt_system_clipboard.h"
#include "extraction/extracted_product.h"
#include "webview/web_engine_module.h"
#include "webview/web_engine_module_extractor.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QLocalSocket>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPluginLoader>
#include <QPointer>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

namespace quiverly
{

namespace
{

using Status = DiagnosticResult::Status;

// Each D-Bus question may take this long before the keychain counts as not answering.
constexpr int kBusCallLimitMs = 3000;
// The most of the back-office's version answer that is read.
constexpr qint64 kMaxVersionAnswerBytes = 64 * 1024;
// The X server of display N listens on this TCP port plus N.
constexpr int kX11TcpPortBase = 6000;

// Shorthand so that every check's return reads as part, status and detail.
DiagnosticResult result(const QString& part, Status status, const QString& detail)
{
    return DiagnosticResult{part, status, detail};
}

// Decided when the program is built: true on Unix other than macOS, the only case where the
// display and the Secret Service are probed.
bool isLinuxDesktop()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return true;
#else
    return false;
#endif
}

// --- the browser engine's test page ---------------------------------------------------------

// A page whose product exists only once its script has run, as on the retailers that need the
// browser engine.
const char* const kBuiltInPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Loading</title></head>
<body><div id="app"></div>
<script>
  setTimeout(function () {
    var words = ['Quiverly', 'diagnosis', 'page'];
    document.getElementById('app').innerHTML =
      '<h1 class="product-title">' + words.join(' ') + '</h1><span class="price">EUR&nbsp;' + (1).toFixed(2) + '</span>';
  }, 10);
</script>
</body></html>
)";

// Serves the built-in page at "/" on the loopback interface, one answer per connection.
class BuiltInPageServer final : public QObject
{
public:
    // Port 0 lets the system pick a free port, and listening only on loopback keeps the page
    // unreachable from outside the machine.
    bool start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, &BuiltInPageServer::accept);
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    QString errorString() const { return m_server.errorString(); }

private:
    // Drains every pending connection, since one newConnection signal can stand for several; both
    // handlers use the socket as their context, so they go away with it.
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { answer(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Runs on every readyRead and answers at most once per connection, and only once the whole
    // request line has arrived.
    static void answer(QTcpSocket* socket)
    {
        // The dynamic property marks a socket already answered, so the readyRead signals that
        // bring the rest of the headers write nothing a second time.
        if (socket->property("answered").toBool() || !socket->canReadLine()) {
            return;
        }
        socket->setProperty("answered", true);
        // Only the request line decides: "GET / HTTP/1.1" gets the page, and any other path or
        // method, such as a favicon request, gets a 404.
        const bool page = socket->readLine().startsWith("GET / ");
        // The headers change nothing in the answer, so whatever has arrived of them is discarded.
        socket->readAll();
        const QByteArray body = page ? QByteArray(kBuiltInPage) : QByteArray("not found");
        // Content-Length is the body's byte count, and Connection: close tells the client that the
        // socket ends after this one answer.
        socket->write((page ? QByteArray("HTTP/1.1 200 OK\r\n") : QByteArray("HTTP/1.1 404 Not Found\r\n"))
            + "Content-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n\r\n" + body);
        // Closes once the buffered answer has been written; the disconnected signal then deletes
        // the socket.
        socket->disconnectFromHost();
    }

    // Held by value, so the listening socket closes when the BuiltInPageServer is destroyed.
    QTcpServer m_server;
};

// The built-in page needs its script run, like a retailer listed as such.
std::optional<SiteSelectors> builtInPageSite(const QString&)
{
    // Only requiresJavaScript is set, for whatever address is asked, so the served page is treated
    // as one whose product exists only after its script has run; every other selector stays at its
    // default.
    SiteSelectors site;
    site.requiresJavaScript = true;
    return site;
}

// --- D-Bus ----------------------------------------------------------------------------------

std::optional<QVariant> busCall(QDBusConnection& bus, const QDBusMessage& message)
{
    // Blocks the calling thread for up to kBusCallLimitMs; an error reply, a timeout or a reply
    // without arguments all give nullopt, so callers treat a silent service like a missing one.
    const QDBusMessage reply = bus.call(message, QDBus::Block, kBusCallLimitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // Only the first argument is kept, since every method called through here answers with a
    // single value.
    return reply.arguments().constFirst();
}

std::optional<QVariant> busQuestion(QDBusConnection& bus, const QString& method, const QString& name)
{
    // Addressed to the bus daemon itself, which answers NameHasOwner and ListActivatableNames.
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
    // ListActivatableNames takes no argument, so an empty name sends the call without one.
    if (!name.isEmpty()) {
        message << name;
    }
    return busCall(bus, message);
}

} // namespace

// --- platform -------------------------------------------------------------------------------

PlatformCheck::PlatformCheck(QProcessEnvironment environment, QString pluginsDirectory)
    : m_environment(environment) // QProcessEnvironment has no move constructor in Qt 6.4 (shared data)
    , m_pluginsDirectory(std::move(pluginsDirectory))
{
}

// Reads the real environment and Qt's plugin folder; the constructor accepts any environment and
// folder, which keeps evaluate independent of the running process.
std::unique_ptr<PlatformCheck> PlatformCheck::forThisProcess()
{
    return std::make_unique<PlatformCheck>(
        QProcessEnvironment::systemEnvironment(), QLibraryInfo::path(QLibraryInfo::PluginsPath));
}

// Wraps the synchronous evaluate, which runCommandLine calls before the application object exists.
QCoro::Task<DiagnosticResult> PlatformCheck::run()
{
    co_return evaluate();
}

QString PlatformCheck::platformName() const
{
    const QString requested = m_environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    // An explicit QT_QPA_PLATFORM wins and only its first choice, stripped of options, is checked:
    // "wayland;xcb" gives wayland, "offscreen:size=800x600" gives offscreen.
    if (!requested.trimmed().isEmpty()) {
        // "wayland;xcb" lists choices; "offscreen:size=..." carries options.
        return requested.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
    }
    // Without that variable, a session counts as Wayland only when WAYLAND_DISPLAY is set as well;
    // every other case, a Wayland session without that variable included, falls back to xcb.
    if (m_environment.value(QStringLiteral("XDG_SESSION_TYPE")) == u"wayland"
        && !m_environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()) {
        return QStringLiteral("wayland");
    }
    return QStringLiteral("xcb");
}

QString PlatformCheck::pluginFile(const QString& platform) const
{
    // The default pattern: xcb gives libqxcb.so and offscreen gives libqoffscreen.so, looked for
    // in the platforms subfolder of the plugins folder.
    QString file = QStringLiteral("libq") + platform + QStringLiteral(".so");
    if (platform == u"wayland") {
        // Plain wayland maps to the generic Wayland plugin, while a named variant such as
        // wayland-egl keeps the libq<name>.so pattern.
        file = QStringLiteral("libqwayland-generic.so");
    } else if (platform.startsWith(u"wayland-")) {
        file = QStringLiteral("libq") + platform + QStringLiteral(".so");
    }
    return QDir(m_pluginsDirectory).filePath(QStringLiteral("platforms/") + file);
}

std::optional<QString> PlatformCheck::displayProblem(const QString& platform) const
{
    // Only tests whether a connection opens within kConnectLimit; nothing is sent over it.
    if (platform.startsWith(u"wayland")) {
        // An unset WAYLAND_DISPLAY means wayland-0, and a relative name lives in XDG_RUNTIME_DIR:
        // wayland-0 with /run/user/1000 gives /run/user/1000/wayland-0.
        QString name = m_environment.value(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"));
        if (!QDir::isAbsolutePath(name)) {
            const QString runtime = m_environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
            if (runtime.isEmpty()) {
                return QStringLiteral("XDG_RUNTIME_DIR is not set, so the Wayland display cannot be found: start "
                                      "Quiverly from the desktop session");
            }
            name = QDir(runtime).filePath(name);
        }
        QLocalSocket socket;
        socket.connectToServer(name);
        if (!socket.waitForConnected(int(kConnectLimit.count()))) {
            return QStringLiteral("cannot connect to the Wayland display %1 (%2)").arg(name, socket.errorString());
        }
        return std::nullopt;
    }
    const QString display = m_environment.value(QStringLiteral("DISPLAY"));
    if (display.isEmpty()) {
        return QStringLiteral("no display: DISPLAY is not set; start Quiverly from a desktop session or set DISPLAY");
    }
    // DISPLAY has the form host:number.screen: ":1.0" gives an empty host and number 1, and
    // "server:2" gives host server and number 2.
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    bool numeric = false;
    const int number = display.mid(colon + 1).section(QLatin1Char('.'), 0, 0).toInt(&numeric);
    // With no colon, mid(0) parses the whole string, so "5" would still count as numeric; that is
    // why the colon is tested here as well.
    if (colon < 0 || !numeric) {
        return QStringLiteral("DISPLAY=\"%1\" is not a display name such as :0").arg(display);
    }
    const QString host = display.left(colon);
    // An empty host, "unix" or a socket path means the local socket: ":0" connects to
    // /tmp/.X11-unix/X0.
    if (host.isEmpty() || host == u"unix" || host.startsWith(QLatin1Char('/'))) {
        QLocalSocket socket;
        socket.connectToServer(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
        if (!socket.waitForConnected(int(kConnectLimit.count()))) {
            return QStringLiteral("cannot connect to display %1 (%2): is the X server running?")
                .arg(display, socket.errorString());
        }
        return std::nullopt;
    }
    QTcpSocket socket;
    // A remote host is reached over TCP: display 2 on host server gives port 6002.
    socket.connectToHost(host, quint16(kX11TcpPortBase + number));
    if (!socket.waitForConnected(int(kConnectLimit.count()))) {
        return QStringLiteral("cannot connect to display %1 (%2)").arg(display, socket.errorString());
    }
    return std::nullopt;
}

DiagnosticResult PlatformCheck::evaluate() const
{
    const QString part = QStringLiteral("Platform plugin and display");
    const QString platform = platformName();
    // Elsewhere the name is reported as it is, with nothing probed.
    if (!isLinuxDesktop()) {
        return result(part, Status::ok, platform);
    }
    const QString file = pluginFile(platform);
    // The steps run in order (file present, plugin loads, not a test platform, display reachable),
    // and the first problem found becomes the result.
    if (!QFileInfo::exists(file)) {
        // Any wayland variant points to qt6-wayland; every other platform points to libqt6gui6.
        const QString package
            = platform.startsWith(u"wayland") ? QStringLiteral("qt6-wayland") : QStringLiteral("libqt6gui6");
        return result(part, Status::failed,
            QStringLiteral("the %1 platform plugin is missing (%2): install %3").arg(platform, file, package));
    }
    // Loading also catches shared libraries the plugin needs but cannot find, which an existing
    // file does not rule out.
    QPluginLoader loader(file);
    if (!loader.load()) {
        return result(part, Status::failed,
            QStringLiteral("the %1 platform plugin does not load: %2; install the libraries it names")
                .arg(platform, loader.errorString()));
    }
    // Test platforms show no window and need no display, so they warn without probing one.
    if (platform == u"offscreen" || platform == u"minimal") {
        return result(part, Status::warning,
            QStringLiteral("%1: no window is shown (QT_QPA_PLATFORM is for tests; unset it on a desktop)")
                .arg(platform));
    }
    if (const std::optional<QString> problem = displayProblem(platform)) {
        return result(part, Status::failed, *problem);
    }
    // The detail names the display just probed, using the same wayland-0 default for Wayland and
    // DISPLAY otherwise.
    const QString display = platform.startsWith(u"wayland")
        ? m_environment.value(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-0"))
        : m_environment.value(QStringLiteral("DISPLAY"));
    return result(part, Status::ok, QStringLiteral("%1, display %2").arg(platform, display));
}

// --- SQLite ---------------------------------------------------------------------------------

SqliteCheck::SqliteCheck(QString driver)
    : m_driver(std::move(driver))
{
}

QCoro::Task<DiagnosticResult> SqliteCheck::run()
{
    const QString part = QStringLiteral("SQLite driver (drafts)");
    // A driver name that QSqlDatabase does not know means its plugin is not installed, so nothing
    // is opened.
    if (!QSqlDatabase::isDriverAvailable(m_driver)) {
        co_return result(part, Status::failed,
            QStringLiteral("Qt's SQLite driver (%1) is missing: install libqt6sql6-sqlite").arg(m_driver));
    }
    // A named connection leaves the application's default connection untouched.
    const QString connection = QStringLiteral("quiverly-diagnosis");
    QString problem;
    QString version;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_driver, connection);
        // An in-memory database writes no file, so the check leaves nothing behind.
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (!db.open()) {
            problem = QStringLiteral("the driver does not open a database: ") + db.lastError().text();
        } else {
            QSqlQuery query(db);
            // The query proves the driver actually talks to SQLite, and sqlite_version supplies
            // the library's version for the detail.
            if (query.exec(QStringLiteral("select sqlite_version()")) && query.next()) {
                version = query.value(0).toString();
            } else {
                problem = QStringLiteral("the database does not answer: ") + query.lastError().text();
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!problem.isEmpty()) {
        co_return result(part, Status::failed, problem + QStringLiteral("; reinstall libqt6sql6-sqlite"));
    }
    co_return result(part, Status::ok, QStringLiteral("%1, SQLite %2").arg(m_driver, version));
}

// --- keychain -------------------------------------------------------------------------------

KeychainCheck::KeychainCheck(Probe probe, bool memoryMode)
    : m_probe(std::move(probe))
    , m_memoryMode(memoryMode)
{
}

// Memory mode is on only when QUIVERLY_KEYCHAIN is exactly "memory"; any other value keeps the
// real probe.
std::unique_ptr<KeychainCheck> KeychainCheck::forThisProcess()
{
    return std::make_unique<KeychainCheck>(
        probeSecretService, qEnvironmentVariable("QUIVERLY_KEYCHAIN") == QLatin1String("memory"));
}

// Questions the session bus step by step and returns at the first missing piece, leaving the later
// fields of SecretServiceState at their defaults.
SecretServiceState KeychainCheck::probeSecretService()
{
    SecretServiceState state;
    QDBusConnection bus = QDBusConnection::sessionBus();
    state.sessionBus = bus.isConnected();
    if (!state.sessionBus) {
        return state;
    }
    const QString service = QStringLiteral("org.freedesktop.secrets");
    // A question that gets no answer counts as not running.
    state.running = busQuestion(bus, QStringLiteral("NameHasOwner"), service).value_or(false).toBool();
    if (!state.running) {
        // Asked only when nothing owns the name: an activatable service is started by the bus on
        // first use.
        const auto names = busQuestion(bus, QStringLiteral("ListActivatableNames"), QString());
        state.activatable = names && names->toStringList().contains(service);
        return state;
    }
    QDBusMessage alias = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    // ReadAlias "default" gives the default collection's object path; a path of "/" means there is
    // no default collection, and defaultCollectionLocked then stays empty.
    const auto path = busCall(bus, alias);
    if (!path || !path->canConvert<QDBusObjectPath>() || path->value<QDBusObjectPath>().path() == u"/") {
        return state;
    }
    QDBusMessage locked = QDBusMessage::createMethodCall(service, path->value<QDBusObjectPath>().path(),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    // Properties.Get wraps its value in a D-Bus variant, hence the unwrapping; a Get that gets no
    // answer also leaves the field empty.
    if (const auto value = busCall(bus, locked)) {
        state.defaultCollectionLocked = value->value<QDBusVariant>().variant().toBool();
    }
    return state;
}

QCoro::Task<DiagnosticResult> KeychainCheck::run()
{
    const QString part = QStringLiteral("Keychain");
    // Reported first on every system, since in memory mode credentials are kept in memory whatever
    // the system offers.
    if (m_memoryMode) {
        co_return result(part, Status::warning,
            QStringLiteral("memory mode (QUIVERLY_KEYCHAIN=memory): credentials are lost when Quiverly quits; "
                           "unset it to use the system keychain"));
    }
    if (!isLinuxDesktop()) {
        co_return result(part, Status::ok, QStringLiteral("the system keychain"));
    }
    // Decision order: no bus fails, no service fails, activatable only is ok, running with no
    // known default keyring or with a locked one warns, and running and unlocked is ok.
    const SecretServiceState state = m_probe();
    if (!state.sessionBus) {
        co_return result(part, Status::failed,
            QStringLiteral("no D-Bus session bus, so no Secret Service: start Quiverly from a desktop session "
                           "(install dbus-user-session)"));
    }
    if (!state.running && !state.activatable) {
        co_return result(part, Status::failed,
            QStringLiteral("no Secret Service on the session bus: install gnome-keyring (or turn on KeePassXC's "
                           "Secret Service integration); QUIVERLY_KEYCHAIN=memory only on development machines"));
    }
    if (!state.running) {
        co_return result(part, Status::ok, QStringLiteral("Secret Service, started by the session bus when needed"));
    }
    // Empty when there is no default collection or its Locked property could not be read.
    if (!state.defaultCollectionLocked) {
        co_return result(part, Status::warning,
            QStringLiteral("Secret Service running without a default keyring: it asks for a password to create "
                           "one when Quiverly first stores a credential"));
    }
    if (*state.defaultCollectionLocked) {
        co_return result(part, Status::warning,
            QStringLiteral("Secret Service running, default keyring locked: it asks for its password when "
                           "Quiverly first needs a credential"));
    }
    co_return result(part, Status::ok, QStringLiteral("Secret Service running, default keyring unlocked"));
}

// --- browser engine -------------------------------------------------------------------------

BrowserEngineCheck::BrowserEngineCheck(QStringList modulePaths)
    : m_modulePaths(std::move(modulePaths))
{
}

// The name the extractor must read from the built-in page; it matches the three words the page's
// script joins.
QString BrowserEngineCheck::builtInProductName()
{
    return QStringLiteral("Quiverly diagnosis page");
}

QCoro::Task<DiagnosticResult> BrowserEngineCheck::run()
{
    const QString part = QStringLiteral("Browser engine module");
    // Without its helper process the engine ends the whole program on start: looked for first,
    // where the engine looks for it.
    const QString helperOverride = qEnvironmentVariable("QTWEBENGINEPROCESS_PATH");
    // QTWEBENGINEPROCESS_PATH, when set, replaces both default places: Qt's library executables
    // folder and the application's own folder.
    const QStringList helpers = helperOverride.isEmpty()
        ? QStringList{QDir(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath))
                          .filePath(QStringLiteral("QtWebEngineProcess")),
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("QtWebEngineProcess"))}
        : QStringList{helperOverride};
    // Passes when any one candidate is executable; on failure the detail lists every path tried.
    if (std::none_of(
            helpers.begin(), helpers.end(), [](const QString& path) { return QFileInfo(path).isExecutable(); })) {
        co_return result(part, Status::failed,
            QStringLiteral("the browser engine's helper process is missing (%1): install libqt6webenginecore6-bin")
                .arg(helpers.join(QStringLiteral(", "))));
    }
    // builtInPageSite answers for every address, so the served page is always treated as needing
    // its script run.
    WebEngineModuleExtractor extractor({}, builtInPageSite, m_modulePaths);
    if (!extractor.load()) {
        co_return result(part, Status::failed,
            QStringLiteral("not usable: %1; reinstall the quiverly package").arg(extractor.errorString()));
    }
    // The server is a local of this coroutine, so it keeps serving across the co_await below until
    // the check returns.
    BuiltInPageServer server;
    if (!server.start()) {
        co_return result(part, Status::failed,
            QStringLiteral("loads, but the built-in page cannot be served on the loopback interface: ")
                + server.errorString());
    }
    // Started after loading and serving, so the reported milliseconds cover only the extraction.
    QElapsedTimer clock;
    clock.start();
    std::optional<ExtractedProduct> product;
    QString failure;
    // Any exception from the extraction becomes the failure text, so the check still ends with a
    // result.
    try {
        product = co_await extractor.extractFromUrl(server.url());
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    // Disposed of on every outcome of the extraction, before the result is decided.
    extractor.dispose();
    // Only the exact expected name shows that the script ran and its output was read; an
    // exception's text, when there was one, is added in parentheses.
    if (!product || product->name != builtInProductName()) {
        co_return result(part, Status::failed,
            QStringLiteral("version %1 loads, but did not read the built-in page%2; run with "
                           "QT_LOGGING_RULES=\"quiverly.*=true\" for the engine's messages")
                .arg(QString::fromLatin1(webview_module::kVersion),
                    failure.isEmpty() ? QString() : QStringLiteral(" (") + failure + QLatin1Char(')')));
    }
    co_return result(part, Status::ok,
        QStringLiteral("version %1, read the built-in page in %2 ms")
            .arg(QString::fromLatin1(webview_module::kVersion))
            .arg(clock.elapsed()));
}

// --- folders --------------------------------------------------------------------------------

FoldersCheck::FoldersCheck(QString preferencesFolder, QString dataFolder)
    : m_preferencesFolder(std::move(preferencesFolder))
    , m_dataFolder(std::move(dataFolder))
{
}

// The preferences folder is the one holding QSettings' file, so it follows the organization and
// application names already set.
std::unique_ptr<FoldersCheck> FoldersCheck::forThisProcess()
{
    return std::make_unique<FoldersCheck>(QFileInfo(QSettings().fileName()).absolutePath(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QCoro::Task<DiagnosticResult> FoldersCheck::run()
{
    const QString part = QStringLiteral("Preferences and data folders");
    QStringList problems;
    // Both folders go through the same tests, and the problems are collected so that one result
    // names them all.
    for (const auto& [name, folder] : {std::pair{QStringLiteral("preferences"), m_preferencesFolder},
             std::pair{QStringLiteral("data"), m_dataFolder}}) {
        // An empty path yields the hint to set HOME.
        if (folder.isEmpty()) {
            problems.append(QStringLiteral("no %1 folder: set HOME").arg(name));
            continue;
        }
        // mkpath also succeeds when the folder already exists, so only a folder that cannot be
        // made fails here.
        if (!QDir().mkpath(folder)) {
            problems.append(QStringLiteral("the %1 folder %2 cannot be created").arg(name, folder));
            continue;
        }
        // A real two-byte write that must also flush; the XXXXXX becomes a unique suffix, and the
        // file is removed when probe is destroyed at the end of each pass.
        QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".diagnosis-XXXXXX")));
        if (!probe.open() || probe.write("ok") != 2 || !probe.flush()) {
            problems.append(
                QStringLiteral("the %1 folder %2 is not writable (%3)").arg(name, folder, probe.errorString()));
        }
    }
    if (!problems.isEmpty()) {
        co_return result(part, Status::failed,
            problems.join(QStringLiteral("; "))
                + QStringLiteral("; make it writable for this user, or set XDG_CONFIG_HOME and XDG_DATA_HOME"));
    }
    co_return result(part, Status::ok, QStringLiteral("%1, %2 writable").arg(m_preferencesFolder, m_dataFolder));
}

// --- TLS ------------------------------------------------------------------------------------

TlsCheck::TlsCheck(Probe probe)
    : m_probe(std::move(probe))
{
}

// Reads only what Qt's SSL layer reports, without opening any connection; another probe can be
// passed to the constructor.
TlsState TlsCheck::probeTls()
{
    TlsState state;
    state.supported = QSslSocket::supportsSsl();
    state.backend = QSslSocket::activeBackend();
    state.library = QSslSocket::sslLibraryVersionString();
    state.trustedAuthorities = QSslConfiguration::systemCaCertificates().size();
    return state;
}

QCoro::Task<DiagnosticResult> TlsCheck::run()
{
    const QString part = QStringLiteral("TLS support");
    const TlsState state = m_probe();
    if (!state.supported) {
        co_return result(part, Status::failed,
            QStringLiteral("no TLS library for HTTPS (backend \"%1\"): install libssl3").arg(state.backend));
    }
    // With no trusted authority no server certificate can be verified, so a working TLS library is
    // still no use for HTTPS.
    if (state.trustedAuthorities == 0) {
        co_return result(part, Status::failed,
            QStringLiteral("%1 works, but no certificate authority is trusted, so every HTTPS server is refused: "
                           "install ca-certificates")
                .arg(state.library));
    }
    co_return result(part, Status::ok,
        QStringLiteral("%1 (%2), %3 trusted certificate authorities")
            .arg(state.library, state.backend)
            .arg(state.trustedAuthorities));
}

// --- back-office ----------------------------------------------------------------------------

BackofficeCheck::BackofficeCheck(QString baseUrl, QNetworkAccessManager* network)
    : m_baseUrl(std::move(baseUrl))
    , m_network(network)
{
}

QCoro::Task<DiagnosticResult> BackofficeCheck::run()
{
    const QString part = QStringLiteral("Back-office");
    const QUrl base(m_baseUrl);
    // Only an absolute http or https address with a host is tried; "backend.local" without a
    // scheme has no host and fails here.
    if (!base.isValid() || base.host().isEmpty() || (base.scheme() != u"https" && base.scheme() != u"http")) {
        co_return result(part, Status::failed,
            QStringLiteral("\"%1\" is not a web address: set --backend URL or QUIVERLY_BACKEND_URL").arg(m_baseUrl));
    }
    // Asks the version endpoint with the platform as a query item, e.g.
    // <base>/api/config/app-version?platform=<name>.
    QUrl url(m_baseUrl + QStringLiteral("/api/config/app-version"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), currentPlatformName());
    url.setQuery(query);
    QNetworkRequest request(url);
    // Redirects are followed only within the same origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    // Held by QPointer because the reply can be deleted while the coroutine waits on it.
    QPointer<QNetworkReply> reply = m_network->get(request);
    // The timer takes the reply as its context, so it is dropped with the reply; on time-out,
    // abort ends the reply with OperationCanceledError, which is told apart below.
    QTimer::singleShot(kTimeLimit, reply.data(), &QNetworkReply::abort);
    co_await reply.data();
    // A reply deleted meanwhile only warns, like every back-office problem, since nothing on this
    // machine can fix the server.
    if (!reply) {
        co_return result(part, Status::warning, QStringLiteral("%1: the request was dropped").arg(m_baseUrl));
    }
    // Deleted later, so it stays readable for the rest of this coroutine.
    reply->deleteLater();
    // 0 when no HTTP answer arrived at all, for instance when no connection was made.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString where = QStringLiteral("%1 ").arg(m_baseUrl);
    const QString setting
        = QStringLiteral("; check the network, or the address set with --backend or QUIVERLY_BACKEND_URL");
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        co_return result(part, Status::warning,
            where + QStringLiteral("did not answer within %1 s").arg(kTimeLimit.count() / 1000) + setting);
    }
    // Checked before the network error because Qt also reports HTTP error statuses as errors; this
    // way the code is named, e.g. 503 gives "answers HTTP 503".
    if (status != 0 && (status < 200 || status > 299)) {
        co_return result(part, Status::warning, where + QStringLiteral("answers HTTP %1").arg(status) + setting);
    }
    if (reply->error() != QNetworkReply::NoError) {
        co_return result(
            part, Status::warning, where + QStringLiteral("is not reachable: ") + reply->errorString() + setting);
    }
    // At most 64 KiB are parsed; a body that is not JSON, or not an object, gives an empty object
    // and so no version.
    const QJsonObject answer
        = QJsonDocument::fromJson(reply->isOpen() ? reply->read(kMaxVersionAnswerBytes) : QByteArray()).object();
    // Accepts both {"data":{"version":...}} and a bare {"version":...}.
    const QJsonObject data = answer.value(u"data").isObject() ? answer.value(u"data").toObject() : answer;
    const QString version = data.value(u"version").toString();
    if (version.isEmpty()) {
        co_return result(part, Status::warning,
            where + QStringLiteral("answers, but not as a Quiverly back-office (no version in its answer)") + setting);
    }
    co_return result(part, Status::ok, where + QStringLiteral("reachable, latest application version ") + version);
}

// --- clipboard ------------------------------------------------------------------------------

ClipboardCheck::ClipboardCheck(QString platformName, std::optional<ClipboardMode> mode)
    : m_platformName(std::move(platformName))
    , m_mode(mode)
{
}

QCoro::Task<DiagnosticResult> ClipboardCheck::run()
{
    const QString part = QStringLiteral("Clipboard");
    // QGuiApplication::clipboard is used further down, so a plain QCoreApplication fails here.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        co_return result(part, Status::failed, QStringLiteral("no graphical application to read it"));
    }
    // The mode does not depend on the platform plugin: data-control watches the compositor itself,
    // and focus only says what to do whatever draws the window.
    if (m_mode == ClipboardMode::dataControlExt || m_mode == ClipboardMode::dataControlWlr) {
        co_return result(part, Status::ok,
            clipboardModeName(*m_mode)
                + QStringLiteral(": the compositor announces every copy, also while the window is in the background"));
    }
    if (m_mode == ClipboardMode::focusOnly) {
        co_return result(part, Status::warning,
            clipboardModeName(*m_mode)
                + QStringLiteral(": copies made in other programs are seen once Quiverly's window has the focus. To "
                                 "see them in the background, install Xwayland and leave QT_QPA_PLATFORM unset (or "
                                 "set it to xcb), or use a desktop whose compositor offers data-control (KDE "
                                 "Plasma, sway and other wlroots compositors)"));
    }
    // Reached only when no data-control or focus mode was found; test platforms have no clipboard
    // to read.
    if (m_platformName == u"offscreen" || m_platformName == u"minimal") {
        co_return result(part, Status::warning,
            QStringLiteral("the %1 platform has no desktop clipboard: copies made in other programs are not seen")
                .arg(m_platformName));
    }
    // Reading it asks the program that owns it (an empty clipboard may give nothing).
    const QMimeData* contents = QGuiApplication::clipboard()->mimeData();
    const QString held
        = contents && !contents->formats().isEmpty() ? QStringLiteral("holds a copy") : QStringLiteral("empty");
    // With no mode found, a Wayland platform sees outside copies only while the window has the
    // focus, so it warns.
    if (!m_mode && m_platformName.startsWith(u"wayland")) {
        co_return result(part, Status::warning,
            QStringLiteral("Wayland: copies made in other programs are seen once Quiverly's window has the focus; "
                           "start it with QT_QPA_PLATFORM=xcb to watch from the background"));
    }
    // The mode's name, when known, begins the detail; the rest says whether the platform announces
    // outside changes or whether the clipboard is read on every poll.
    const QString mode = m_mode ? clipboardModeName(*m_mode) + QStringLiteral(", ") : QString();
    co_return result(part, Status::ok,
        QtSystemClipboard::platformReportsOutsideChanges(m_platformName)
            ? mode + QStringLiteral("%1, %2, changes in other programs are announced").arg(m_platformName, held)
            : mode + QStringLiteral("%1, %2, read on every poll").arg(m_platformName, held));
}

} // namespace quiverly
