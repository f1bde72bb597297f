/*
 * Follows the desktop's light or dark preference over D-Bus. start() subscribes to the portal's
 * SettingChanged signal, then asks for the current value asynchronously, switching from ReadOne to
 * Read when the portal lacks the first. Both the signal and the answer end in setPrefersDark,
 * which stores the value and emits changed(). m_known lets a value from the signal win over a read
 * answer that arrives later.
 */
#include "gui/app/desktop_color_scheme.h"

#include "base/log.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace quiverly
{

namespace
{
constexpr uint kPrefersDark = 1;
constexpr uint kPrefersLight = 2;
// A bound on the QDBusVariant layers fromColorScheme peels off, so unwrapping a deeply nested
// value stops instead of running on.
constexpr int kMaxWrapping = 4;
} // namespace

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

DesktopColorScheme::~DesktopColorScheme() = default;

void DesktopColorScheme::start()
{
    if (!m_bus.isConnected()) {
        qCDebug(lcInterface) << "No session bus: the desktop's light or dark preference is not known";
        return;
    }
    // The subscription comes before the read, so a change made while the read is in flight still
    // arrives through the signal.
    m_bus.connect(kService.toString(), kPath.toString(), kInterface.toString(), QStringLiteral("SettingChanged"), this,
        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

std::optional<bool> DesktopColorScheme::fromColorScheme(const QVariant& value)
{
    QVariant inner = value;
    // Each pass unwraps one QDBusVariant. For example, QDBusVariant(QDBusVariant(1)) takes two
    // passes to reach the uint 1, which then yields true.
    for (int i = 0; i < kMaxWrapping && inner.metaType() == QMetaType::fromType<QDBusVariant>(); ++i) {
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    }
    bool isNumber = false;
    const uint scheme = inner.toUInt(&isNumber);
    // A value that does not convert to a number gives no preference. So does a number other than
    // the two known ones, such as 0 or 7.
    if (!isNumber) {
        return std::nullopt;
    }
    if (scheme == kPrefersDark) {
        return true;
    }
    if (scheme == kPrefersLight) {
        return false;
    }
    return std::nullopt;
}

void DesktopColorScheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // Other settings and groups arrive on the same signal and are ignored.
    if (group == kGroup && key == kKey) {
        // Putting the QDBusVariant back into a QVariant lets the signal and the read answer share
        // one unwrapping path.
        setPrefersDark(fromColorScheme(QVariant::fromValue(value)));
    }
}

void DesktopColorScheme::read(const QString& method)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(kService.toString(), kPath.toString(), kInterface.toString(), method);
    call << kGroup.toString() << kKey.toString();
    // The watcher is parented to this object, so it goes away with it if no answer ever comes.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, method](QDBusPendingCallWatcher* finished) { answered(finished, method); });
}

void DesktopColorScheme::answered(QDBusPendingCallWatcher* watcher, const QString& method)
{
    // The deletion is deferred because the watcher is still read below and is the sender of the
    // signal being handled.
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // A portal without ReadOne answers with UnknownMethod, and the read is repeated once with
        // Read. A failed Read is only logged, because the method check stops a further retry.
        if (method == u"ReadOne" && reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod)) {
            read(QStringLiteral("Read"));
            return;
        }
        qCDebug(lcInterface).noquote() << QStringLiteral("The desktop's colour preference is not known: ")
                + reply.errorName();
        return;
    }
    if (reply.arguments().isEmpty()) {
        return;
    }
    // A value that arrived through the signal meanwhile is newer than this answer.
    if (!m_known) {
        setPrefersDark(fromColorScheme(reply.arguments().constFirst()));
    }
}

void DesktopColorScheme::setPrefersDark(std::optional<bool> prefersDark)
{
    // The first value always emits, even when it is nullopt, so listeners learn the lookup ended.
    // Later values emit only on a real change: true followed by true emits once.
    const bool changedValue = !m_known || prefersDark != m_prefersDark;
    m_known = true;
    m_prefersDark = prefersDark;
    if (changedValue) {
        Q_EMIT changed();
    }
}

} // namespace quiverly
