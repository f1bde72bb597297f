/*
 * Checks the translated texts and the language provider: every key exists in every supported
 * language with the English placeholders, the product name and admin portal address are filled in,
 * sample rows match word for word in each language, numbers are grouped as each language writes
 * them, unknown languages and keys fall back to English and then to the key itself, and the
 * provider stores the chosen language in settings and reads it back on the next start. Settings
 * live in INI files inside one temporary directory, and each test starts from an empty file. The
 * sample rows pair the languages by index, so the order of supportedLanguageCodes must match the
 * en, fr, de, es, pl order of each row's list.
 */
#include "base/app_config.h"
#include "base/preference_keys.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_provider.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quiverly;

namespace
{

// Lists a text's placeholders so two texts can be compared regardless of where each language puts
// them: every {name} match, plus one entry per admin portal token, sorted. Duplicates count, so
// "{max} or {max}" gives two entries and would not equal a text with only one.
QStringList placeholdersOf(const QString& text)
{
    QStringList names;
    // Static so the pattern is compiled once; only lowercase letters and underscores count, so
    // "{Max}" or "{max1}" are not taken as placeholders.
    static const QRegularExpression pattern(QStringLiteral("\\{[a-z_]+\\}"));
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        names.append(it.next().captured());
    }
    // QStringList(n, s) holds n copies of the token, one per occurrence counted in the text.
    names.append(
        QStringList(text.count(AppLocalizations::kAdminPortalToken), AppLocalizations::kAdminPortalToken.toString()));
    names.sort();
    return names;
}

} // namespace

class TestLocalization : public QObject
{
    Q_OBJECT

private:
    // One directory for the whole test object; QTemporaryDir removes it with its files when the
    // object is destroyed.
    QTemporaryDir m_dir;

    std::unique_ptr<QSettings> freshSettings(const QString& name)
    {
        const QString path = m_dir.filePath(name + QStringLiteral(".ini"));
        // Removing the file first means a name used again, as in every row of
        // storedLanguageIsResolved, starts without the values an earlier row wrote.
        QFile::remove(path);
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    }

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void everyKeyInEveryLanguageWithTheSamePlaceholders()
    {
        const QStringList keys = AppLocalizations::allKeys();
        // The interface texts, the product extraction progress text, the browser sign-in sheet's
        // two texts, the support ticket labels and feedback texts, the save results, sign-out
        // warning and keyboard texts, the Odoo attribute notice, the shop's refusals, the duplicate
        // question, the fetching of several links (all or the marked ones), the first-use hints, the
        // source markers of extracted fields and the block pages' reasons included, the question
        // before a running save is stopped by signing out or quitting, the pause button's two
        // states, the support pages' relative times and date pattern, the save's destination, the
        // theme that follows the desktop, an AI run's token figures, and the copy board's notice
        // that copies are seen while the window has the focus.
        QCOMPARE(keys.size(), 384);
        // A set of the keys as large as the list proves no key is listed twice.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), keys.size());
        for (const QString& language : AppLocalizations::supportedLanguageCodes()) {
            int untranslated = 0;
            for (const QString& key : keys) {
                const auto text = AppLocalizations::rawText(language, key);
                QVERIFY2(text.has_value(), qPrintable(language + u' ' + key));
                // A text made only of blank space counts as missing.
                QVERIFY2(!text->trimmed().isEmpty(), qPrintable(language + u' ' + key));
                const QString english = *AppLocalizations::rawText(QStringLiteral("en"), key);
                QVERIFY2(placeholdersOf(*text) == placeholdersOf(english), qPrintable(language + u' ' + key));
                // Counts texts left exactly as in English; a few such as short words shared
                // between languages are allowed, but ten or more fail the language.
                if (language != u"en" && *text == english) {
                    ++untranslated;
                }
            }
            // A language copied from English instead of translated shows up here.
            QVERIFY2(untranslated < 10, qPrintable(language));
        }
        // No stray keys either: a key only one language knows would be a typo.
        QFile file(QStringLiteral(":/l10n/fr.json"));
        // The French table's top-level member count must equal the key count, so a key present in
        // that file but absent from allKeys fails here.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().size(), keys.size());
    }

    void productNameAndSiteAddressStandInEveryLanguage()
    {
        // The address set here must appear in each site text below in place of the admin portal
        // token.
        AppConfig::setAdminPortalUrl(QStringLiteral("https://office.example.test"));
        const QStringList siteKeys = {
            QStringLiteral("no_crm_admin"),
            QStringLiteral("faq_how_invite_team_answer"),
            QStringLiteral("faq_reorder_fields_answer"),
            QStringLiteral("faq_add_users_answer"),
            QStringLiteral("faq_cancel_subscription_answer"),
            QStringLiteral("faq_change_password_answer"),
        };
        for (const QString& language : AppLocalizations::supportedLanguageCodes()) {
            const AppLocalizations l10n(language);
            QCOMPARE(l10n.appName(), QStringLiteral("Quiverly"));
            QVERIFY(l10n.tutorialWelcomeTitle().contains(u"Quiverly"));
            QVERIFY(l10n.tutorialUrlExtractionDesc().contains(u"Quiverly"));
            for (const QString& key : siteKeys) {
                const QString text = l10n.translate(key);
                QVERIFY2(text.contains(u"https://office.example.test"), qPrintable(language + u' ' + key));
                QVERIFY(!text.contains(AppLocalizations::kAdminPortalToken));
            }
        }
        // The full English sentence shows where the address lands inside the text.
        QCOMPARE(AppLocalizations(QStringLiteral("en")).noCrmAdmin(),
            QStringLiteral("No CRM connection configured. Please connect to https://office.example.test to "
                           "configure your CRM connection."));
    }

    // Each row names a key and its text in every language, with no parameters to fill.
    void sampleRows_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("texts"); // en, fr, de, es, pl
        QTest::newRow("field_required") << QStringLiteral("field_required")
                                        << QStringList{QStringLiteral("This field is required"),
                                               QStringLiteral("Ce champ est requis"),
                                               QStringLiteral("Dieses Feld ist erforderlich"),
                                               QStringLiteral("Este campo es obligatorio"),
                                               QStringLiteral("To pole jest wymagane")};
        QTest::newRow("cancel") << QStringLiteral("cancel")
                                << QStringList{QStringLiteral("Cancel"), QStringLiteral("Annuler"),
                                       QStringLiteral("Abbrechen"), QStringLiteral("Cancelar"),
                                       QStringLiteral("Anuluj")};
        QTest::newRow("today_at") << QStringLiteral("today_at")
                                  << QStringList{QStringLiteral("Today at"), QStringLiteral("Aujourd'hui à"),
                                         QStringLiteral("Heute um"), QStringLiteral("Hoy a las"),
                                         QStringLiteral("Dziś o")};
        QTest::newRow("subject_max_length") << QStringLiteral("subject_max_length")
                                            << QStringList{QStringLiteral("Subject must be {max} characters or less"),
                                                   QStringLiteral("Le sujet doit contenir {max} caractères ou moins"),
                                                   QStringLiteral("Der Betreff darf höchstens {max} Zeichen lang sein"),
                                                   QStringLiteral("El asunto debe tener {max} caracteres o menos"),
                                                   QStringLiteral("Temat może mieć maksymalnie {max} znaków")};
    }

    // Texts with counts and details: each language keeps its placeholders where its grammar wants them.
    void countedRows_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("texts"); // en, fr, de, es, pl
        // The Polish text puts the failed count in parentheses after the word, so each language's
        // placeholders are filled in its own position.
        QTest::newRow("save_all_partial_other")
            << QStringLiteral("save_all_partial_other")
            << QStringList{
                   QStringLiteral("2 products saved successfully.\n1 failed:\n• A: x\nFailed products remain in the "
                                  "list."),
                   QStringLiteral("2 produits enregistrés avec succès.\n1 en échec :\n• A: x\nLes produits en "
                                  "échec restent dans la liste."),
                   QStringLiteral("2 Produkte erfolgreich gespeichert.\n1 fehlgeschlagen:\n• A: x\nFehlgeschlagene "
                                  "Produkte bleiben in der Liste."),
                   QStringLiteral("2 productos guardados correctamente.\n1 con errores:\n• A: x\nLos productos "
                                  "con errores siguen en la lista."),
                   QStringLiteral("Zapisane produkty: 2.\nNieudane (1):\n• A: x\nNiezapisane produkty pozostają "
                                  "na liście.")};
        QTest::newRow("product_saved_successfully")
            << QStringLiteral("product_saved_successfully")
            << QStringList{QStringLiteral("Product saved successfully"),
                   QStringLiteral("Produit enregistré avec succès"), QStringLiteral("Produkt erfolgreich gespeichert"),
                   QStringLiteral("Producto guardado correctamente"), QStringLiteral("Produkt został zapisany")};
    }

    void countedRows()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, texts);
        // Every row gets the same saved, failed and details values; a text without those
        // placeholders, like product_saved_successfully, comes out unchanged.
        const AppLocalizations::Params params = {{QStringLiteral("saved"), QStringLiteral("2")},
            {QStringLiteral("failed"), QStringLiteral("1")}, {QStringLiteral("details"), QStringLiteral("• A: x")}};
        const QStringList& languages = AppLocalizations::supportedLanguageCodes();
        // Index i pairs each language with the text at the same place in the row's list.
        for (int i = 0; i < languages.size(); ++i) {
            QCOMPARE(AppLocalizations(languages.at(i)).translate(key, params), texts.at(i));
        }
    }

    void sampleRows()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, texts);
        const QStringList& languages = AppLocalizations::supportedLanguageCodes();
        for (int i = 0; i < languages.size(); ++i) {
            QCOMPARE(AppLocalizations(languages.at(i)).translate(key), texts.at(i));
        }
    }

    // The tokens an AI extraction used, the counts grouped as each language writes numbers.
    void tokenUsage()
    {
        // English groups thousands with commas, so 1234 becomes "1,234".
        QCOMPARE(
            AppLocalizations(QStringLiteral("en")).aiTokenUsage(1234, 56), QStringLiteral("(1,234 tokens in, 56 out)"));
        // German groups with dots and uses its own words around the counts.
        QCOMPARE(AppLocalizations(QStringLiteral("de")).aiTokenUsage(1234567, 56),
            QStringLiteral("(1.234.567 Tokens Eingabe, 56 Ausgabe)"));
        // For these languages the grouped number is taken from QLocale rather than written out,
        // and no "{" may remain, so every placeholder was filled.
        for (const QString& language : {QStringLiteral("fr"), QStringLiteral("es"), QStringLiteral("pl")}) {
            const QString text = AppLocalizations(language).aiTokenUsage(1234567, 56);
            QVERIFY2(text.contains(QLocale(language).toString(1234567)), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("56")) && !text.contains(u'{'), qPrintable(text));
        }
    }

    // A key no language knows comes back as the key itself, in every supported language.
    void fallbackToEnglishThenToTheKey()
    {
        for (const QString& language : AppLocalizations::supportedLanguageCodes()) {
            QCOMPARE(AppLocalizations(language).translate(u"no_such_key"), QStringLiteral("no_such_key"));
        }
        // "it" is not a supported language, so a known key gives the English text and an unknown
        // one still gives the key.
        QCOMPARE(AppLocalizations(QStringLiteral("it")).cancel(), QStringLiteral("Cancel"));
        QCOMPARE(AppLocalizations(QStringLiteral("it")).translate(u"no_such_key"), QStringLiteral("no_such_key"));
        // Without a provider in scope the texts are English.
        QVERIFY(!LocaleProvider::current());
        QCOMPARE(AppLocalizations::of().languageCode(), QStringLiteral("en"));
    }

    void placeholders()
    {
        const AppLocalizations en(QStringLiteral("en"));
        const AppLocalizations fr(QStringLiteral("fr"));
        QCOMPARE(en.optionalCount(3), QStringLiteral("Optional (3)"));
        QCOMPARE(fr.optionalCount(3), QStringLiteral("Optionnel (3)"));
        // subjectMaxLength fills in 100 itself, with no parameter from the caller.
        QCOMPARE(en.subjectMaxLength(), QStringLiteral("Subject must be 100 characters or less"));
        QCOMPARE(fr.subjectMaxLength(), QStringLiteral("Le sujet doit contenir 100 caractères ou moins"));
        // translate without parameters leaves the placeholder as written; versionLabel on the next
        // line fills it.
        QCOMPARE(en.translate(u"version"), QStringLiteral("Version {version}"));
        QCOMPARE(en.versionLabel(QStringLiteral("1.4.2")), QStringLiteral("Version 1.4.2"));
        QCOMPARE(en.translate(u"sign_in_with", {{QStringLiteral("provider"), QStringLiteral("Google")}}),
            QStringLiteral("Sign in with Google"));
        QCOMPARE(en.productDataFoundAIFallback(QStringLiteral("quota")),
            QStringLiteral("AI unavailable: quota. Used rule-based extraction."));
        // A value for a placeholder the text lacks changes nothing.
        QCOMPARE(en.translate(u"update_banner_text", {{QStringLiteral("other"), QStringLiteral("x")}}),
            en.translate(u"update_banner_text"));
    }

    void providerStartsInFrenchAndRemembersTheChoice()
    {
        // Nothing is stored yet, so the provider starts in French without writing a value.
        auto settings = freshSettings(QStringLiteral("locale"));
        {
            LocaleProvider provider(settings.get());
            QCOMPARE(provider.languageCode(), QStringLiteral("fr"));
            // While the provider lives it is the current one, and of() follows its language.
            QCOMPARE(LocaleProvider::current(), &provider);
            QCOMPARE(AppLocalizations::of().cancel(), QStringLiteral("Annuler"));
            QVERIFY(!settings->contains(kPrefAppLocale.toString()));

            QSignalSpy changed(&provider, &LocaleProvider::changed);
            provider.setLocale(QStringLiteral("de"));
            QCOMPARE(changed.count(), 1);
            QCOMPARE(settings->value(kPrefAppLocale.toString()).toString(), QStringLiteral("de"));
            QCOMPARE(AppLocalizations::of().cancel(), QStringLiteral("Abbrechen"));

            // The language in effect again: nobody notified, nothing written.
            settings->remove(kPrefAppLocale.toString());
            provider.setLocale(QStringLiteral("de"));
            QCOMPARE(changed.count(), 1);
            QVERIFY(!settings->contains(kPrefAppLocale.toString()));
            // Writes "pl", which the new provider below reads on start.
            provider.setLocale(QStringLiteral("pl"));
        }
        // Once the provider is destroyed, current() is null again.
        QVERIFY(!LocaleProvider::current());
        LocaleProvider restarted(settings.get());
        QCOMPARE(restarted.languageCode(), QStringLiteral("pl"));
    }

    // How a stored value is resolved: a region suffix is cut to the language, an unsupported code
    // gives English rather than the French default, and an empty stored value behaves like no
    // value and gives French.
    void storedLanguageIsResolved_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("supported") << QStringLiteral("es") << QStringLiteral("es");
        QTest::newRow("with region") << QStringLiteral("de_AT") << QStringLiteral("de");
        QTest::newRow("unsupported") << QStringLiteral("xx") << QStringLiteral("en");
        QTest::newRow("empty keeps the default") << QString() << QStringLiteral("fr");
    }

    void storedLanguageIsResolved()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        auto settings = freshSettings(QStringLiteral("resolve"));
        // The value is written even when empty, so the empty row tests a key that exists with no
        // text, not a missing key.
        settings->setValue(kPrefAppLocale.toString(), stored);
        LocaleProvider provider(settings.get());
        QCOMPARE(provider.languageCode(), expected);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestLocalization)
#include "tst_localization.moc"
