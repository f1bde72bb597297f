/*
 * Tests parseOrderedJson, a JSON reader that returns a QCborValue whose maps keep members in the
 * order they were written. Valid texts must give the same values as QJsonDocument, repeated
 * members must keep their first position but take the last value, and malformed texts must give no
 * value. Deep nesting is refused past some bound, while 50 levels must still parse.
 */
#include "common/ordered_json.h"
#include "test_support.h"

#include <QCborArray>
#include <QCborMap>
#include <QJsonArray>
#include <QJsonDocument>

using namespace quiverly;
using namespace Qt::StringLiterals;

class TestOrderedJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // Valid texts read like QJsonDocument reads them, apart from the member order.
    void agreesWithTheStandardReader_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("object") << u" {\"b\": 1, \"a\": [true, false, null], \"c\": {\"y\": \"z\"}} "_s;
        QTest::newRow("escapes") << u"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\", \"\\u00e9\\u20AC\", \"\\ud83d\\ude00\"]"_s;
        QTest::newRow("numbers") << u"[0, -0, 12, -7, 1.5, -2.25e3, 1E-2, 9007199254740993]"_s;
        QTest::newRow("repeated member") << u"{\"k\": 1, \"s\": 2, \"k\": 3}"_s;
        QTest::newRow("scalar") << u"\"text\""_s;
    }

    void agreesWithTheStandardReader()
    {
        QFETCH(QString, text);
        const auto ordered = parseOrderedJson(text);
        QVERIFY(ordered);
        const QJsonDocument standard = QJsonDocument::fromJson((u"["_s + text + u"]"_s).toUtf8());
        QVERIFY(!standard.isNull());
        QCOMPARE(QCborValue(QCborArray{*ordered}).toJsonValue(), QJsonValue(standard.array()));
    }

    void membersKeepTheirWrittenOrder()
    {
        // "z" appears twice. The map keeps it at its first position, before "a" and "m", but holds
        // the later value, 4.
        const auto value = parseOrderedJson(u"{\"z\": 1, \"a\": {\"y\": 2, \"b\": 3}, \"z\": 4, \"m\": 5}"_s);
        QVERIFY(value);
        const QCborMap map = value->toMap();
        QCOMPARE(map.keys(), (QList<QCborValue>{u"z"_s, u"a"_s, u"m"_s}));
        QCOMPARE(map.value(u"z"_s).toInteger(), 4);
        QCOMPARE(map.value(u"a"_s).toMap().keys(), (QList<QCborValue>{u"y"_s, u"b"_s}));
        // Whole numbers beyond a double's exact range stay exact.
        QCOMPARE(parseOrderedJson(u"9007199254740993"_s)->toInteger(), 9007199254740993);
    }

    void malformedTextsAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        // Each text breaks one rule. Examples: trailing commas, unquoted keys, a leading zero, a
        // bare exponent, an unknown escape, a raw tab inside a string, two top-level values, an
        // exponent too large for a double, and a surplus closing brace.
        for (const char* text : {"", "{", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "[01]", "[1.]", "[.5]", "[1e]",
                 "\"open", "\"bad \\x escape\"", "\"\\u12G4\"", "\"tab\there\"", "[1] [2]", "tru", "nul", "[-]",
                 "[1e400]", "{\"a\":1}}"}) {
            QTest::newRow(text) << QString::fromUtf8(text);
        }
    }

    void malformedTextsAreRefused()
    {
        QFETCH(QString, text);
        QVERIFY(!parseOrderedJson(text));
    }

    void nestingIsBounded()
    {
        const QString deep = QString(u'[').repeated(100'000) + QString(u']').repeated(100'000);
        QVERIFY(!parseOrderedJson(deep));
        QVERIFY(parseOrderedJson(QString(QString(u'[').repeated(50) + QString(u']').repeated(50))));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestOrderedJson)
#include "tst_ordered_json.moc"
