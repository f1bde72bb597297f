#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

class QWidget;

namespace quiverly
{

// One running application per user: a second `quiverly quiverly://…` process hands its sign-in
// callback addresses to the running one over a local socket and exits; a second plain start asks
// the running one to bring its window forward and exits. Only the same user can connect, and only
// `quiverly://` addresses (and the request to come forward) are accepted.
class SingleInstance final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    static constexpr int kConnectTimeoutMs = 1000;
    static constexpr qsizetype kMaxLineBytes = 8 * 1024;
    static constexpr int kMaxAddressesPerConnection = 16;

    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);

    // The socket for the current user, in the user's private runtime directory; empty where there
    // is none (the channel is then refused: never a name in a shared directory).
    static QString defaultServerName();
    // The `quiverly://` addresses among the command-line arguments.
    static QStringList callbackArguments(const QStringList& arguments);

    // True when a running instance took `addresses` (this process should then exit).
    bool forwardToRunningInstance(const QStringList& addresses);
    // True when a running instance was asked to bring its window forward (this process should
    // then exit).
    bool activateRunningInstance();
    // Shows `window` in front of the others: restored when minimised, raised and activated.
    static void bringToFront(QWidget* window);
    // Becomes the instance that receives forwarded addresses. False when another instance already
    // receives them (it keeps doing so) or the socket cannot be opened.
    bool listen();

Q_SIGNALS:
    // Another start of the application asked this one to come forward.
    void activationRequested();

private:
    bool sendLines(const QList<QByteArray>& lines);
    void onNewConnection();

    QString m_serverName;
    QLocalServer m_server;
};

// Delivers the addresses the operating system opens with the application (macOS URL-open events).
class UrlOpenEventFilter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UrlOpenEventFilter)

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quiverly
