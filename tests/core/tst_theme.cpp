/*
 * Checks the theme catalogue and its colour pipeline: per-type names, seeds and texts, and name
 * lookup falling back to mocha. It then covers the HCT conversion against reference values, tonal
 * palettes, seed-generated schemes, the fixed light and dark theme data, and the shadows. Last
 * come `ThemeProvider` restoring and storing the choice through `QSettings`. Provider tests each
 * get an INI file in a temporary directory that is deleted before use, so a stored theme from one
 * row is not seen by the next.
 */
#include "base/preference_keys.h"
#include "test_support.h"
#include "theme/app_theme.h"
#include "theme/hct.h"
#include "theme/theme_provider.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdlib>

using namespace quiverly;

Q_DECLARE_METATYPE(quiverly::AppThemeType)

namespace
{

// Only red, green and blue are compared, with alpha ignored. With the default tolerance, channels
// 2 apart pass and 3 apart fail.
bool closeColor(QRgb actual, QRgb expected, int tolerance = 2)
{
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance
        && std::abs(qGreen(actual) - qGreen(expected)) <= tolerance
        && std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

// Eight lowercase hex digits, zero-padded, for readable failure messages.
QString hex(QRgb argb)
{
    return QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0'));
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT

private:
    // One temporary directory for the whole test object, removed with it.
    QTemporaryDir m_dir;

    std::unique_ptr<QSettings> freshSettings()
    {
        const QString path = m_dir.filePath(QStringLiteral("theme.ini"));
        // Deleting the file first means the new `QSettings` starts with no stored theme.
        QFile::remove(path);
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    }

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void typesSeedsAndNames_data()
    {
        QTest::addColumn<AppThemeType>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("seed");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("description");
        // The seed is given as a `uint` so it compares directly with `QColor::rgba()`. midnight's
        // display name differs from its key.
        QTest::newRow("ocean") << AppThemeType::ocean << "ocean" << 0xFF0891B2u << "Ocean"
                               << "Calm cyan tones";
        QTest::newRow("sage") << AppThemeType::sage << "sage" << 0xFF6B8E6Bu << "Sage"
                              << "Soft green tones";
        QTest::newRow("mocha") << AppThemeType::mocha << "mocha" << 0xFFA47764u << "Mocha"
                               << "Warm brown tones";
        QTest::newRow("slate") << AppThemeType::slate << "slate" << 0xFF475569u << "Slate"
                               << "Neutral gray tones";
        QTest::newRow("rose") << AppThemeType::rose << "rose" << 0xFFDB2777u << "Rose"
                              << "Soft pink tones";
        QTest::newRow("amethyst") << AppThemeType::amethyst << "amethyst" << 0xFF7C3AEDu << "Amethyst"
                                  << "Rich purple tones";
        QTest::newRow("midnight") << AppThemeType::midnight << "midnight" << 0xFF60A5FAu << "Dark Mode"
                                  << "Easy on the eyes";
    }

    void typesSeedsAndNames()
    {
        QFETCH(AppThemeType, type);
        QFETCH(QString, name);
        QFETCH(uint, seed);
        QFETCH(QString, displayName);
        QFETCH(QString, description);
        const AppThemeTypeInfo& info = appThemeTypeInfo(type);
        QCOMPARE(info.name, name);
        QCOMPARE(info.displayName, displayName);
        QCOMPARE(info.description, description);
        QCOMPARE(AppTheme::getThemeSeedColor(type).rgba(), seed);
        QCOMPARE(appThemeTypeFromName(name), type);
        // Exactly one type, midnight, yields a dark theme.
        QCOMPARE(AppTheme::getTheme(type).dark, type == AppThemeType::midnight);
        // The table's order is the picker's order.
        QCOMPARE(allAppThemeTypes().at(static_cast<int>(type)).type, type);
    }

    void unknownNamesGiveMocha_data()
    {
        QTest::addColumn<QString>("name");
        // Lookup is by exact, case-sensitive key: a display name or a capitalised key falls back
        // to mocha just like unknown or empty text.
        QTest::newRow("empty") << QString();
        QTest::newRow("unknown") << QStringLiteral("neon");
        QTest::newRow("display name") << QStringLiteral("Dark Mode");
        QTest::newRow("wrong case") << QStringLiteral("Ocean");
    }

    void unknownNamesGiveMocha()
    {
        QFETCH(QString, name);
        QCOMPARE(appThemeTypeFromName(name), AppThemeType::mocha);
    }

    void hctMatchesTheColourScience_data()
    {
        QTest::addColumn<uint>("argb");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("chroma");
        QTest::addColumn<double>("tone");
        QTest::newRow("red") << 0xFFFF0000u << 27.408 << 113.357 << 53.233;
        QTest::newRow("green") << 0xFF00FF00u << 142.139 << 108.410 << 87.737;
        QTest::newRow("blue") << 0xFF0000FFu << 282.788 << 87.230 << 32.302;
        // A hue of -1 marks rows whose hue is not checked: for white and black, chroma is near
        // zero and hue carries no meaning.
        QTest::newRow("white") << 0xFFFFFFFFu << -1.0 << 2.869 << 100.0;
        QTest::newRow("black") << 0xFF000000u << -1.0 << 0.0 << 0.0;
    }

    void hctMatchesTheColourScience()
    {
        QFETCH(uint, argb);
        QFETCH(double, hue);
        QFETCH(double, chroma);
        QFETCH(double, tone);
        const Hct hct = Hct::fromArgb(argb);
        if (hue >= 0) {
            QVERIFY2(std::abs(hct.hue - hue) < 0.01, qPrintable(QString::number(hct.hue)));
        }
        QVERIFY2(std::abs(hct.chroma - chroma) < 0.01, qPrintable(QString::number(hct.chroma)));
        QVERIFY2(std::abs(hct.tone - tone) < 0.01, qPrintable(QString::number(hct.tone)));
        // Back to the same colour.
        QVERIFY(closeColor(Hct::toArgb(hct.hue, hct.chroma, hct.tone), argb, 1));
    }

    void tonesHaveTheirLightnessAndOutOfGamutChromaIsLowered()
    {
        for (const auto& info : allAppThemeTypes()) {
            const Hct seed = Hct::fromArgb(info.seed);
            // Each theme's seed hue at chroma 48 must give tones whose L* lies within 0.6 of the
            // requested tone, so tone works as lightness for every hue.
            const TonalPalette palette(seed.hue, 48);
            for (int tone : {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 99, 100}) {
                QVERIFY2(std::abs(lstarFromArgb(palette.tone(tone)) - tone) < 0.6,
                    qPrintable(info.name + QString::number(tone)));
            }
        }
        // A chroma no sRGB colour reaches: the most colourful one of that hue and tone.
        const QRgb vivid = Hct::toArgb(282.788, 200, 32.302);
        // Asking for chroma 200 at the blue row's hue and tone returns a colour within 2 per
        // channel of that row's colour.
        QVERIFY(closeColor(vivid, 0xFF0000FF, 2));
    }

    void schemeOfAKnownSeed()
    {
        // Reference values of the Material 3 scheme for a pure blue seed.
        const ColorScheme light = ColorScheme::fromSeed(0xFF0000FF, false);
        // A tolerance of 2 absorbs rounding; the actual value is printed on failure.
        QVERIFY2(closeColor(light.primary.rgb(), 0xFF343DFF), qPrintable(hex(light.primary.rgb())));
        const ColorScheme dark = ColorScheme::fromSeed(0xFF0000FF, true);
        QVERIFY2(closeColor(dark.primary.rgb(), 0xFFBEC2FF), qPrintable(hex(dark.primary.rgb())));
        // `onPrimary` must match exactly, with no tolerance.
        QCOMPARE(light.onPrimary.rgb(), 0xFFFFFFFFu);
    }

    void lightThemesShareEverythingButTheSchemeRoles()
    {
        // Ocean is the reference light theme, and its background and surface ladder are fixed
        // values.
        const ThemeData& reference = AppTheme::getTheme(AppThemeType::ocean);
        QCOMPARE(reference.windowBackground.rgba(), 0xFFF8FAFCu);
        QCOMPARE(reference.colorScheme.surface.rgba(), 0xFFFFFFFFu);
        QCOMPARE(reference.colorScheme.surfaceContainerLow.rgba(), 0xFFF8FAFCu);
        QCOMPARE(reference.colorScheme.surfaceContainer.rgba(), 0xFFF1F5F9u);
        QCOMPARE(reference.colorScheme.surfaceContainerHigh.rgba(), 0xFFE2E8F0u);
        QCOMPARE(reference.colorScheme.surfaceContainerHighest.rgba(), 0xFFCBD5E1u);
        // The lambda takes a copy, blanks the seed-driven roles and returns it, so only the roles
        // meant to be shared stay to compare.
        auto seedFree = [](ComponentColors c) {
            // Roles taken from the generated scheme differ by seed by design.
            for (QColor* role : {&c.inputFocusedBorder, &c.inputLabel, &c.inputFloatingLabel, &c.inputHint,
                     &c.fabBackground, &c.fabForeground, &c.tabSelected, &c.segmentBorder, &c.segmentSelectedBackground,
                     &c.segmentSelectedText, &c.segmentUnselectedText, &c.switchThumbOn, &c.switchTrackOn}) {
                *role = QColor();
            }
            return c;
        };
        auto same = [](const ComponentColors& a, const ComponentColors& b) {
            // The two structs are compared byte for byte, so every remaining role must be
            // identical in its stored form, not just equal in colour.
            return std::memcmp(&a, &b, sizeof(ComponentColors)) == 0;
        };
        const ComponentColors referenceComponents = seedFree(reference.components);
        for (const auto& info : allAppThemeTypes()) {
            const ThemeData& theme = AppTheme::getTheme(info.type);
            // The dark theme must differ even with the seed-driven roles blanked.
            if (theme.dark) {
                QVERIFY(!same(seedFree(theme.components), referenceComponents));
                continue;
            }
            QVERIFY2(same(seedFree(theme.components), referenceComponents), qPrintable(info.name));
            QCOMPARE(theme.textTheme.bodyMedium.color, reference.textTheme.bodyMedium.color);
            QCOMPARE(theme.textTheme.headlineSmall.color, reference.textTheme.headlineSmall.color);
            QCOMPARE(theme.textTheme.labelSmall.color, reference.textTheme.labelSmall.color);
            // Every light theme keeps the same top-bar background.
            QCOMPARE(theme.components.topBarBackground.rgba(), 0xFFFFFFFFu);
            if (info.type != AppThemeType::ocean) {
                // Each other light theme must still differ from ocean in its primary colour.
                QVERIFY(theme.colorScheme.primary != reference.colorScheme.primary);
            }
        }
    }

    void darkTheme()
    {
        const ThemeData& dark = AppTheme::getTheme(AppThemeType::midnight);
        QVERIFY(dark.colorScheme.dark);
        QCOMPARE(dark.windowBackground.rgba(), 0xFF18181Bu);
        QCOMPARE(dark.colorScheme.surfaceContainerLowest.rgba(), 0xFF09090Bu);
        QCOMPARE(dark.colorScheme.surfaceContainerHighest.rgba(), 0xFF52525Bu);
        QCOMPARE(dark.components.cardBackground.rgba(), 0xFF27272Au);
        QCOMPARE(dark.textTheme.displayLarge.color.rgba(), 0xFFFAFAFAu);
        // Light ink on a dark surface, and a light primary for contrast.
        QVERIFY(lstarFromArgb(dark.colorScheme.primary.rgb()) > 70);
        QVERIFY(lstarFromArgb(AppTheme::getTheme(AppThemeType::mocha).colorScheme.primary.rgb()) < 50);
    }

    void shadows()
    {
        // The card shadow has two layers; the first sits 2 down with blur 8, and its alpha is 0.04
        // × 255 rounded, 10. The subtle shadow's 0.03 × 255 rounds to 8.
        QCOMPARE(AppTheme::cardShadow().size(), 2);
        QCOMPARE(AppTheme::cardShadow().at(0).offset, QPointF(0, 2));
        QCOMPARE(AppTheme::cardShadow().at(0).blurRadius, 8.0);
        QCOMPARE(AppTheme::cardShadow().at(0).color.alpha(), qRound(0.04 * 255));
        QCOMPARE(AppTheme::subtleShadow().size(), 1);
        QCOMPARE(AppTheme::subtleShadow().at(0).color.alpha(), qRound(0.03 * 255));
    }

    void providerStartsWithMochaAndRestoresTheStoredTheme_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<AppThemeType>("expected");
        QTest::newRow("fresh installation") << QVariant() << AppThemeType::mocha;
        QTest::newRow("midnight") << QVariant(QStringLiteral("midnight")) << AppThemeType::midnight;
        QTest::newRow("rose") << QVariant(QStringLiteral("rose")) << AppThemeType::rose;
        QTest::newRow("unknown name") << QVariant(QStringLiteral("sunset")) << AppThemeType::mocha;
        QTest::newRow("not a text") << QVariant(42) << AppThemeType::mocha;
    }

    void providerStartsWithMochaAndRestoresTheStoredTheme()
    {
        QFETCH(QVariant, stored);
        QFETCH(AppThemeType, expected);
        auto settings = freshSettings();
        // An invalid `QVariant` writes nothing, which stands for a fresh installation.
        if (stored.isValid()) {
            settings->setValue(kPrefAppTheme.toString(), stored);
        }
        ThemeProvider provider(settings.get());
        QCOMPARE(provider.themeType(), expected);
        // Addresses are compared: both the provider and the static `currentTheme` must return the
        // very `ThemeData` object that `AppTheme` holds.
        QCOMPARE(&provider.themeData(), &AppTheme::getTheme(expected));
        QCOMPARE(&ThemeProvider::currentTheme(), &AppTheme::getTheme(expected));
    }

    void choosingAThemeStoresItOnce()
    {
        auto settings = freshSettings();
        ThemeProvider provider(settings.get());
        // The spy counts `changed` emissions across the calls below.
        QSignalSpy changed(&provider, &ThemeProvider::changed);
        provider.setTheme(AppThemeType::rose);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(settings->value(kPrefAppTheme.toString()).toString(), QStringLiteral("rose"));
        // With the key removed, choosing the same theme again must neither emit nor write, which
        // shows that an unchanged choice is ignored.
        settings->remove(kPrefAppTheme.toString());
        provider.setTheme(AppThemeType::rose);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!settings->contains(kPrefAppTheme.toString()));

        provider.setTheme(AppThemeType::midnight);
        // A second provider on the same settings reads back the theme the first one stored.
        ThemeProvider restarted(settings.get());
        QCOMPARE(restarted.themeType(), AppThemeType::midnight);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestTheme)
#include "tst_theme.moc"
