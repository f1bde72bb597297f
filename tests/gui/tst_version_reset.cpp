/*
 * Checks resetCacheOnVersionChange against a real INI-backed QSettings in a temporary directory. A
 * first run only records the version string, and an identical version leaves every key alone. Any
 * difference in the full string, including the build suffix after "+", drops every key except
 * installed_version, app_locale and app_theme. init runs before each test function and deletes and
 * reopens prefs.ini, so each case starts from an empty file.
 */
#include "gui/app/version_reset.h"
#include "test_support.h"

#include <QSettings>
#include <QTemporaryDir>

using namespace quiverly;

class TestCacheReset : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Replaced in init before every test function, so each test works on a newly opened settings
    // object.
    std::unique_ptr<QSettings> m_settings;

private Q_SLOTS:
    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        QVERIFY(m_dir.isValid());
        // The file is removed first because QSettings would read an existing prefs.ini, carrying
        // the previous test's keys into this one.
        QFile::remove(m_dir.filePath(QStringLiteral("prefs.ini")));
        m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    }

    void firstRunWritesVersionAndClearsNothing()
    {
        m_settings->setValue(QStringLiteral("tutorial_completed"), true);
        // No installed_version key exists yet, so this is the first-run path: the version is
        // stored and tutorial_completed must survive.
        resetCacheOnVersionChange(*m_settings, QStringLiteral("1.4.2+17"));
        QCOMPARE(m_settings->value(QStringLiteral("installed_version")).toString(), QStringLiteral("1.4.2+17"));
        QVERIFY(m_settings->value(QStringLiteral("tutorial_completed")).toBool());
    }

    void sameVersionKeepsEverything()
    {
        m_settings->setValue(QStringLiteral("installed_version"), QStringLiteral("1.4.2+17"));
        m_settings->setValue(QStringLiteral("tutorial_completed"), true);
        // Stored and passed versions match exactly, so nothing may be removed.
        resetCacheOnVersionChange(*m_settings, QStringLiteral("1.4.2+17"));
        QVERIFY(m_settings->value(QStringLiteral("tutorial_completed")).toBool());
    }

    // Three rows: only the +build part changes, the version part changes, and a change with no
    // locale or theme set, which checks that the kept keys are not created when absent.
    void changedVersionKeepsOnlyLanguageAndTheme_data()
    {
        QTest::addColumn<QString>("newVersion");
        QTest::addColumn<bool>("withChoices");
        QTest::newRow("build number changed") << "1.4.2+18" << true;
        QTest::newRow("version changed") << "1.5.0+17" << true;
        QTest::newRow("no language or theme chosen") << "1.5.0+17" << false;
    }
    void changedVersionKeepsOnlyLanguageAndTheme()
    {
        QFETCH(QString, newVersion);
        QFETCH(bool, withChoices);
        m_settings->setValue(QStringLiteral("installed_version"), QStringLiteral("1.4.2+17"));
        m_settings->setValue(QStringLiteral("tutorial_completed"), true);
        if (withChoices) {
            m_settings->setValue(QStringLiteral("app_locale"), QStringLiteral("de"));
            m_settings->setValue(QStringLiteral("app_theme"), QStringLiteral("ocean"));
        }
        resetCacheOnVersionChange(*m_settings, newVersion);
        // Any key outside the kept set, such as this one, must be gone after a version change.
        QVERIFY(!m_settings->contains(QStringLiteral("tutorial_completed")));
        QCOMPARE(m_settings->value(QStringLiteral("installed_version")).toString(), newVersion);
        QStringList expectedKeys{QStringLiteral("installed_version")};
        if (withChoices) {
            QCOMPARE(m_settings->value(QStringLiteral("app_locale")).toString(), QStringLiteral("de"));
            QCOMPARE(m_settings->value(QStringLiteral("app_theme")).toString(), QStringLiteral("ocean"));
            expectedKeys << QStringLiteral("app_locale") << QStringLiteral("app_theme");
        }
        // Both lists are sorted because allKeys promises no order. Comparing the full list proves
        // that nothing else was left behind.
        QStringList keys = m_settings->allKeys();
        keys.sort();
        expectedKeys.sort();
        QCOMPARE(keys, expectedKeys);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestCacheReset)
#include "tst_version_reset.moc"
