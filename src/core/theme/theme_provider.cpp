#include "theme/theme_provider.h"

#include "app/log.h"
#include "app/preference_keys.h"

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
    if (stored.isValid()) {
        m_type = appThemeTypeFromName(stored.toString());
    }
    makeCurrent();
}

ThemeProvider::~ThemeProvider() = default;

void ThemeProvider::setTheme(AppThemeType type)
{
    if (type == m_type) {
        return;
    }
    m_type = type;
    Q_EMIT changed();

    const auto owned = defaultSettingsUnless(m_settings);
    QSettings* store = m_settings ? m_settings : owned.get();
    store->setValue(kPrefAppTheme.toString(), appThemeTypeName(type));
    store->sync();
    if (store->status() != QSettings::NoError) {
        logDebug(u"Theme", QStringLiteral("Could not store the theme choice"));
    }
}

ThemeProvider* ThemeProvider::current()
{
    return currentProvider().data();
}

const ThemeData& ThemeProvider::currentTheme()
{
    const ThemeProvider* provider = current();
    return AppTheme::getTheme(provider ? provider->themeType() : kDefaultAppThemeType);
}

void ThemeProvider::makeCurrent()
{
    currentProvider() = this;
}

} // namespace quiverly
