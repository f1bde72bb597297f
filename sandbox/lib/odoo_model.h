#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <vector>

namespace quiverly::sandbox
{

// A failure answered the way Odoo answers it: the Python exception's qualified name and message.
struct OdooError {
    QString name;
    QString message;
};

// The records of the emulated Odoo database, kept in the sandbox's SQLite file, and the ORM
// methods the external API reaches: create, search, search_read, read, write, unlink, fields_get,
// search_count and check_access_rights. Models: res.users, product.category, uom.uom,
// product.template, product.attribute, product.attribute.value, product.template.attribute.line.
// Every failure is thrown as an OdooError.
class OdooModel final
{
public:
    static constexpr qint64 kAdminUid = 2;

    explicit OdooModel(QSqlDatabase database);

    // Creates the table and, when the database is new, the seed records.
    bool install(QString& error);

    // One ORM call as execute_kw makes it: `args` positional, `kwargs` named.
    QJsonValue call(
        const QString& model, const QString& method, const QJsonArray& args, const QJsonObject& kwargs, qint64 uid);

    bool hasModel(const QString& model) const;
    // A record's stored values (relations as ids), or nothing.
    std::optional<QJsonObject> record(const QString& model, qint64 id) const;

private:
    enum class Type { Char, Text, Float, Integer, Boolean, Selection, Many2one, One2many, Many2many, Binary, Datetime };
    struct Field {
        Field(QString fieldName, Type fieldType, QString fieldLabel, bool isRequired = false, bool isReadonly = false,
            QString relationModel = {}, QString inverseField = {}, QStringList options = {},
            QJsonValue defaultTo = QJsonValue(QJsonValue::Undefined))
            : name(std::move(fieldName))
            , type(fieldType)
            , label(std::move(fieldLabel))
            , required(isRequired)
            , readonly(isReadonly)
            , relation(std::move(relationModel))
            , inverse(std::move(inverseField))
            , selection(std::move(options))
            , defaultValue(std::move(defaultTo))
        {
        }
        QString name;
        Type type = Type::Char;
        QString label;
        bool required = false;
        bool readonly = false; // computed: never written
        QString relation; // relational fields
        QString inverse; // one2many: the many2one on `relation` pointing back
        QStringList selection; // selection: the allowed keys
        QJsonValue defaultValue; // written on create when absent
    };
    struct Model {
        QString name;
        QString description;
        std::vector<Field> fields;
        const Field* field(const QString& fieldName) const;
        bool hasActive() const { return field(QStringLiteral("active")) != nullptr; }
    };

    static std::vector<Model> buildModels();
    const Model& model(const QString& name) const;

    // Stored records of a model, by id.
    QList<QJsonObject> allRecords(const QString& model) const;
    void store(const QString& model, qint64 id, const QJsonObject& data);
    void erase(const QString& model, qint64 id);
    qint64 nextId(const QString& model) const;

    qint64 create(const Model& model, const QJsonObject& values);
    void write(const Model& model, const QList<qint64>& ids, const QJsonObject& values);
    void unlink(const Model& model, const QList<qint64>& ids);
    QList<qint64> search(const Model& model, const QJsonArray& domain, qint64 offset, std::optional<qint64> limit,
        const QString& order) const;
    QJsonArray read(const Model& model, const QList<qint64>& ids, const QStringList& fields) const;
    QJsonObject fieldsGet(const Model& model, const QStringList& attributes) const;

    // Converts a value for a stored field, failing as Odoo does on a wrong type.
    QJsonValue convert(const Model& model, const Field& field, const QJsonValue& value) const;
    // Applies x2many commands to the relation of record `id`.
    void applyRelation(
        const Model& model, const Field& field, qint64 id, QJsonObject& data, const QJsonValue& commands);
    void checkConstraints(const Model& model, const QJsonObject& data, qint64 id) const;
    QJsonValue readValue(const Model& model, const Field& field, const QJsonObject& data, qint64 id) const;
    QString displayName(const QString& model, qint64 id) const;
    qint64 variantCount(qint64 templateId) const;
    bool matches(const Model& model, const QJsonObject& data, const QJsonArray& domain) const;
    bool matchesLeaf(const Model& model, const QJsonObject& data, const QJsonArray& leaf) const;
    QList<qint64> idsOf(const QJsonValue& value) const;

    // The sandbox's connection, looked up on each use so that the server can close it first.
    QSqlDatabase db() const { return QSqlDatabase::database(m_connectionName, false); }

    QString m_connectionName;
    std::vector<Model> m_models;
};

} // namespace quiverly::sandbox
