/*
 * Holds the user's theme choice and whether it follows the desktop's dark preference, and saves
 * the choice under kPrefAppTheme as a type name or the kSystemChoice marker. Each constructed
 * provider registers itself as the process-wide current one through a QPointer, so the latest one
 * wins. Once that provider is destroyed, currentTheme falls back to the default theme. Every
 * change passes through `apply`, which emits `changed`.
 */
#include "theme/theme_provider.h"

#include "base/log.h"
#include "base/preference_keys.h"

#include <QPointer>
#include <QSettings>

#include <memory>

namespace quiverly
{

namespace
{

QPointer<ThemeProvider>& currentProvider()
{
    static QPointer<ThemeProvider> provider;
    return provider;
}

std::unique_ptr<QSettings> defaultSettingsUnless(QSettings* given)
{
    // Creates a default QSettings only when none was given; callers keep the returned pointer
    // alive while they use the store.
    return given ? nullptr : std::make_unique<QSettings>();
}

} // namespace

ThemeProvider::ThemeProvider(QSettings* settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    const auto owned = defaultSettingsUnless(m_settings);
    QSettings* store = m_settings ? m_settings : owned.get();
    const QVariant stored = store->value(kPrefAppTheme.toString());
    // The system marker resolves from m_systemPrefersDark as it stands at construction. A missing
    // value leaves m_type at its initialiser, and an unknown name gives mocha.
    if (stored.isValid() && stored.toString() == kSystemChoice) {
        m_followsSystem = true;
        m_type = systemTheme();
    } else if (stored.isValid()) {
        m_type = appThemeTypeFromName(stored.toString());
    }
    makeCurrent();
}

ThemeProvider::~ThemeProvider() = default;

void ThemeProvider::setTheme(AppThemeType type)
{
    // Already on this type and not following the system: no signal and no write.
    if (type == m_type && !m_followsSystem) {
        return;
    }
    // Leaving the desktop's theme for the same one still changes what the picker shows.
    m_followsSystem = false;
    apply(type, true);
    store(appThemeTypeName(type));
}

void ThemeProvider::followSystem()
{
    if (m_followsSystem) {
        return;
    }
    m_followsSystem = true;
    apply(systemTheme(), true);
    store(kSystemChoice.toString());
}

void ThemeProvider::setSystemPrefersDark(std::optional<bool> prefersDark)
{
    m_systemPrefersDark = prefersDark;
    if (m_followsSystem) {
        // Does not force a notification: `changed` fires only when the new preference actually
        // changes the resolved theme.
        apply(systemTheme(), false);
    }
}

AppThemeType ThemeProvider::systemTheme() const
{
    // An unknown preference (nullopt) counts as light, giving kDefaultAppThemeType.
    return m_systemPrefersDark.value_or(false) ? AppThemeType::midnight : kDefaultAppThemeType;
}

void ThemeProvider::apply(AppThemeType type, bool notifyAlways)
{
    if (type == m_type && !notifyAlways) {
        return;
    }
    m_type = type;
    Q_EMIT changed();
}

void ThemeProvider::store(const QString& name)
{
    const auto owned = defaultSettingsUnless(m_settings);
    QSettings* settings = m_settings ? m_settings : owned.get();
    settings->setValue(kPrefAppTheme.toString(), name);
    settings->sync();
    // A failed write is only logged; the choice in memory stays applied.
    if (settings->status() != QSettings::NoError) {
        qCDebug(lcInterface).noquote() << QStringLiteral("Could not store the theme choice");
    }
}

ThemeProvider* ThemeProvider::current()
{
    return currentProvider().data();
}

const ThemeData& ThemeProvider::currentTheme()
{
    const ThemeProvider* provider = current();
    // With no live provider, the default theme is returned.
    return AppTheme::getTheme(provider ? provider->themeType() : kDefaultAppThemeType);
}

void ThemeProvider::makeCurrent()
{
    currentProvider() = this;
}

} // namespace quiverly
