#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QSocketNotifier;
struct wl_display;
struct wl_registry;

namespace quiverly
{

// A connection of Quiverly's own to a Wayland compositor (libwayland-client), separate from the
// one of Qt's platform plugin, if any, and driven by Qt's event loop: events are read when the
// display's socket is readable (prepare_read / read_events / dispatch_pending), requests are sent
// before the loop sleeps, and a full socket is retried when it becomes writable. Nothing here ever
// blocks the event loop once the connection is open.
class WaylandConnection final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WaylandConnection)

public:
    struct Global {
        std::uint32_t name = 0;
        QByteArray interface;
        std::uint32_t version = 0;
    };

    // How long opening waits for the compositor to list its globals.
    static constexpr std::chrono::milliseconds kOpenLimit{2000};

    // Connects to `displayName` (WAYLAND_DISPLAY's form: a socket name in XDG_RUNTIME_DIR, or an
    // absolute path) and learns the compositor's globals (waiting at most kOpenLimit). Null when no
    // compositor answers in time. Events are then read once startWatching() was called.
    static std::unique_ptr<WaylandConnection> open(const QString& displayName);
    // The interfaces the compositor at `displayName` advertises; absent when none answers.
    static std::optional<QList<QByteArray>> probeGlobals(const QString& displayName);

    ~WaylandConnection() override;

    wl_display* display() const { return m_display; }
    wl_registry* registry() const { return m_registry; }
    const QList<Global>& globals() const { return m_globals; }
    std::optional<Global> global(const QByteArray& interface) const;

    // Reads the compositor's events from Qt's event loop from now on (needs the loop's thread).
    void startWatching();
    // Sends the queued requests now (what is left is sent once the socket takes it).
    void flush();
    // The connection failed (the compositor went away, or a protocol error): nothing more comes.
    bool isBroken() const { return m_broken; }

Q_SIGNALS:
    void broken();

private:
    explicit WaylandConnection(wl_display* display);
    // Reads and dispatches events without blocking for more than `limit` until `done` is set.
    bool waitUntil(const bool& done, std::chrono::milliseconds limit);
    void onReadable();
    void dispatchPending();
    void fail(const char* where);

    static void onGlobal(
        void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, std::uint32_t name);

    wl_display* m_display;
    wl_registry* m_registry = nullptr;
    QList<Global> m_globals;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    bool m_broken = false;
};

} // namespace quiverly
