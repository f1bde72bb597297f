#include "fields/field_schema.h"
#include "test_support.h"

#include <QJsonDocument>

using namespace quiverly;

namespace
{

QJsonArray parse(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

} // namespace

class TestFieldSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void convertsEveryKey()
    {
        const FieldSchema schema = FieldSchema::fromBackendFields(parse(
            "[{\"name\":\"uom_id\",\"label\":\"Unit\",\"type\":\"many2one\",\"required\":true,\"relation\":\"uom.uom\","
            "\"description\":\"Shown\",\"help\":\"Hidden\",\"options\":[{\"value\":1,\"label\":\"Units\"},"
            "{\"value\":2,\"label\":\"kg\"}],\"order\":5,\"defaultValue\":[1,\"Units\"]},"
            "{\"name\":\"note\",\"help\":\"Fallback help\",\"options\":[[\"a\",\"A\"]]}]"));
        QCOMPARE(schema.names(), (QStringList{QStringLiteral("uom_id"), QStringLiteral("note")}));
        const QJsonObject uom = schema.definition(QStringLiteral("uom_id"));
        QCOMPARE(uom.size(), 10);
        QCOMPARE(uom.value(u"string").toString(), QStringLiteral("Unit"));
        QCOMPARE(uom.value(u"required"), QJsonValue(true));
        QCOMPARE(uom.value(u"optional"), QJsonValue(false));
        QCOMPARE(uom.value(u"help").toString(), QStringLiteral("Shown"));
        QCOMPARE(uom.value(u"relation").toString(), QStringLiteral("uom.uom"));
        QCOMPARE(uom.value(u"selection").toArray().size(), 2);
        QCOMPARE(uom.value(u"options").toArray().at(1).toObject(),
            (QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("name"), QStringLiteral("kg")}}));
        QCOMPARE(uom.value(u"order"), QJsonValue(5));
        QCOMPARE(uom.value(u"defaultValue").toArray().at(0), QJsonValue(1));

        const QJsonObject note = schema.definition(QStringLiteral("note"));
        QCOMPARE(note.size(), 10);
        QCOMPARE(note.value(u"help").toString(), QStringLiteral("Fallback help"));
        QVERIFY(note.value(u"options").isNull()); // not many2one
        QCOMPARE(note.value(u"selection").toArray().size(), 1);
        QCOMPARE(note.value(u"order"), QJsonValue(0));
        QCOMPARE(note.value(u"required"), QJsonValue(false));
        QVERIFY(note.value(u"type").isNull());
        QVERIFY(note.value(u"defaultValue").isNull());
    }

    void dropsHiddenAndReplacesDuplicatesInPlace()
    {
        const FieldSchema schema = FieldSchema::fromBackendFields(parse(
            "[{\"name\":\"a\",\"label\":\"First\"},{\"name\":\"b\",\"visible\":false},"
            "{\"name\":\"c\",\"visible\":\"false\"},{\"name\":\"a\",\"label\":\"Second\"},{\"label\":\"nameless\"},"
            "{\"name\":\"m\",\"type\":\"many2one\"}]"));
        QCOMPARE(schema.names(), (QStringList{QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("m")}));
        QCOMPARE(schema.definition(QStringLiteral("a")).value(u"string").toString(), QStringLiteral("Second"));
        QVERIFY(schema.definition(QStringLiteral("m")).value(u"options").isNull());
        QVERIFY(FieldSchema::fromBackendFields(QJsonArray{1, QStringLiteral("x")}).isEmpty());
    }
};

QUIVERLY_TEST_CORE_MAIN(TestFieldSchema)
#include "tst_field_schema.moc"
