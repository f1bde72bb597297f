/*
 * These tests check how FieldSchema::fromBackendFields turns the backend's array of field objects
 * into a schema and what it keeps. Names keep their order, hidden and nameless entries are
 * dropped, and a repeated name replaces the earlier definition in its first place. Each definition
 * is a JSON object with a fixed set of keys that uses the schema's own names, such as string for
 * label. field() gives the typed FieldDefinition view the editors read, including its selection
 * and options choice lists. Lookups of unknown names return an empty definition.
 */
#include "fields/field_schema.h"
#include "test_support.h"

#include <QJsonDocument>

using namespace quiverly;
using namespace Qt::StringLiterals;

// QList<FieldChoice> is used as a QTest column and compared by QCOMPARE, which needs FieldChoice
// registered with the meta-type system.
Q_DECLARE_METATYPE(quiverly::FieldChoice)

namespace
{

// Malformed JSON or a top-level object gives an empty array, which the schema then treats as no
// fields.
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

    // Every definition has exactly ten keys, even for a sparse field. description is preferred
    // over help, which is only a fallback. Many2one options become {id, name} objects under
    // options and also fill selection. Missing order and required default to 0 and false, and a
    // missing type or defaultValue becomes null.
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
        // The note field's options may come as [value, label] pairs. They still fill selection,
        // but options stays null because that key is kept for many2one records.
        QVERIFY(note.value(u"options").isNull()); // not many2one
        QCOMPARE(note.value(u"selection").toArray().size(), 1);
        QCOMPARE(note.value(u"order"), QJsonValue(0));
        QCOMPARE(note.value(u"required"), QJsonValue(false));
        QVERIFY(note.value(u"type").isNull());
        QVERIFY(note.value(u"defaultValue").isNull());
    }

    // Only the boolean false hides a field: "c" has the string "false" and is kept. The second "a"
    // overwrites the label "First" with "Second" but stays in the first slot. The nameless entry
    // is dropped, and an array with no objects gives an empty schema.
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

    // The typed view the form's editors read: the choices of a selection in each of the shapes a
    // back-office sends, the records of a many-to-one field, and values of the wrong kind.
    void typedDefinition_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QList<FieldChoice>>("selection");
        QTest::addColumn<QList<FieldChoice>>("options");
        QTest::addColumn<QString>("label");

        // Choice values become strings, so 2 is "2". An object with no label uses its value text,
        // so 1.5 is "1.5", and a bare value is its own label. Only many2one fills options as well
        // as selection. Values of the wrong JSON kind are ignored rather than converted, so
        // required "yes" stays false and label 5 gives an empty label.
        QTest::newRow("pairs") << QByteArray(R"({"name":"f","label":"State","options":[["draft","Draft"],[2,"Two"]]})")
                               << QList<FieldChoice>{{u"draft"_s, u"Draft"_s}, {u"2"_s, u"Two"_s}}
                               << QList<FieldChoice>{} << u"State"_s;
        QTest::newRow("objects, one without a label")
            << QByteArray(R"({"name":"f","label":"Size","options":[{"value":"s","label":"Small"},{"value":1.5}]})")
            << QList<FieldChoice>{{u"s"_s, u"Small"_s}, {u"1.5"_s, u"1.5"_s}} << QList<FieldChoice>{} << u"Size"_s;
        QTest::newRow("bare values") << QByteArray(R"({"name":"f","options":["red",3]})")
                                     << QList<FieldChoice>{{u"red"_s, u"red"_s}, {u"3"_s, u"3"_s}}
                                     << QList<FieldChoice>{} << QString();
        QTest::newRow("many-to-one records")
            << QByteArray(R"({"name":"f","type":"many2one","options":[{"value":7,"label":"Units"}]})")
            << QList<FieldChoice>{{u"7"_s, u"Units"_s}} << QList<FieldChoice>{{u"7"_s, u"Units"_s}} << QString();
        QTest::newRow("wrong kinds") << QByteArray(R"({"name":"f","label":5,"options":"none","required":"yes"})")
                                     << QList<FieldChoice>{} << QList<FieldChoice>{} << QString();
    }

    void typedDefinition()
    {
        QFETCH(QByteArray, field);
        QFETCH(QList<FieldChoice>, selection);
        QFETCH(QList<FieldChoice>, options);
        QFETCH(QString, label);
        // Each row is one field named "f", wrapped in an array as the backend sends it.
        const FieldSchema schema = FieldSchema::fromBackendFields(QJsonArray{QJsonDocument::fromJson(field).object()});
        const FieldDefinition definition = schema.field(u"f"_s);
        QCOMPARE(definition.selection, selection);
        QCOMPARE(definition.options, options);
        QCOMPARE(definition.label, label);
        QVERIFY(!definition.required);
        // An unknown name must compare equal to a default-constructed FieldDefinition.
        QCOMPARE(schema.field(u"unknown"_s), FieldDefinition());
    }
};

QUIVERLY_TEST_CORE_MAIN(TestFieldSchema)
#include "tst_field_schema.moc"
