/*
 * Checks the registry that maps shop addresses to selector sets: the number and shape of its keys,
 * which entry each URL resolves to, the JavaScript flag that comes with the matched entry, and the
 * splitting of selector fields into parts. The lookup returns selectors rather than a position, so
 * `rowFor` recovers a 1-based registry row by comparing selector lists. That lets each data row
 * name its expected entry by position.
 */
#include "extraction/site_selectors.h"
#include "test_support.h"

using namespace quiverly;

namespace
{

// The entry's position in the registry, -1 for none.
int rowFor(const QString& url)
{
    // No match at all gives -1, which keeps it apart from every real row.
    const auto found = SiteSelectorRegistry::getSelectorsForUrl(url);
    if (!found) {
        return -1;
    }
    const auto& entries = SiteSelectorRegistry::entries();
    // The matched entry is found again by comparing all five selector lists. If two entries had
    // identical lists, the earlier one's row would be reported.
    for (int i = 0; i < entries.size(); ++i) {
        const SiteSelectors& s = entries.at(i).selectors;
        if (s.nameSelectors == found->nameSelectors && s.priceSelectors == found->priceSelectors
            && s.imageSelectors == found->imageSelectors && s.skuSelectors == found->skuSelectors
            && s.brandSelectors == found->brandSelectors) {
            // The row is 1-based: index 0 is reported as row 1.
            return i + 1;
        }
    }
    // 0 means the lookup matched something whose lists no registry entry equals.
    return 0;
}

} // namespace

class TestSiteSelectors : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void registryHoldsTheRetailers()
    {
        const auto& entries = SiteSelectorRegistry::entries();
        // There are 37 entries, and the key set below must also reach 37, so no key appears twice.
        QCOMPARE(entries.size(), 37);
        QSet<QString> keys;
        for (const auto& entry : entries) {
            QVERIFY2(!entry.key.startsWith(QLatin1String("www.")), qPrintable(entry.key));
            QVERIFY2(entry.key.contains(u'.'), qPrintable(entry.key));
            keys.insert(entry.key);
        }
        QCOMPARE(keys.size(), 37);
        // The first entry's key is fixed, and every expected row in `matching_data` counts from
        // it.
        QCOMPARE(entries.first().key, QStringLiteral("amazon.com"));
    }

    void matching_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("row");
        // Expected rows are registry positions, so adding, removing or reordering entries shifts
        // them. -1 stands for no match.
        QTest::newRow("www prefix, first pass") << QStringLiteral("https://www.amazon.fr/dp/B0") << 2;
        QTest::newRow("exact host") << QStringLiteral("https://amazon.de/dp/B0") << 3;
        QTest::newRow("italian store, second pass") << QStringLiteral("https://www.amazon.it/dp/B0") << 1;
        QTest::newRow("letter case") << QStringLiteral("HTTPS://WWW.EBAY.FR/itm/1") << 22;
        QTest::newRow("ebay main") << QStringLiteral("https://www.ebay.com/itm/1") << 21;
        QTest::newRow("ebay other store") << QStringLiteral("https://www.ebay.ie/itm/1") << 21;
        QTest::newRow("decathlon fr") << QStringLiteral("https://www.decathlon.fr/p/x") << 32;
        QTest::newRow("decathlon main") << QStringLiteral("https://www.decathlon.com/p/x") << 33;
        QTest::newRow("decathlon other store, first row") << QStringLiteral("https://www.decathlon.de/p/x") << 32;
        // A host that only contains a retailer's name inside a longer word still resolves to that
        // retailer, row 30.
        QTest::newRow("name inside a longer word") << QStringLiteral("https://pineapple-market.example/p") << 30;
        // A subdomain other than "www" resolves to the same entry as the bare host would.
        QTest::newRow("subdomain") << QStringLiteral("https://m.ikea.com/fr/p") << 5;
        QTest::newRow("unknown shop") << QStringLiteral("https://shop.example/p") << -1;
        // Text that is not an address, and the empty string, both give -1 rather than a fallback
        // entry.
        QTest::newRow("not an address") << QStringLiteral("no address at all") << -1;
        QTest::newRow("empty") << QString() << -1;
    }

    void matching()
    {
        QFETCH(QString, url);
        QFETCH(int, row);
        QCOMPARE(rowFor(url), row);
    }

    void requiresJavaScriptFollowsTheEntry()
    {
        // The flag comes from the matched entry, so it is true or false per retailer, and false
        // for an unknown shop.
        QVERIFY(SiteSelectorRegistry::requiresJavaScript(QStringLiteral("https://www.amazon.co.uk/dp/1")));
        QVERIFY(SiteSelectorRegistry::requiresJavaScript(QStringLiteral("https://www.zara.com/fr/x.html")));
        QVERIFY(!SiteSelectorRegistry::requiresJavaScript(QStringLiteral("https://www.ikea.com/fr/p")));
        QVERIFY(!SiteSelectorRegistry::requiresJavaScript(QStringLiteral("https://shop.example/p")));
        // A fruit shop whose name holds a retailer's name gets that retailer's entry, flag included.
        QVERIFY(SiteSelectorRegistry::requiresJavaScript(QStringLiteral("https://www.targetedfruit.example/")));
    }

    void selectorFieldsSplitOnCommaBlank()
    {
        // Only ", " separates: a comma without a blank stays inside the part.
        QCOMPARE(SiteSelectors::split(QStringLiteral("#a, .b,.c")),
            (QStringList{QStringLiteral("#a"), QStringLiteral(".b,.c")}));
        // Each part is trimmed, so the outer blanks around "#a" and ".b" disappear.
        QCOMPARE(SiteSelectors::split(QStringLiteral(" #a, .b ")),
            (QStringList{QStringLiteral("#a"), QStringLiteral(".b")}));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestSiteSelectors)
#include "tst_site_selectors.moc"
