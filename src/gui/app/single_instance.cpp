#include "gui/app/single_instance.h"

#include "auth/auth_callback_router.h"
#include "base/log.h"

#include <QCryptographicHash>
#include <QFileOpenEvent>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QUrl>

namespace quiverly
{

namespace
{
// The line a plain second start sends: not an address, so it can never be taken for one.
constexpr char kShowRequest[] = "show";
} // namespace

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

QString SingleInstance::defaultServerName()
{
#ifdef Q_OS_WIN
    // A named pipe, private to the user's session.
    QString user = qEnvironmentVariable("USERNAME");
    const QByteArray hash = QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("quiverly-") + QString::fromLatin1(hash);
#else
    // A socket in the user's own runtime directory (mode 0700): in the shared temporary
    // directory another user could create the name first and receive the sign-in callbacks.
    // Without one there is no channel at all: a name that others can predict is never used.
    const QString directory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return directory.isEmpty() ? QString() : directory + QStringLiteral("/quiverly.sock");
#endif
}

QStringList SingleInstance::callbackArguments(const QStringList& arguments)
{
    QStringList addresses;
    for (const QString& argument : arguments) {
        if (argument.startsWith(AuthCallbackRouter::kScheme.toString() + QStringLiteral("://"), Qt::CaseInsensitive)) {
            addresses.append(argument);
        }
    }
    return addresses;
}

bool SingleInstance::forwardToRunningInstance(const QStringList& addresses)
{
    QList<QByteArray> lines;
    for (const QString& address : addresses) {
        lines.append(address.toUtf8().left(kMaxLineBytes));
    }
    return sendLines(lines);
}

bool SingleInstance::activateRunningInstance()
{
    return sendLines({QByteArray(kShowRequest)});
}

bool SingleInstance::sendLines(const QList<QByteArray>& lines)
{
    if (m_serverName.isEmpty()) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        return false;
    }
    for (const QByteArray& line : lines) {
        socket.write(line + '\n');
    }
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(kConnectTimeoutMs)) { }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(kConnectTimeoutMs);
    }
    return true;
}

bool SingleInstance::listen()
{
    if (m_serverName.isEmpty()) {
        qCInfo(lcApp) << "No private runtime directory: sign-in callbacks are not shared between instances";
        return false;
    }
    // A running instance keeps receiving the callbacks: listening would take its name over.
    {
        QLocalSocket probe;
        probe.connectToServer(m_serverName);
        if (probe.waitForConnected(kConnectTimeoutMs)) {
            probe.disconnectFromServer();
            qCDebug(lcApp).noquote() << QStringLiteral("Another instance receives the sign-in callbacks");
            return false;
        }
    }
    if (m_server.listen(m_serverName)) {
        return true;
    }
    // A socket left behind by a crashed instance: nobody answered on it, so it can be replaced.
    QLocalServer::removeServer(m_serverName);
    if (!m_server.listen(m_serverName)) {
        qCDebug(lcApp).noquote() << QStringLiteral("Single-instance socket unavailable: ") + m_server.errorString();
        return false;
    }
    return true;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto received = std::make_shared<int>(0);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, received] {
            while (socket->canReadLine()) {
                const QByteArray line = socket->readLine(kMaxLineBytes + 1).trimmed();
                if (++*received > kMaxAddressesPerConnection) {
                    socket->abort();
                    return;
                }
                if (line == kShowRequest) {
                    qCDebug(lcApp).noquote() << QStringLiteral("Another start asked for the window");
                    Q_EMIT activationRequested();
                    continue;
                }
                // The address carries the one-time sign-in code: it is not logged.
                qCDebug(lcApp).noquote() << QStringLiteral("Sign-in callback handed over by another instance");
                AuthCallbackRouter::instance().deliver(QUrl::fromEncoded(line, QUrl::StrictMode));
            }
            if (socket->bytesAvailable() > kMaxLineBytes) {
                socket->abort();
            }
        });
    }
}

bool UrlOpenEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
        if (url.scheme().compare(AuthCallbackRouter::kScheme, Qt::CaseInsensitive) == 0) {
            AuthCallbackRouter::instance().deliver(url);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quiverly
