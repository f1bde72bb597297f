/*
 * Opens a libwayland-client connection of its own, learns the compositor's globals by waiting with
 * a deadline for a sync round trip, and afterwards lets Qt's event loop drive it. open installs
 * onGlobal and onGlobalRemove, which keep m_globals in step with the registry, and waitUntil runs
 * the prepare_read, poll, read_events cycle until the sync callback sets its flag. After
 * startWatching, onReadable reads, dispatchPending dispatches, and both end in flush, which
 * enables the write notifier only while the socket is full. fail sets m_broken, after which every
 * handler returns at once, and emits broken.
 */
#include "clipboard/wayland_connection.h"

#include "base/log.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <cerrno>
#include <poll.h>

namespace quiverly
{

namespace
{

// The user data is the local flag in open that waitUntil watches.
void onSyncDone(void* data, wl_callback* /*callback*/, std::uint32_t /*serial*/)
{
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener kSyncListener = {onSyncDone};

} // namespace

WaylandConnection::WaylandConnection(wl_display* display)
    : m_display(display)
{
}

WaylandConnection::~WaylandConnection()
{
    // The notifiers go before wl_display_disconnect closes the socket they watch.
    delete m_readNotifier;
    delete m_writeNotifier;
    if (m_registry) {
        wl_registry_destroy(m_registry);
    }
    wl_display_disconnect(m_display);
}

std::unique_ptr<WaylandConnection> WaylandConnection::open(const QString& displayName)
{
    const QByteArray name = QFile::encodeName(displayName);
    // A null name makes libwayland use WAYLAND_DISPLAY.
    wl_display* display = wl_display_connect(name.isEmpty() ? nullptr : name.constData());
    if (!display) {
        return nullptr;
    }
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display));
    // Static because libwayland keeps the listener's address for the registry's whole life.
    static const wl_registry_listener registryListener = {&onGlobal, &onGlobalRemove};
    connection->m_registry = wl_display_get_registry(display);
    wl_registry_add_listener(connection->m_registry, &registryListener, connection.get());
    bool synced = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSyncListener, &synced);
    // The compositor answers a sync only after everything sent before it, so once synced is set
    // the registry's initial globals are all in m_globals.
    const bool answered = connection->waitUntil(synced, kOpenLimit);
    // Destroyed on both outcomes, since synced is a local of this call and a late answer must not
    // write to it.
    wl_callback_destroy(callback);
    if (!answered) {
        qCInfo(lcClipboard).noquote() << QStringLiteral("The Wayland compositor %1 did not answer").arg(displayName);
        return nullptr;
    }
    return connection;
}

std::optional<QList<QByteArray>> WaylandConnection::probeGlobals(const QString& displayName)
{
    const std::unique_ptr<WaylandConnection> connection = open(displayName);
    if (!connection) {
        return std::nullopt;
    }
    QList<QByteArray> interfaces;
    for (const Global& global : connection->globals()) {
        interfaces.append(global.interface);
    }
    return interfaces;
}

std::optional<WaylandConnection::Global> WaylandConnection::global(const QByteArray& interface) const
{
    // The first global with that interface wins when the compositor lists several.
    for (const Global& candidate : m_globals) {
        if (candidate.interface == interface) {
            return candidate;
        }
    }
    return std::nullopt;
}

void WaylandConnection::onGlobal(
    void* data, wl_registry* /*registry*/, std::uint32_t name, const char* interface, std::uint32_t version)
{
    static_cast<WaylandConnection*>(data)->m_globals.append(Global{name, QByteArray(interface), version});
}

void WaylandConnection::onGlobalRemove(void* data, wl_registry* /*registry*/, std::uint32_t name)
{
    static_cast<WaylandConnection*>(data)->m_globals.removeIf(
        [name](const Global& global) { return global.name == name; });
}

bool WaylandConnection::waitUntil(const bool& done, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    while (!done) {
        // Events already queued are dispatched first; reading needs the queue empty.
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0) {
                return false;
            }
            if (done) {
                return true;
            }
        }
        // EAGAIN only means the socket is full; waiting for events goes on regardless.
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_display);
            return false;
        }
        pollfd socket{wl_display_get_fd(m_display), POLLIN, 0};
        // The deadline is shared by every pass: once the limit is used up, remainingTime is 0,
        // poll returns 0 at once and the wait fails.
        const int ready = ::poll(&socket, 1, int(deadline.remainingTime()));
        if (ready <= 0) {
            // A successful prepare_read must be followed by read_events or cancel_read, so every
            // exit here cancels first.
            wl_display_cancel_read(m_display);
            // An interrupted poll retries with whatever time is left.
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0) {
            return false;
        }
    }
    return true;
}

void WaylandConnection::startWatching()
{
    if (m_readNotifier) {
        return;
    }
    const int fd = wl_display_get_fd(m_display);
    // Unparented; the destructor deletes both notifiers.
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &WaylandConnection::onReadable);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write);
    // Enabled only by flush while the socket cannot take more.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &WaylandConnection::flush);
    // What listeners queued while handling other events goes out before the loop sleeps.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &WaylandConnection::dispatchPending);
    }
    // Dispatches what open left queued and sends any requests made before watching began.
    dispatchPending();
}

void WaylandConnection::onReadable()
{
    if (m_broken) {
        return;
    }
    // The socket is readable, so read_events does not wait; when events are still queued,
    // prepare_read refuses and they are dispatched first.
    if (wl_display_prepare_read(m_display) == 0 && wl_display_read_events(m_display) < 0) {
        fail("reading from");
        return;
    }
    dispatchPending();
}

void WaylandConnection::dispatchPending()
{
    if (m_broken) {
        return;
    }
    if (wl_display_dispatch_pending(m_display) < 0) {
        fail("dispatching the events of");
        return;
    }
    flush();
}

void WaylandConnection::flush()
{
    if (m_broken) {
        return;
    }
    if (wl_display_flush(m_display) >= 0) {
        if (m_writeNotifier) {
            m_writeNotifier->setEnabled(false);
        }
        return;
    }
    if (errno == EAGAIN) {
        // The socket is full: the rest goes out when it can take more.
        if (m_writeNotifier) {
            m_writeNotifier->setEnabled(true);
        }
        return;
    }
    fail("writing to");
}

void WaylandConnection::fail(const char* where)
{
    m_broken = true;
    // Both notifiers are created together, so testing one is enough.
    if (m_readNotifier) {
        m_readNotifier->setEnabled(false);
        m_writeNotifier->setEnabled(false);
    }
    qCWarning(lcClipboard).noquote() << QStringLiteral("Lost the Wayland connection (%1 the compositor, error %2)")
                                            .arg(QString::fromLatin1(where))
                                            .arg(wl_display_get_error(m_display));
    Q_EMIT broken();
}

} // namespace quiverly
