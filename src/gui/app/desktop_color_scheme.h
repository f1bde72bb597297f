#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace quiverly
{

// The desktop's light or dark preference, as the XDG desktop portal publishes it: the setting
// "color-scheme" of the "org.freedesktop.appearance" group (0 no preference, 1 prefer dark,
// 2 prefer light), read once started and then watched through the portal's SettingChanged signal.
// Qt 6.4 has no API for it. Without a session bus or a portal nothing is known, and changed() is
// never emitted.
class DesktopColorScheme final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopColorScheme)

public:
    static constexpr QStringView kService = u"org.freedesktop.portal.Desktop";
    static constexpr QStringView kPath = u"/org/freedesktop/portal/desktop";
    static constexpr QStringView kInterface = u"org.freedesktop.portal.Settings";
    static constexpr QStringView kGroup = u"org.freedesktop.appearance";
    static constexpr QStringView kKey = u"color-scheme";

    explicit DesktopColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DesktopColorScheme() override;

    // Subscribes to the portal's changes and reads the current value.
    void start();

    // True when the desktop prefers dark, false when it prefers light; absent when it has no
    // preference or none is known.
    std::optional<bool> prefersDark() const { return m_prefersDark; }

    // The preference a "color-scheme" value gives (a variant wrapped in variants is unwrapped).
    static std::optional<bool> fromColorScheme(const QVariant& value);

Q_SIGNALS:
    // The preference changed (or was read for the first time).
    void changed();

private Q_SLOTS:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    // Portals of version 2 and later have ReadOne; older ones only Read, whose answer is wrapped
    // twice.
    void read(const QString& method);
    void answered(QDBusPendingCallWatcher* watcher, const QString& method);
    void setPrefersDark(std::optional<bool> prefersDark);

    QDBusConnection m_bus;
    std::optional<bool> m_prefersDark;
    bool m_known = false;
};

} // namespace quiverly
