/*
 * Data-driven Qt Test cases check the URL and database-name helpers against fixed input and
 * expected-output rows. Each `_data` slot declares its columns and adds rows, and the same-named
 * test slot reads one row at a time with QFETCH. Qt calls init before every test function, so
 * QUIVERLY_FAIL_ON_WARNINGS runs once per row. The rows show that prepareUrlForApi keeps case
 * while stripping blanks and trailing slashes. They also show that the normalizers lower case
 * first, and that config equality needs all four values present.
 */
#include "base/url_utils.h"
#include "test_support.h"

using namespace quiverly;
using OptText = std::optional<QString>;
// QTest::addColumn and QFETCH carry values through QVariant, so std::optional<QString> must be a
// declared metatype before the areCrmConfigsEqual rows can hold it.
Q_DECLARE_METATYPE(OptText)

static OptText opt(const char16_t* text)
{
    // Always returns an engaged optional, which lets a row tell a present value apart from the
    // disengaged `none` used for absent ones.
    return QString::fromUtf16(text);
}

class TestUrlUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void prepareUrlForApi_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Surrounding blanks and all three trailing slashes go, while scheme, host and path keep
        // their capitals.
        QTest::newRow("blanks and three slashes, case kept") << "  https://Odoo.Example.COM/Path///  "
                                                             << "https://Odoo.Example.COM/Path";
        QTest::newRow("lower alias") << "http://host.docker.internal:8069/"
                                     << "http://localhost:8069";
        // Only the alias is replaced and the scheme stays upper case, so the all-capitals alias is
        // matched as well as the all-lower one.
        QTest::newRow("upper alias") << "HTTP://HOST.DOCKER.INTERNAL:8069"
                                     << "HTTP://localhost:8069";
        // An alias in mixed case is not recognised and passes through unchanged.
        QTest::newRow("mixed-case alias kept") << "http://Host.Docker.Internal"
                                               << "http://Host.Docker.Internal";
        QTest::newRow("empty") << ""
                               << "";
        // After the blanks and then the slashes are stripped nothing is left, so the result is
        // empty.
        QTest::newRow("only slashes") << " /// "
                                      << "";
    }
    void prepareUrlForApi()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(quiverly::prepareUrlForApi(input), expected);
    }

    void normalizeUrlAndDbName_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("db");
        // The db column shows that normalizeDbName trims and lowers but keeps the trailing slashes
        // that normalizeUrl removes.
        QTest::newRow("case, blanks, slashes") << " HTTPS://Odoo.Example.com// "
                                               << "https://odoo.example.com"
                                               << "https://odoo.example.com//";
        // Because normalizeUrl lowers before replacing the alias, the capitals form maps to
        // localhost here, unlike the mixed-case row of prepareUrlForApi.
        QTest::newRow("alias in capitals is lowered first") << "http://HOST.DOCKER.INTERNAL:8069/"
                                                            << "http://localhost:8069"
                                                            << "http://host.docker.internal:8069/";
        QTest::newRow("db") << "  My_DB "
                            << "my_db"
                            << "my_db";
    }
    void normalizeUrlAndDbName()
    {
        QFETCH(QString, input);
        QFETCH(QString, url);
        QFETCH(QString, db);
        // Each row feeds one input to both helpers, so a row pins down how the URL and database
        // rules differ on the same text.
        QCOMPARE(normalizeUrl(input), url);
        QCOMPARE(normalizeDbName(input), db);
    }

    void areCrmConfigsEqual_data()
    {
        QTest::addColumn<OptText>("url1");
        QTest::addColumn<OptText>("db1");
        QTest::addColumn<OptText>("url2");
        QTest::addColumn<OptText>("db2");
        QTest::addColumn<bool>("equal");
        const OptText none;
        QTest::newRow("capitals, slash, blanks") << opt(u"HTTPS://ODOO.EXAMPLE.COM/") << opt(u" MyDb ")
                                                 << opt(u"https://odoo.example.com") << opt(u"mydb") << true;
        // An alias URL on one side and localhost with a trailing slash on the other compare equal,
        // so both URLs are normalized before the comparison.
        QTest::newRow("alias vs loopback") << opt(u"http://host.docker.internal:8069") << opt(u"db")
                                           << opt(u"http://localhost:8069/") << opt(u"db") << true;
        QTest::newRow("other db") << opt(u"https://a.com") << opt(u"one") << opt(u"https://a.com") << opt(u"two")
                                  << false;
        // A missing value on either side makes the configs unequal, even when every present value
        // matches.
        QTest::newRow("absent first url") << none << opt(u"db") << opt(u"https://a.com") << opt(u"db") << false;
        QTest::newRow("absent last db") << opt(u"https://a.com") << opt(u"db") << opt(u"https://a.com") << none
                                        << false;
    }
    void areCrmConfigsEqual()
    {
        QFETCH(OptText, url1);
        QFETCH(OptText, db1);
        QFETCH(OptText, url2);
        QFETCH(OptText, db2);
        QFETCH(bool, equal);
        QCOMPARE(quiverly::areCrmConfigsEqual(url1, db1, url2, db2), equal);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestUrlUtils)
#include "tst_url_utils.moc"
