#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QSettings;

namespace quiverly
{

// The current interface language (a language code: "en", "fr", "de", "es" or "pl"), remembered in
// the preferences under "app_locale". Starts in French; a stored choice replaces it at
// construction. A stored or requested code the interface does not offer resolves to English.
//
// How screens follow a language change: the application root reacts to changed() by switching
// Qt's own translations and sending QEvent::LanguageChange through every window. Widgets set
// their texts in one retranslate function, called from their constructor and from
// changeEvent(QEvent::LanguageChange), reading AppLocalizations::of(). Do not connect to
// changed() from a widget.
class LocaleProvider final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocaleProvider)

public:
    static constexpr QStringView kDefaultLanguage = u"fr";

    // `settings` (not owned, may be null: the application's default QSettings) is where the
    // choice is read and written.
    explicit LocaleProvider(QSettings* settings = nullptr, QObject* parent = nullptr);
    ~LocaleProvider() override;

    QString languageCode() const { return m_languageCode; }
    // Alias of languageCode(): only the language of a locale matters here.
    QString locale() const { return m_languageCode; }

    // A new language notifies at once and is then written to the preferences; the language in
    // effect again changes nothing and writes nothing.
    void setLocale(const QString& languageCode);

    // The provider the application root runs with; AppLocalizations::of() reads it. The most
    // recently constructed provider that still exists, unless another one is made current.
    static LocaleProvider* current();
    void makeCurrent();

Q_SIGNALS:
    void changed();

private:
    static QString resolve(const QString& languageCode);

    QSettings* m_settings;
    QString m_languageCode;
};

} // namespace quiverly
