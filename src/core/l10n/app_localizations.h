#pragma once

#include "l10n/l10n_keys.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace quiverly
{

// Texts of the interface in one language. Every interface text is looked up here by key; a key
// missing from the language falls back to English, then to the key itself.
//
// Getting a text in a widget:   AppLocalizations::of().signIn()
//                               AppLocalizations::of().translate(u"sign_in_with", {{u"provider"_s, name}})
// The text table lives in the resources (":/l10n/<code>.json"), one file per language, and is read
// once, on first use.
class AppLocalizations final
{
public:
    using Params = QList<QPair<QString, QString>>;

    // Language codes of the interface, in the order the language menus list them.
    static const QStringList& supportedLanguageCodes();
    static bool isSupported(const QString& languageCode);
    // The subject limit of a support ticket, filled into `subject_max_length`.
    static constexpr int kSubjectMaxLength = 100;

    explicit AppLocalizations(QString languageCode = QStringLiteral("en"));

    // The texts for the language of the application's current LocaleProvider, or English when no
    // provider is installed (core code and tests without an interface).
    static AppLocalizations of();

    const QString& languageCode() const { return m_languageCode; }

    // The text of `key`, with every "{name}" of `params` replaced by its value, in the order given;
    // placeholders without a value stay as they are.
    QString translate(QStringView key, const Params& params = {}) const;

#define QUIVERLY_L10N_ACCESSOR(name, key)                                                                              \
    QString name() const                                                                                               \
    {                                                                                                                  \
        return translate(u##key);                                                                                      \
    }
    QUIVERLY_L10N_PLAIN_KEYS(QUIVERLY_L10N_ACCESSOR)
#undef QUIVERLY_L10N_ACCESSOR

    QString optionalCount(int count) const;
    QString subjectMaxLength() const;
    QString updateBannerText(const QString& version) const;
    QString versionLabel(const QString& version) const;
    QString extractionFailed(const QString& error) const;
    QString productDataFoundAI(const QString& provider) const;
    QString productDataFoundAIFallback(const QString& reason) const;
    // "(1,234 tokens in, 56 out)": the tokens an AI extraction used, the counts grouped as the
    // language writes numbers.
    QString aiTokenUsage(qint64 inputTokens, qint64 outputTokens) const;
    // A theme's name and description for the theme picker, by the theme's stored name ("ocean" ...).
    QString themeName(const QString& storedName) const;
    QString themeDescription(const QString& storedName) const;

    // For tests and tools: every key of the table, the keys read through a parameterised accessor,
    // and the raw (unsubstituted) text of a key in one language, absent when the language lacks it.
    static QStringList allKeys();
    static QStringList parameterisedKeys();
    static std::optional<QString> rawText(const QString& languageCode, const QString& key);

    // Stands in the table where the back-office site's address belongs; replaced on lookup by
    // AppConfig::adminPortalUrl(), which is a setting.
    static constexpr QStringView kAdminPortalToken = u"%ADMIN_PORTAL_URL%";

private:
    QString m_languageCode;
};

} // namespace quiverly
