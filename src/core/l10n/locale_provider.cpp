/*
 * Keeps the interface language code, reading the stored choice once at construction and writing a
 * new choice back after notifying listeners. Every code passes through resolve(), which keeps only
 * the lower-cased language part and maps anything unsupported to English. current() hands
 * AppLocalizations::of() the provider that last called makeCurrent(), held by a guarded pointer
 * that turns null when that provider is destroyed.
 */
#include "l10n/locale_provider.h"

#include "app/log.h"
#include "app/preference_keys.h"
#include "l10n/app_localizations.h"

#include <QSettings>

#include <memory>

namespace quiverly
{

namespace
{

QPointer<LocaleProvider>& currentProvider()
{
    static QPointer<LocaleProvider> provider;
    return provider;
}

// The caller's settings, or the application's default store for the duration of one access.
class SettingsAccess
{
public:
    // Without given settings, a default QSettings is opened for this one access and closed with
    // this object.
    explicit SettingsAccess(QSettings* given)
        : m_owned(given ? nullptr : std::make_unique<QSettings>())
        , m_settings(given ? given : m_owned.get())
    {
    }
    QSettings* operator->() const { return m_settings; }

private:
    std::unique_ptr<QSettings> m_owned;
    QSettings* m_settings;
};

} // namespace

LocaleProvider::LocaleProvider(QSettings* settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_languageCode(kDefaultLanguage.toString())
{
    const QVariant stored = SettingsAccess(m_settings)->value(kPrefAppLocale.toString());
    // An empty stored value keeps the default. Any other value passes through resolve(), so a
    // stored "fr_CA" becomes "fr" and a stored "it" becomes "en".
    if (stored.isValid() && !stored.toString().isEmpty()) {
        m_languageCode = resolve(stored.toString());
    }
    // Each new provider displaces the previous current one.
    makeCurrent();
}

LocaleProvider::~LocaleProvider() = default;

QString LocaleProvider::resolve(const QString& languageCode)
{
    // Region and script parts ("fr_CA", "de-AT") do not matter, only the language.
    const QString language = languageCode.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    if (AppLocalizations::isSupported(language)) {
        return language;
    }
    logDebug(u"Localization", QStringLiteral("Unsupported language \"%1\": using English").arg(languageCode));
    return QStringLiteral("en");
}

void LocaleProvider::setLocale(const QString& languageCode)
{
    const QString resolved = resolve(languageCode);
    if (resolved == m_languageCode) {
        return;
    }
    m_languageCode = resolved;
    Q_EMIT changed();

    SettingsAccess settings(m_settings);
    settings->setValue(kPrefAppLocale.toString(), m_languageCode);
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        // The new language stays in effect for this run.
        logWarning(u"Localization", QStringLiteral("Could not store the language choice"));
    }
}

LocaleProvider* LocaleProvider::current()
{
    return currentProvider().data();
}

void LocaleProvider::makeCurrent()
{
    currentProvider() = this;
}

} // namespace quiverly
