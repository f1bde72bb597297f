// The price reader: amounts and currencies as shops write them, from real-world price strings
// (tests/data/price_cases) and the forms French, Polish, Czech, Russian and Romanian shops use.

#include "common/price_reader.h"
#include "extraction/extracted_product.h"
#include "product/field_converter.h"
#include "test_support.h"

#include <QFile>
#include <QTest>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// Sentinel for "no amount expected" in the amount column. readsForms compares it exactly rather
// than with sameAmount.
constexpr double kNoAmount = -1.0;

// Relative tolerance of 1e-9 times the larger of 1 and |b|. For b = 1049.95 the allowed gap is
// about 1.05e-6, and for amounts below 1, such as 0.125, it is an absolute 1e-9.
bool sameAmount(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

} // namespace

class TestPriceReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void readsForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("region");
        QTest::addColumn<double>("amount"); // kNoAmount: none
        QTest::addColumn<QString>("currency"); // empty: none
        QTest::newRow("blank thousands, euro") << u"2 999,00 €"_s << QString() << 2999.0 << u"EUR"_s;
        QTest::newRow("non-breaking blank") << u"2\u00a0999,00\u00a0€"_s << QString() << 2999.0 << u"EUR"_s;
        QTest::newRow("narrow no-break blank") << u"1\u202f299,50 €"_s << QString() << 1299.5 << u"EUR"_s;
        QTest::newRow("zloty") << u"160,00 zł"_s << QString() << 160.0 << u"PLN"_s;
        QTest::newRow("rouble") << u"5 450 руб."_s << QString() << 5450.0 << u"RUB"_s;
        QTest::newRow("leu") << u"99,00 lei"_s << QString() << 99.0 << u"RON"_s;
        QTest::newRow("koruna") << u"Běžná cena 9 800 Kč"_s << QString() << 9800.0 << u"CZK"_s;
        QTest::newRow("trailing stars") << u"129,00 € **"_s << QString() << 129.0 << u"EUR"_s;
        QTest::newRow("apostrophe thousands") << u"€1'049,95"_s << QString() << 1049.95 << u"EUR"_s;
        QTest::newRow("franc code") << u"CHF 1'049.95"_s << QString() << 1049.95 << u"CHF"_s;
        // Only the first amount is taken: 3.49, not 1.75.
        QTest::newRow("two amounts") << u"3,49 zł 1,75 zł"_s << QString() << 3.49 << u"PLN"_s;
        QTest::newRow("old and new price") << u"71,91 € 79,90 €"_s << QString() << 71.91 << u"EUR"_s;
        QTest::newRow("repeated") << u"109€109€109"_s << QString() << 109.0 << u"EUR"_s;
        QTest::newRow("comma thousands") << u"£1,899"_s << QString() << 1899.0 << u"GBP"_s;
        QTest::newRow("point thousands") << u"3.499 €"_s << QString() << 3499.0 << u"EUR"_s;
        // "0.125" keeps its three decimals. A leading zero means the point cannot be a thousands
        // separator, unlike "3.499 €" on the row above.
        QTest::newRow("zero lead keeps decimals") << u"0.125"_s << QString() << 0.125 << QString();
        // "KD" is read as KWD, and its three decimals stay decimals, so the result is 423.923
        // rather than 423923.
        QTest::newRow("three-decimal currency") << u"423.923 KD"_s << QString() << 423.923 << u"KWD"_s;
        QTest::newRow("both separators") << u"€ 1.299,00"_s << QString() << 1299.0 << u"EUR"_s;
        QTest::newRow("comma then point") << u"$1,299.99"_s << QString() << 1299.99 << u"USD"_s;
        QTest::newRow("tax mark") << u"1 299,00 € TTC"_s << QString() << 1299.0 << u"EUR"_s;
        QTest::newRow("incl. VAT") << u"£24.99 incl. VAT"_s << QString() << 24.99 << u"GBP"_s;
        // The ",-" mark means a whole amount. The region "dk" is what makes "Kr" read as DKK.
        QTest::newRow("whole mark") << u"1.198,- Kr"_s << u"dk"_s << 1198.0 << u"DKK"_s;
        QTest::newRow("cents after the sign") << u"12€50"_s << QString() << 12.5 << u"EUR"_s;
        QTest::newRow("real") << u"R$ 260,00"_s << QString() << 260.0 << u"BRL"_s;
        QTest::newRow("US dollar prefix") << u"US$ 12.99"_s << QString() << 12.99 << u"USD"_s;
        // A bare dollar sign takes its currency from the region: "ca" gives CAD. Compare the
        // Sweden and unknown-country krona rows that follow.
        QTest::newRow("dollar in Canada") << u"$49.99"_s << u"ca"_s << 49.99 << u"CAD"_s;
        QTest::newRow("krona in Sweden") << u"1 295 kr"_s << u"se"_s << 1295.0 << u"SEK"_s;
        QTest::newRow("krona, country unknown") << u"1 295 kr"_s << QString() << 1295.0 << QString();
        QTest::newRow("code names the dollar") << u"$1,190.00 AUD"_s << QString() << 1190.0 << u"AUD"_s;
        QTest::newRow("code before the dollar") << u"NZD $100.70"_s << QString() << 100.7 << u"NZD"_s;
        QTest::newRow("sol") << u"S/. 1,250.00"_s << QString() << 1250.0 << u"PEN"_s;
        // Persian digits with an Arabic thousands separator read as 120000, and toman is reported
        // as IRR.
        QTest::newRow("toman") << u"۱۲۰٬۰۰۰ تومان"_s << QString() << 120000.0 << u"IRR"_s;
        QTest::newRow("gratis") << u"Gratis"_s << QString() << 0.0 << QString();
        QTest::newRow("CHF after") << u"49.90 CHF"_s << QString() << 49.9 << u"CHF"_s;
        QTest::newRow("range") << u"From 26 to 50 €"_s << QString() << 26.0 << u"EUR"_s;
        // The "-20%" is skipped as a percentage, so 39.90 is the amount.
        QTest::newRow("percentage is no price") << u"-20% 39,90 €"_s << QString() << 39.9 << u"EUR"_s;
        QTest::newRow("free") << u"Free!"_s << QString() << 0.0 << QString();
        QTest::newRow("gratuit") << u"Gratuit"_s << QString() << 0.0 << QString();
        QTest::newRow("kostenlos") << u"Kostenlos"_s << QString() << 0.0 << QString();
        QTest::newRow("darmowa") << u"Dostawa darmowa"_s << QString() << 0.0 << QString();
        QTest::newRow("no amount") << u"on request"_s << QString() << kNoAmount << QString();
        // A currency can be found without any amount.
        QTest::newRow("only a sign") << u"€"_s << QString() << kNoAmount << u"EUR"_s;
        QTest::newRow("word is no code") << u"all 12"_s << QString() << 12.0 << QString();
        // Forty ones are refused as an amount rather than read as a huge number.
        QTest::newRow("huge") << u"1"_s.repeated(40) << QString() << kNoAmount << QString();
    }
    void readsForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, region);
        QFETCH(double, amount);
        QFETCH(QString, currency);
        // The braced options are the currency hint, the decimal separator and the region. This
        // test supplies only the region.
        const PriceReading reading = PriceReader::read(text, {QString(), QChar(), region});
        if (amount == kNoAmount) {
            QVERIFY2(!reading.amount, qPrintable(QString::number(reading.amount.value_or(0))));
        } else {
            QVERIFY(reading.amount);
            QVERIFY2(sameAmount(*reading.amount, amount), qPrintable(QString::number(*reading.amount, 'g', 17)));
        }
        QCOMPARE(reading.currency.value_or(QString()), currency);
    }

    // Rows of real-world price strings with their expected amounts (see tests/data/price_cases).
    void readsCorpusRows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("currencyHint");
        QTest::addColumn<QString>("decimalSeparator");
        QTest::addColumn<QString>("writtenCurrency");
        QTest::addColumn<QString>("amount");
        QFile file(QStringLiteral(QUIVERLY_TEST_DATA_DIR "/price_cases/price_cases_sample.tsv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        file.readLine();
        int line = 1;
        while (!file.atEnd()) {
            QString row = QString::fromUtf8(file.readLine());
            ++line;
            // Only the newline is removed, so empty trailing columns survive the split.
            if (row.endsWith(u'\n')) {
                row.chop(1);
            }
            const QStringList columns = row.split(u'\t');
            QVERIFY(columns.size() >= 9);
            // The columns are used out of order: 0 is the text, 1 the currency hint, 5 the decimal
            // separator, 2 the written currency and 3 the expected amount. At least 9 columns are
            // required per row.
            QTest::addRow("line %d: %s", line, qPrintable(columns.at(0)))
                << columns.at(0) << columns.at(1) << columns.at(5) << columns.at(2) << columns.at(3);
        }
    }
    void readsCorpusRows()
    {
        QFETCH(QString, text);
        QFETCH(QString, currencyHint);
        QFETCH(QString, decimalSeparator);
        QFETCH(QString, writtenCurrency);
        QFETCH(QString, amount);
        const PriceReading reading = PriceReader::read(
            text, {currencyHint, decimalSeparator.isEmpty() ? QChar() : decimalSeparator.at(0), {}});
        // An empty amount column means the reader must find no amount in that text.
        if (amount.isEmpty()) {
            QVERIFY(!reading.amount);
        } else {
            QVERIFY(reading.amount);
            QVERIFY2(
                sameAmount(*reading.amount, amount.toDouble()), qPrintable(QString::number(*reading.amount, 'g', 17)));
        }
        // A currency written as a sign or code the reader knows comes back as its ISO code.
        if (const auto expected = PriceReader::currencyCode(writtenCurrency)) {
            QCOMPARE(reading.currency, expected);
        }
    }

    void currencyCodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("region");
        QTest::addColumn<QString>("code");
        QTest::newRow("code") << u"EUR"_s << QString() << u"EUR"_s;
        QTest::newRow("lower-case code") << u"eur"_s << QString() << u"EUR"_s;
        QTest::newRow("sign") << u"€"_s << QString() << u"EUR"_s;
        QTest::newRow("price text") << u"71,91 € 79,90 €"_s << QString() << u"EUR"_s;
        // A lone sign or word needs the region: "$" in "au" gives AUD, "¥" in "cn" gives CNY, "kr"
        // in "no" gives NOK.
        QTest::newRow("dollar in Australia") << u"$"_s << u"au"_s << u"AUD"_s;
        QTest::newRow("yen in China") << u"¥"_s << u"cn"_s << u"CNY"_s;
        QTest::newRow("krone in Norway") << u"kr"_s << u"no"_s << u"NOK"_s;
        QTest::newRow("not a currency") << u"InStock"_s << QString() << QString();
        QTest::newRow("empty") << QString() << QString() << QString();
    }
    void currencyCodes()
    {
        QFETCH(QString, text);
        QFETCH(QString, region);
        QFETCH(QString, code);
        QCOMPARE(PriceReader::currencyCode(text, region).value_or(QString()), code);
    }

    void regions_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("region");
        // The country from a language tag like "en-CA" is used on a generic .com domain. A country
        // domain like .se wins over the bare language "en". A lone language "nb" maps to "no".
        QTest::newRow("language with country") << u"https://shop.example.com/p"_s << u"en-CA"_s << u"ca"_s;
        QTest::newRow("country domain") << u"https://www.example.se/p"_s << u"en"_s << u"se"_s;
        QTest::newRow("language alone") << u"https://example.com/p"_s << u"nb"_s << u"no"_s;
        QTest::newRow("generic domain") << u"https://example.co/p"_s << QString() << QString();
        QTest::newRow("british domain") << u"https://example.co.uk/p"_s << QString() << u"gb"_s;
    }
    void regions()
    {
        QFETCH(QString, url);
        QFETCH(QString, language);
        QFETCH(QString, region);
        QCOMPARE(PriceReader::regionFor(url, language), region);
    }

    // Every caller that turns a price text into a number reads it the same way.
    void callersAgree_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clean");
        QTest::addColumn<QString>("numeric");
        // cleanPrice and _extractNumericValue agree on the amount but not on its form. cleanPrice
        // drops the zero decimals ("2999"), while _extractNumericValue with true keeps them as
        // written ("2999.00"). For "£1,899", the comma is read as a thousands separator by both.
        QTest::newRow("euro") << u"2 999,00 €"_s << u"2999"_s << u"2999.00"_s;
        QTest::newRow("pound thousands") << u"£1,899"_s << u"1899"_s << u"1899"_s;
        QTest::newRow("zloty") << u"3,49 zł 1,75 zł"_s << u"3.49"_s << u"3.49"_s;
    }
    void callersAgree()
    {
        QFETCH(QString, text);
        QFETCH(QString, clean);
        QFETCH(QString, numeric);
        ExtractedProduct product;
        product.price = text;
        QCOMPARE(product.cleanPrice(), clean);
        QCOMPARE(_extractNumericValue(text, true), numeric);
    }
};

QTEST_GUILESS_MAIN(TestPriceReader)
#include "tst_price_reader.moc"
