// The conversions between edited texts and the values sent to the CRM.
#include "fields/crm_field_mapper.h"
#include "product/field_converter.h"
#include "test_support.h"

#include <QJsonArray>

using namespace quiverly;
using namespace Qt::StringLiterals;

// Registers the optional type with the meta-type system so it can serve as a QTest data column.
Q_DECLARE_METATYPE(std::optional<QJsonValue>)

namespace
{

// Empty arguments become JSON null, not empty strings. This lets rows test a definition with a
// label but no type, such as "french price label".
QJsonObject definition(const QString& type, const QString& label = {})
{
    QJsonObject object{{u"type"_s, type.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(type)},
        {u"string"_s, label.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(label)}};
    return object;
}

// Shortens a present string value for the rows below.
std::optional<QJsonValue> text(const QString& value)
{
    return QJsonValue(value);
}

} // namespace

class TestFieldConverter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // Going by these rows, spaces and non-breaking spaces are dropped. When both points and commas
    // appear, the last one is the decimal separator. A repeated comma groups thousands, while a
    // single point or comma is decimal. Empty, non-numeric, malformed ("1.2.3") and overflowing
    // input all give 0.0.
    void reverseFormatNumber_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<double>("expected");
        QTest::newRow("blank as thousands separator") << u"1 299,99"_s << 1299.99;
        QTest::newRow("points then comma") << u"1.234.567,89"_s << 1234567.89;
        QTest::newRow("commas only") << u"1,234,567"_s << 1234567.0;
        QTest::newRow("comma then point") << u"1,234.56"_s << 1234.56;
        // One of each: the last one is the decimal separator, not "fewer commas than points".
        QTest::newRow("one point then one comma") << u"1.299,99"_s << 1299.99;
        QTest::newRow("one comma then one point") << u"1,299.99"_s << 1299.99;
        QTest::newRow("commas then point") << u"1,234,567.89"_s << 1234567.89;
        QTest::newRow("plain decimal") << u"12.5"_s << 12.5;
        QTest::newRow("decimal comma") << u"12,5"_s << 12.5;
        QTest::newRow("non-breaking blank") << u"1\u00a0299,99"_s << 1299.99;
        QTest::newRow("empty") << QString() << 0.0;
        QTest::newRow("currency sign") << u"€12"_s << 0.0;
        QTest::newRow("two points") << u"1.2.3"_s << 0.0;
        QTest::newRow("too large") << u"1e999"_s << 0.0;
        QTest::newRow("negative") << u"-3,5"_s << -3.5;
    }
    // QCOMPARE on doubles is a fuzzy comparison, so 1234567.89 matches despite rounding in the
    // parse.
    void reverseFormatNumber()
    {
        QFETCH(QString, input);
        QFETCH(double, expected);
        QCOMPARE(quiverly::reverseFormatNumber(input), expected);
    }

    // The result is a string with a point as the decimal separator, taken from the first number in
    // the text. "1,299" reads as thousands but "12,5" as a decimal, and "1,2,3" drops every comma.
    // With allowDecimal false, everything from the decimal separator on is cut, so "1.299,99"
    // gives "1299". No digits gives an empty string, and a leading point is kept as ".5".
    void extractNumericValue_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("allowDecimal");
        QTest::addColumn<QString>("expected");
        QTest::newRow("euro price") << u"1.299,99 €"_s << true << u"1299.99"_s;
        QTest::newRow("dollar price") << u"$1,299.99"_s << true << u"1299.99"_s;
        QTest::newRow("decimal comma") << u"12,5"_s << true << u"12.5"_s;
        QTest::newRow("thousands comma") << u"1,299"_s << true << u"1299"_s;
        QTest::newRow("several commas") << u"1,2,3"_s << true << u"123"_s;
        QTest::newRow("version") << u"version 2.0.1"_s << true << u"2.0"_s;
        QTest::newRow("no digits") << u"free"_s << true << QString();
        QTest::newRow("whole: point") << u"12.99"_s << false << u"12"_s;
        QTest::newRow("whole: euro price") << u"1.299,99"_s << false << u"1299"_s;
        QTest::newRow("leading point") << u".5 kg"_s << true << u".5"_s;
    }
    void extractNumericValue()
    {
        QFETCH(QString, input);
        QFETCH(bool, allowDecimal);
        QFETCH(QString, expected);
        QCOMPARE(_extractNumericValue(input, allowDecimal), expected);
    }

    // These rows cover the conversion rules. A many2one text becomes an integer. Integers are
    // trimmed and signed, and a fraction or other text makes the value absent. Floats and decimals
    // accept only a point, and "3" becomes the double 3.0. Booleans are true only for a
    // case-insensitive "true", so "yes" gives false.
    void convertValue_data()
    {
        QTest::addColumn<std::optional<QJsonValue>>("value");
        QTest::addColumn<QJsonObject>("definition");
        QTest::addColumn<std::optional<QJsonValue>>("expected");
        const std::optional<QJsonValue> absent;
        QTest::newRow("many2one text") << text(u"7"_s) << definition(u"many2one"_s) << std::optional(QJsonValue(7));
        QTest::newRow("many2one number") << std::optional(QJsonValue(7)) << definition(u"many2one"_s)
                                         << std::optional(QJsonValue(7));
        QTest::newRow("integer not a number") << text(u"abc"_s) << definition(u"integer"_s) << absent;
        QTest::newRow("integer with fraction") << text(u"1.5"_s) << definition(u"integer"_s) << absent;
        QTest::newRow("integer signed") << text(u" -4 "_s) << definition(u"integer"_s) << std::optional(QJsonValue(-4));
        QTest::newRow("float") << text(u"2.75"_s) << definition(u"float"_s) << std::optional(QJsonValue(2.75));
        QTest::newRow("decimal") << text(u"3"_s) << definition(u"decimal"_s) << std::optional(QJsonValue(3.0));
        QTest::newRow("float comma") << text(u"2,75"_s) << definition(u"float"_s) << absent;
        QTest::newRow("boolean TRUE") << text(u"TRUE"_s) << definition(u"boolean"_s) << std::optional(QJsonValue(true));
        QTest::newRow("boolean yes") << text(u"yes"_s) << definition(u"boolean"_s) << std::optional(QJsonValue(false));
        QTest::newRow("boolean stored true")
            << std::optional(QJsonValue(true)) << definition(u"boolean"_s) << std::optional(QJsonValue(true));
        // A label naming a sales price, in English or French, or containing "price", is parsed
        // with reverseFormatNumber whatever the type. That is why "abc" with type integer gives
        // 0.0 rather than absent. A "Cost" label keeps its monetary text unchanged.
        QTest::newRow("sales price label")
            << text(u"1.299,99"_s) << definition(u"monetary"_s, u"Sales Price"_s) << std::optional(QJsonValue(1299.99));
        QTest::newRow("french price label")
            << text(u"12,50"_s) << definition(QString(), u"Prix de vente"_s) << std::optional(QJsonValue(12.5));
        QTest::newRow("price label wins over type")
            << text(u"abc"_s) << definition(u"integer"_s, u"price"_s) << std::optional(QJsonValue(0.0));
        QTest::newRow("monetary unchanged")
            << text(u"12,50"_s) << definition(u"monetary"_s, u"Cost"_s) << text(u"12,50"_s);
        // A product-type selection with no value defaults to "product", while a filled one is
        // kept.
        QTest::newRow("product type unfilled")
            << absent << definition(u"selection"_s, u"Product Type"_s) << text(u"product"_s);
        QTest::newRow("product type filled")
            << text(u"service"_s) << definition(u"selection"_s, u"Type de produit"_s) << text(u"service"_s);
        QTest::newRow("selection unchanged") << text(u"a"_s) << definition(u"selection"_s) << text(u"a"_s);
        QTest::newRow("char empty stays empty") << text(QString()) << definition(u"char"_s) << text(QString());
        QTest::newRow("char absent stays absent") << absent << definition(u"char"_s) << absent;
    }
    void convertValue()
    {
        QFETCH(std::optional<QJsonValue>, value);
        QFETCH(QJsonObject, definition);
        QFETCH(std::optional<QJsonValue>, expected);
        // The definition is passed by pointer, and a null pointer is allowed, as the next test
        // shows.
        const std::optional<QJsonValue> converted = quiverly::convertValue(value, &definition);
        // Presence is compared first, so an absent result never reaches the dereferences below.
        // The JSON type is compared before the value, so a string where a number was expected
        // fails as a type mismatch.
        QCOMPARE(converted.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(converted->type(), expected->type());
            QCOMPARE(*converted, *expected);
        }
    }

    // With no definition, the value comes back unchanged and an absent value stays absent.
    void convertValueWithoutDefinitionKeepsTheValue()
    {
        QCOMPARE(quiverly::convertValue(QJsonValue(u"7"_s), nullptr), std::optional(QJsonValue(u"7"_s)));
        QVERIFY(!quiverly::convertValue(std::nullopt, nullptr));
    }

    // The schema covers qty and name but not active. The output must keep the insertion order
    // name, active, qty. Only qty is converted, from "3" to 3. The unknown key and the char value
    // pass through unchanged.
    void processProductDataKeepsKeysAndOrder()
    {
        const FieldSchema schema = FieldSchema::fromBackendFields(QJsonArray{
            QJsonObject{{u"name"_s, u"qty"_s}, {u"type"_s, u"integer"_s}},
            QJsonObject{{u"name"_s, u"name"_s}, {u"type"_s, u"char"_s}},
        });
        ProductValues values;
        values.insert(u"name"_s, QJsonValue(u"Lamp"_s));
        values.insert(u"active"_s, QJsonValue(true));
        values.insert(u"qty"_s, QJsonValue(u"3"_s));
        const ProductValues converted = processProductDataWithFields(values, schema);
        QCOMPARE(converted.keys(), (QStringList{u"name"_s, u"active"_s, u"qty"_s}));
        QCOMPARE(converted.value(u"qty"_s), std::optional(QJsonValue(3)));
        QCOMPARE(converted.value(u"active"_s), std::optional(QJsonValue(true)));
        QCOMPARE(converted.value(u"name"_s), std::optional(QJsonValue(u"Lamp"_s)));
    }

    // The CRM name matches regardless of letter case, as "Odoo" and "SHOPIFY" show, but the
    // generic name must match exactly: "ImageUrl" gives nothing.
    void crmFieldName_data()
    {
        QTest::addColumn<QString>("crm");
        QTest::addColumn<QString>("generic");
        QTest::addColumn<QString>("expected"); // empty: absent
        QTest::newRow("odoo image any case") << u"Odoo"_s << u"imageUrl"_s << u"image_1920"_s;
        QTest::newRow("odoo category") << u"odoo"_s << u"category"_s << u"categ_id"_s;
        QTest::newRow("shopify name") << u"SHOPIFY"_s << u"name"_s << u"title"_s;
        QTest::newRow("shopify description") << u"shopify"_s << u"description"_s << u"body_html"_s;
        QTest::newRow("odoo regular price") << u"odoo"_s << u"regular_price"_s << u"compare_list_price"_s;
        QTest::newRow("shopify regular price") << u"shopify"_s << u"regular_price"_s << u"compare_at_price"_s;
        QTest::newRow("availability has no crm field") << u"odoo"_s << u"availability"_s << QString();
        QTest::newRow("unknown crm") << u"woocommerce"_s << u"name"_s << QString();
        QTest::newRow("generic name is exact") << u"odoo"_s << u"ImageUrl"_s << QString();
    }
    void crmFieldName()
    {
        QFETCH(QString, crm);
        QFETCH(QString, generic);
        QFETCH(QString, expected);
        // value_or maps an absent name to an empty string, so an empty expected value stands for
        // "no CRM field".
        QCOMPARE(CrmFieldMapper::getCrmFieldName(crm, generic).value_or(QString()), expected);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestFieldConverter)
#include "tst_field_converter.moc"
