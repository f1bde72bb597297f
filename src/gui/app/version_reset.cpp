/*
 * Clears the stored settings when the running version differs from the one recorded at an earlier
 * start, keeping only the language and theme choices, and then records the running version.
 */
#include "gui/app/version_reset.h"

#include "base/log.h"

#include <QSettings>

namespace quiverly
{

void resetCacheOnVersionChange(QSettings& settings, const QString& currentVersion)
{
    try {
        const QString installedKey = kPrefInstalledVersion.toString();
        const QVariant installed = settings.value(installedKey);
        // A first start has no recorded version, so nothing is cleared. Only a recorded version
        // that differs from the running one triggers the reset.
        if (installed.isValid() && installed.toString() != currentVersion) {
            qCDebug(lcApp).noquote() << QStringLiteral("Version changed (%1 → %2), clearing cache")
                                            .arg(installed.toString(), currentVersion);
            // Both preferences are read before clear(), because clear() removes every key, their
            // own included.
            const QVariant locale = settings.value(kPrefAppLocale.toString());
            const QVariant theme = settings.value(kPrefAppTheme.toString());
            settings.clear();
            if (locale.isValid()) {
                settings.setValue(kPrefAppLocale.toString(), locale);
            }
            if (theme.isValid()) {
                settings.setValue(kPrefAppTheme.toString(), theme);
            }
        }
        if (installed.isValid() && installed.toString() == currentVersion) {
            return; // nothing to write: a start of the same version leaves the file alone
        }
        // This is reached on a first start or after a reset. sync() forces the write, so status()
        // reflects it.
        settings.setValue(installedKey, currentVersion);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            qCDebug(lcApp).noquote() << QStringLiteral("Cache reset check failed: preferences could not be written");
        }
    } catch (const std::exception& e) {
        qCDebug(lcApp).noquote() << QStringLiteral("Cache reset check failed: ") + QString::fromUtf8(e.what());
    }
}

} // namespace quiverly
