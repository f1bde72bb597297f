/*
 * Looks up interface texts by key in per-language JSON tables read from the resources, falling
 * back from the requested language to English and then to the key itself. loadLanguage parses one
 * table, languageTable caches it for the rest of the run, and find returns a pointer into the
 * cached table. translate copies that text and fills in the admin portal address and the caller's
 * named values. The key lists below, together with the plain keys from the macro list, make up
 * allKeys() for tests and tools.
 */
#include "l10n/app_localizations.h"

#include "base/app_config.h"
#include "base/log.h"
#include "l10n/locale_provider.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <map>
#include <memory>

namespace quiverly
{

namespace
{

using LanguageTable = QHash<QString, QString>;

// English is the second lookup in translate() when the current language lacks a key, and the
// language of of() when no provider is installed.
const QString kFallbackLanguage = QStringLiteral("en");

// Reads one language's table. A missing or unparsable file yields an empty table after a warning,
// so each of that language's keys then falls back to English.
LanguageTable loadLanguage(const QString& code)
{
    QFile file(QStringLiteral(":/l10n/%1.json").arg(code));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcInterface).noquote() << QStringLiteral("Missing text table ") + file.fileName();
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Anything but a JSON object is refused whole, including a list that parses without error.
    if (!document.isObject()) {
        qCWarning(lcInterface).noquote()
            << QStringLiteral("Unreadable text table %1: %2").arg(file.fileName(), error.errorString());
        return {};
    }
    LanguageTable texts;
    const QJsonObject object = document.object();
    texts.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A value that is not a JSON string, such as a number or a nested object, becomes an empty
        // text here. That empty text is what the key then shows: it is found, so it does not fall
        // back to English.
        texts.insert(it.key(), it.value().toString());
    }
    return texts;
}

// Each language's table is read on its first use (start-up reads one, or two with the English
// fallback) and never changed afterwards. Tables are held by pointer so that a text found stays
// where it is when another language is added.
const LanguageTable* languageTable(const QString& languageCode)
{
    static std::map<QString, std::unique_ptr<const LanguageTable>> tables;
    const auto it = tables.find(languageCode);
    if (it != tables.end()) {
        return it->second.get();
    }
    // An unsupported code is neither loaded nor cached, so find() returns nullptr and translate()
    // goes straight to English without reading the resources.
    if (!AppLocalizations::isSupported(languageCode)) {
        return nullptr;
    }
    // The table is cached even when loadLanguage returned it empty, so a missing file is warned
    // about once per run and never read again.
    auto table = std::make_unique<const LanguageTable>(loadLanguage(languageCode));
    const LanguageTable* result = table.get();
    tables.emplace(languageCode, std::move(table));
    return result;
}

const QString* find(const QString& languageCode, QStringView key)
{
    const LanguageTable* language = languageTable(languageCode);
    if (!language) {
        return nullptr;
    }
    // The QHash is keyed by QString, so the view is copied once per lookup. The returned pointer
    // stays valid because cached tables are never changed or freed.
    const auto text = language->constFind(key.toString());
    return text == language->constEnd() ? nullptr : &*text;
}

// The texts of an extraction's notice and field markers, read with translate().
const QStringList kExtractionSourceKeys = {
    QStringLiteral("product_data_taken_from_page"),
    QStringLiteral("field_source_structured_data"),
    QStringLiteral("field_source_ai"),
    QStringLiteral("field_source_rendered_page"),
    QStringLiteral("field_source_page_text"),
};

// The support pages' dates: relative times with "{count}", and the date's pattern (QDate::toString).
const QStringList kDateKeys = {
    QStringLiteral("minutes_ago"),
    QStringLiteral("hours_ago"),
    QStringLiteral("days_ago"),
    QStringLiteral("yesterday"),
    QStringLiteral("date_format"),
    // The theme picker's choice that follows the desktop (read with themeName("system")).
    QStringLiteral("theme_system_name"),
    QStringLiteral("theme_system_description"),
};

// The copy board's notice when copies made elsewhere are seen only while the window has the focus
// (a Wayland desktop without data-control nor XWayland), read with translate().
const QStringList kClipboardModeKeys = {
    QStringLiteral("copy_board_focus_only"),
};

// Keys whose texts carry {name} placeholders, filled by the methods below or by callers of
// translate(). They are kept out of QUIVERLY_L10N_PLAIN_KEYS, which would give each of them a
// no-argument accessor, and parameterisedKeys() returns them.
const QStringList kParameterised = {
    QStringLiteral("saved_to"),
    QStringLiteral("optional_count"),
    QStringLiteral("subject_max_length"),
    QStringLiteral("update_banner_text"),
    QStringLiteral("version"),
    QStringLiteral("extraction_failed"),
    QStringLiteral("product_data_found_ai"),
    QStringLiteral("product_data_found_ai_fallback"),
    QStringLiteral("error_saving_product"),
    QStringLiteral("product_number"),
    QStringLiteral("save_all_success_one"),
    QStringLiteral("save_all_success_other"),
    QStringLiteral("save_all_partial_one"),
    QStringLiteral("save_all_partial_other"),
    QStringLiteral("save_all_failed_one"),
    QStringLiteral("save_all_failed_other"),
    QStringLiteral("failed_details_more"),
    QStringLiteral("logout_warning_products_text_one"),
    QStringLiteral("logout_warning_products_text_other"),
    QStringLiteral("odoo_attributes_not_saved"),
    QStringLiteral("shopify_too_many_options"),
    QStringLiteral("shopify_too_many_variants"),
    QStringLiteral("shopify_price_unreadable"),
    QStringLiteral("duplicate_found_reference"),
    QStringLiteral("duplicate_found_name"),
    QStringLiteral("duplicate_question_one"),
    QStringLiteral("duplicate_question_other"),
    QStringLiteral("duplicate_check_failed"),
    QStringLiteral("fetch_all_progress"),
    QStringLiteral("fetch_all_done"),
    QStringLiteral("ai_token_usage"),
    QStringLiteral("fetch_selected"),
};

} // namespace

const QStringList& AppLocalizations::supportedLanguageCodes()
{
    // The order here is the order of the language menus. "en" must stay in this list, since
    // languageTable() loads only supported codes and the English fallback depends on it.
    static const QStringList codes = {
        QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("es"), QStringLiteral("pl")};
    return codes;
}

bool AppLocalizations::isSupported(const QString& languageCode)
{
    return supportedLanguageCodes().contains(languageCode);
}

AppLocalizations::AppLocalizations(QString languageCode)
    : m_languageCode(std::move(languageCode))
{
}

AppLocalizations AppLocalizations::of()
{
    // The provider is read on each call, so an AppLocalizations made after a language change uses
    // the new language, while one already held keeps its code.
    if (const LocaleProvider* provider = LocaleProvider::current()) {
        return AppLocalizations(provider->languageCode());
    }
    return AppLocalizations(kFallbackLanguage);
}

QString AppLocalizations::translate(QStringView key, const Params& params) const
{
    // Lookup order, e.g. for key "version" in "pl": the Polish table, then the English one, then
    // the literal text "version".
    const QString* found = find(m_languageCode, key);
    if (!found) {
        found = find(kFallbackLanguage, key);
    }
    QString text = found ? *found : key.toString();
    // The portal address is put in before the parameters, so a parameter value that itself
    // contains the token stays unreplaced.
    if (text.contains(kAdminPortalToken)) {
        text.replace(kAdminPortalToken.toString(), AppConfig::adminPortalUrl());
    }
    // Replacement is plain text, in params order. With {{"a","{b}"},{"b","x"}}, the text "{a}"
    // becomes "{b}" and then "x".
    for (const auto& [name, value] : params) {
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    }
    return text;
}

QString AppLocalizations::optionalCount(int count) const
{
    return translate(u"optional_count", {{QStringLiteral("count"), QString::number(count)}});
}

QString AppLocalizations::subjectMaxLength() const
{
    return translate(u"subject_max_length", {{QStringLiteral("max"), QString::number(kSubjectMaxLength)}});
}

QString AppLocalizations::updateBannerText(const QString& version) const
{
    return translate(u"update_banner_text", {{QStringLiteral("version"), version}});
}

QString AppLocalizations::themeName(const QString& storedName) const
{
    // The key is built from the stored name, so an unknown theme shows the composed key, e.g.
    // "theme_ocean_name", when no table has it.
    return translate(QString(QStringLiteral("theme_") + storedName + QStringLiteral("_name")));
}

QString AppLocalizations::themeDescription(const QString& storedName) const
{
    return translate(QString(QStringLiteral("theme_") + storedName + QStringLiteral("_description")));
}

QString AppLocalizations::versionLabel(const QString& version) const
{
    return translate(u"version", {{QStringLiteral("version"), version}});
}

QString AppLocalizations::extractionFailed(const QString& error) const
{
    return translate(u"extraction_failed", {{QStringLiteral("error"), error}});
}

QString AppLocalizations::productDataFoundAI(const QString& provider) const
{
    return translate(u"product_data_found_ai", {{QStringLiteral("provider"), provider}});
}

QString AppLocalizations::aiTokenUsage(qint64 inputTokens, qint64 outputTokens) const
{
    // The counts in the language's own digit grouping: "1,234", "1 234", "1.234".
    const QLocale locale(m_languageCode);
    // QLocale is given only the language code, so the digit grouping follows that language's
    // default region.
    return translate(u"ai_token_usage",
        {{QStringLiteral("input"), locale.toString(inputTokens)},
            {QStringLiteral("output"), locale.toString(outputTokens)}});
}

QString AppLocalizations::productDataFoundAIFallback(const QString& reason) const
{
    return translate(u"product_data_found_ai_fallback", {{QStringLiteral("reason"), reason}});
}

QStringList AppLocalizations::allKeys()
{
    QStringList keys;
// The X-macro expands to one append per plain key, in QUIVERLY_L10N_PLAIN_KEYS order, ahead of the
// hand-kept lists.
#define QUIVERLY_L10N_KEY(name, key) keys.append(QStringLiteral(key));
    QUIVERLY_L10N_PLAIN_KEYS(QUIVERLY_L10N_KEY)
#undef QUIVERLY_L10N_KEY
    keys.append(kParameterised);
    keys.append(kExtractionSourceKeys);
    keys.append(kDateKeys);
    keys.append(kClipboardModeKeys);
    return keys;
}

QStringList AppLocalizations::parameterisedKeys()
{
    return kParameterised;
}

std::optional<QString> AppLocalizations::rawText(const QString& languageCode, const QString& key)
{
    // Unlike translate(), there is no English fallback and no substitution. An absent key, or an
    // unsupported language, gives nullopt.
    if (const QString* text = find(languageCode, key)) {
        return *text;
    }
    return std::nullopt;
}

} // namespace quiverly
