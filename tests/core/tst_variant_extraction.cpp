// The options a product page offers (JSON-LD product groups, WooCommerce and Shopify theme forms,
// an add-to-cart form's labelled select) read as the product's attributes, and only those.

#include "extraction/url_product_extractor.h"
#include "test_support.h"
#include "variant_page_fixtures.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// "Size: S, M | Color: Red, Blue"; empty without attributes.
QString describe(const VariantAttributes& attributes)
{
    QStringList parts;
    // Pairs are joined in the container's iteration order, and the expected strings depend on that
    // order.
    for (const auto& [name, values] : attributes) {
        parts.append(name + u": "_s + values.join(u", "_s));
    }
    // With no attributes, parts is empty and the join gives an empty QString, which matches the
    // QString() expected by rows without options.
    return parts.join(u" | "_s);
}

} // namespace

class TestVariantExtraction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // Name, sku and price are compared through value_or(QString()), so an empty QString in a row
    // means the field is absent.
    void pagesGiveTheirOptions_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sku");
        QTest::addColumn<QString>("price");
        // The sku and price come from the first variant of the group, not from the group itself.
        QTest::newRow("ProductGroup, first variant's reference and price")
            << QByteArray(fixtures::kProductGroupPage) << u"Size: S, M | Color: Red, Blue"_s << u"Trail Tee"_s
            << u"TT-S-RED"_s << u"19.00"_s;
        // No sku is expected, and neither the select's placeholder entry nor a sort-order select
        // becomes an attribute.
        QTest::newRow("WooCommerce variations form, placeholder and sort order left out")
            << QByteArray(fixtures::kWooCommercePage) << u"Colour: White, Sand | Size: S, M, L"_s << u"Linen Shirt"_s
            << QString() << u"45.00"_s;
        QTest::newRow("Shopify theme selectors, variant list and currency left out")
            << QByteArray(fixtures::kShopifyThemePage)
            << u"Color: Natural, Black | Size: Small, Large | Strap: Short, Long"_s << u"Canvas Tote"_s << QString()
            << QString();
        // Only the select that has a label contributes, so other selects on the page add nothing.
        QTest::newRow("basket form, only the labelled select")
            << QByteArray(fixtures::kBasketFormPage) << u"Finish: Brass, Chrome"_s << u"Desk lamp Arc"_s << QString()
            << QString();
        // A country select outside any product form yields no attributes, yet the name and price
        // are still read.
        QTest::newRow("only a newsletter country list")
            << QByteArray(fixtures::kNewsletterOnlyPage) << QString() << u"Desk lamp Arc"_s << QString() << u"30.00"_s;
    }

    void pagesGiveTheirOptions()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, attributes);
        QFETCH(QString, name);
        QFETCH(QString, sku);
        QFETCH(QString, price);
        const auto product = UrlProductExtractor::extractFromHtml(page, u"https://shop.example/p/1"_s);
        // QVERIFY returns from the slot on an empty result, before the dereferences below.
        QVERIFY(product);
        QCOMPARE(describe(product->attributes), attributes);
        QCOMPARE(product->name.value_or(QString()), name);
        QCOMPARE(product->sku.value_or(QString()), sku);
        QCOMPARE(product->price.value_or(QString()), price);
    }

    void productGroupRecordIsTheFirstVariant()
    {
        const auto product
            = UrlProductExtractor::extractFromHtml(fixtures::kProductGroupPage, u"https://shop.example/p/1"_s);
        QVERIFY(product);
        // The first image is the red variant's, which fits the record being the first variant.
        QCOMPARE(product->imageUrls.value(0), u"https://cdn.example/tee-red.jpg"_s);
        QCOMPARE(product->brand, u"Ridge"_s);
        // The form is filled from the record: the variant's reference and offer, no variant list.
        QCOMPARE(product->rawData.value(u"sku"_s).toString(), u"TT-S-RED"_s);
        QCOMPARE(product->rawData.value(u"offers"_s).toMap().value(u"price"_s).toString(), u"19.00"_s);
        QCOMPARE(product->rawData.value(u"name"_s).toString(), u"Trail Tee"_s);
        QVERIFY(!product->rawData.contains(u"hasVariant"_s));
    }

    void jsonLdVariantShapes_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("attributes");
        QTest::newRow("variesBy as one text, additionalProperty values")
            << QString::fromUtf8(fixtures::kAdditionalPropertyGroup) << u"Material: Oak, Ash"_s;
        QTest::newRow("no variesBy: the usual properties")
            << QString::fromUtf8(fixtures::kUsualPropertiesGroup) << u"Size: 42, 43 | Color: Red, Green"_s;
        // Variants given only as references carry no option values, so no attributes result.
        QTest::newRow("references only") << QString::fromUtf8(fixtures::kReferencesOnlyGroup) << QString();
        QTest::newRow("camel-case property")
            << QString::fromUtf8(fixtures::kCamelCaseGroup) << u"Gender: female, male"_s;
        QTest::newRow("not a list") << QString::fromUtf8(fixtures::kNotAListGroup) << QString();
    }

    void jsonLdVariantShapes()
    {
        QFETCH(QString, group);
        QFETCH(QString, attributes);
        // Unparsable text gives an empty object, and the check below stops an empty attributes
        // string from passing by accident.
        const QJsonObject object = QJsonDocument::fromJson(group.toUtf8()).object();
        QVERIFY(!object.isEmpty());
        // The variant reader is called directly on the group object, which bypasses the HTML
        // parsing done by extractFromHtml.
        QCOMPARE(describe(UrlProductExtractor::_extractJsonLdVariants(object)), attributes);
    }

    // The command-line tool prints the options in page order, which a JSON object would sort.
    void attributesPrintInPageOrder()
    {
        // Size comes first although Colour sorts before it, and the embedded quotes check that
        // names are escaped in the output.
        const VariantAttributes attributes{{u"Size"_s, {u"S"_s, u"M"_s}}, {u"Colour \"main\""_s, {u"Red"_s}}};
        QCOMPARE(attributesJsonText(attributes), QByteArray(fixtures::kOrderedAttributesJson));
        // An empty attribute list serializes to an empty JSON object.
        QCOMPARE(attributesJsonText({}), QByteArray("{}"));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestVariantExtraction)
#include "tst_variant_extraction.moc"
