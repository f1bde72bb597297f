/*
 * Keeps a fixed schema of a few Odoo models in memory and stores their records as compact JSON in
 * one SQL table keyed by model and id. call() is the entry point: it resolves the model, maps
 * positional or keyword parameters and dispatches to create, write, unlink, read, search or
 * fields_get, running the three writing methods in one transaction. Those methods check field
 * names against the Model's Field list, then use record, allRecords, store and erase. readValue
 * turns stored JSON into Odoo's reply shapes and computes some fields on every read. install()
 * must run first to create the table and seed records.
 */
#include "odoo_model.h"

#include "odoo_common.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace quiverly::sandbox
{

namespace
{

// UTC time as "yyyy-MM-dd HH:mm:ss" with no fraction or zone; create, write and install stamp the
// audit fields with it.
QString now()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// Linear search by name; returns a pointer into this Model's own fields vector, or nullptr for an
// unknown name, which create, write and read turn into a ValueError.
const OdooModel::Field* OdooModel::Model::field(const QString& fieldName) const
{
    for (const Field& f : fields) {
        if (f.name == fieldName) {
            return &f;
        }
    }
    return nullptr;
}

std::vector<OdooModel::Model> OdooModel::buildModels()
{
    // Puts id first and appends the five audit fields to every model; all six are readonly, so
    // create and write skip them and readValue or the stamping code supplies their values.
    auto common = [](std::vector<Field> fields) {
        fields.insert(fields.begin(), Field{QStringLiteral("id"), Type::Integer, QStringLiteral("ID"), false, true});
        fields.push_back({QStringLiteral("display_name"), Type::Char, QStringLiteral("Display Name"), false, true});
        fields.push_back({QStringLiteral("create_uid"), Type::Many2one, QStringLiteral("Created by"), false, true,
            QStringLiteral("res.users")});
        fields.push_back({QStringLiteral("create_date"), Type::Datetime, QStringLiteral("Created on"), false, true});
        fields.push_back({QStringLiteral("write_uid"), Type::Many2one, QStringLiteral("Last Updated by"), false, true,
            QStringLiteral("res.users")});
        fields.push_back(
            {QStringLiteral("write_date"), Type::Datetime, QStringLiteral("Last Updated on"), false, true});
        return fields;
    };
    // Shared by both product type fields, which create keeps equal when only one of them is given.
    const QStringList productTypes{
        QStringLiteral("consu"), QStringLiteral("service"), QStringLiteral("product"), QStringLiteral("combo")};
    std::vector<Model> models;
    // After the label, the positional values are read by the code below as required, readonly,
    // relation, inverse, selection and default, in that order.
    models.push_back({QStringLiteral("res.users"), QStringLiteral("User"),
        common({{QStringLiteral("name"), Type::Char, QStringLiteral("Name"), true},
            {QStringLiteral("login"), Type::Char, QStringLiteral("Login"), true},
            {QStringLiteral("active"), Type::Boolean, QStringLiteral("Active"), false, false, {}, {}, {}, true}})});
    models.push_back({QStringLiteral("product.category"), QStringLiteral("Product Category"),
        common({{QStringLiteral("name"), Type::Char, QStringLiteral("Name"), true}})});
    models.push_back({QStringLiteral("uom.uom"), QStringLiteral("Product Unit of Measure"),
        common({{QStringLiteral("name"), Type::Char, QStringLiteral("Unit of Measure"), true}})});
    models.push_back({QStringLiteral("product.template"), QStringLiteral("Product"),
        common({
            {QStringLiteral("name"), Type::Char, QStringLiteral("Name"), true},
            {QStringLiteral("list_price"), Type::Float, QStringLiteral("Sales Price"), false, false, {}, {}, {}, 1.0},
            {QStringLiteral("standard_price"), Type::Float, QStringLiteral("Cost"), false, false, {}, {}, {}, 0.0},
            {QStringLiteral("default_code"), Type::Char, QStringLiteral("Internal Reference")},
            {QStringLiteral("barcode"), Type::Char, QStringLiteral("Barcode")},
            {QStringLiteral("description_sale"), Type::Text, QStringLiteral("Sales Description")},
            {QStringLiteral("categ_id"), Type::Many2one, QStringLiteral("Product Category"), true, false,
                QStringLiteral("product.category"), {}, {}, 1},
            {QStringLiteral("uom_id"), Type::Many2one, QStringLiteral("Unit of Measure"), true, false,
                QStringLiteral("uom.uom"), {}, {}, 1},
            {QStringLiteral("detailed_type"), Type::Selection, QStringLiteral("Product Type"), true, false, {}, {},
                productTypes, QStringLiteral("consu")},
            {QStringLiteral("type"), Type::Selection, QStringLiteral("Type"), true, false, {}, {}, productTypes,
                QStringLiteral("consu")},
            {QStringLiteral("sale_ok"), Type::Boolean, QStringLiteral("Can be Sold"), false, false, {}, {}, {}, true},
            {QStringLiteral("purchase_ok"), Type::Boolean, QStringLiteral("Can be Purchased"), false, false, {}, {}, {},
                true},
            {QStringLiteral("active"), Type::Boolean, QStringLiteral("Active"), false, false, {}, {}, {}, true},
            {QStringLiteral("image_1920"), Type::Binary, QStringLiteral("Image")},
            {QStringLiteral("weight"), Type::Float, QStringLiteral("Weight"), false, false, {}, {}, {}, 0.0},
            // Fields the demo company added to its product form, described by its back-office too.
            {QStringLiteral("min_qty"), Type::Integer, QStringLiteral("Minimum Stock"), false, false, {}, {}, {}, 0},
            {QStringLiteral("image_secondary"), Type::Binary, QStringLiteral("Second Image")},
            {QStringLiteral("attribute_line_ids"), Type::One2many, QStringLiteral("Product Attributes"), false, false,
                QStringLiteral("product.template.attribute.line"), QStringLiteral("product_tmpl_id")},
            {QStringLiteral("product_variant_count"), Type::Integer, QStringLiteral("# Product Variants"), false, true},
        })});
    models.push_back({QStringLiteral("product.attribute"), QStringLiteral("Product Attribute"),
        common({
            {QStringLiteral("name"), Type::Char, QStringLiteral("Attribute"), true},
            {QStringLiteral("display_type"), Type::Selection, QStringLiteral("Display Type"), true, false, {}, {},
                {QStringLiteral("radio"), QStringLiteral("pills"), QStringLiteral("select"), QStringLiteral("color")},
                QStringLiteral("radio")},
            {QStringLiteral("create_variant"), Type::Selection, QStringLiteral("Variants Creation Mode"), true, false,
                {}, {}, {QStringLiteral("always"), QStringLiteral("dynamic"), QStringLiteral("no_variant")},
                QStringLiteral("always")},
            {QStringLiteral("sequence"), Type::Integer, QStringLiteral("Sequence"), false, false, {}, {}, {}, 20},
            {QStringLiteral("value_ids"), Type::One2many, QStringLiteral("Values"), false, false,
                QStringLiteral("product.attribute.value"), QStringLiteral("attribute_id")},
        })});
    models.push_back({QStringLiteral("product.attribute.value"), QStringLiteral("Attribute Value"),
        common({
            {QStringLiteral("name"), Type::Char, QStringLiteral("Value"), true},
            {QStringLiteral("attribute_id"), Type::Many2one, QStringLiteral("Attribute"), true, false,
                QStringLiteral("product.attribute")},
            {QStringLiteral("sequence"), Type::Integer, QStringLiteral("Sequence"), false, false, {}, {}, {}, 10},
            {QStringLiteral("html_color"), Type::Char, QStringLiteral("Color")},
        })});
    models.push_back(
        {QStringLiteral("product.template.attribute.line"), QStringLiteral("Product Template Attribute Line"),
            common({
                {QStringLiteral("product_tmpl_id"), Type::Many2one, QStringLiteral("Product Template"), true, false,
                    QStringLiteral("product.template")},
                {QStringLiteral("attribute_id"), Type::Many2one, QStringLiteral("Attribute"), true, false,
                    QStringLiteral("product.attribute")},
                {QStringLiteral("value_ids"), Type::Many2many, QStringLiteral("Values"), false, false,
                    QStringLiteral("product.attribute.value")},
                {QStringLiteral("active"), Type::Boolean, QStringLiteral("Active"), false, false, {}, {}, {}, true},
                {QStringLiteral("value_count"), Type::Integer, QStringLiteral("Value Count"), false, true},
            })});
    return models;
}

// Only the connection name is kept; each query gets its connection through db().
OdooModel::OdooModel(QSqlDatabase database)
    : m_connectionName(database.connectionName())
    , m_models(buildModels())
{
}

// Returns false with the SQL error in error when the table cannot be created; every later step
// keeps returning true.
bool OdooModel::install(QString& error)
{
    QSqlQuery query(db());
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS odoo_records (model TEXT NOT NULL, id INTEGER NOT "
                                   "NULL, data TEXT NOT NULL, PRIMARY KEY (model, id))"))) {
        error = QStringLiteral("odoo_records: ") + query.lastError().text();
        return false;
    }
    // The admin user works as a marker: once it exists the seeds are not written again, so
    // repeated installs keep the stored data.
    if (record(QStringLiteral("res.users"), kAdminUid)) {
        return true;
    }
    const QString stamp = now();
    // Seed records name user 1 as creator and writer, while records made through create() name
    // kAdminUid.
    auto seed = [&](const QString& model, qint64 id, QJsonObject data) {
        data.insert(QStringLiteral("create_date"), stamp);
        data.insert(QStringLiteral("write_date"), stamp);
        data.insert(QStringLiteral("create_uid"), 1);
        data.insert(QStringLiteral("write_uid"), 1);
        store(model, id, data);
    };
    seed(QStringLiteral("res.users"), 1,
        {{QStringLiteral("name"), QStringLiteral("OdooBot")}, {QStringLiteral("login"), QStringLiteral("__system__")},
            {QStringLiteral("active"), false}});
    seed(QStringLiteral("res.users"), kAdminUid,
        {{QStringLiteral("name"), QStringLiteral("Mitchell Admin")},
            {QStringLiteral("login"), QStringLiteral("odoo-admin@example.com")}, {QStringLiteral("active"), true}});
    seed(QStringLiteral("product.category"), 1, {{QStringLiteral("name"), QStringLiteral("All")}});
    seed(QStringLiteral("uom.uom"), 1, {{QStringLiteral("name"), QStringLiteral("Units")}});
    return true;
}

bool OdooModel::hasModel(const QString& name) const
{
    return std::any_of(m_models.begin(), m_models.end(), [&name](const Model& m) { return m.name == name; });
}

// Unlike hasModel, an unknown name throws a UserError, so call() rejects unknown models before
// looking at the method.
const OdooModel::Model& OdooModel::model(const QString& name) const
{
    for (const Model& m : m_models) {
        if (m.name == name) {
            return m;
        }
    }
    throw OdooError{kUserError, QStringLiteral("Object %1 doesn't exist").arg(name)};
}

// --- storage -----------------------------------------------------------------------------------

std::optional<QJsonObject> OdooModel::record(const QString& model, qint64 id) const
{
    // Returns the stored object without its id, since store() strips it and the id lives only in
    // its own column.
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT data FROM odoo_records WHERE model = ? AND id = ?"));
    query.addBindValue(model);
    query.addBindValue(id);
    // A failed query and an absent row both give nullopt, so callers report either one as a
    // missing record.
    if (!query.exec() || !query.next()) {
        return std::nullopt;
    }
    return QJsonDocument::fromJson(query.value(0).toByteArray()).object();
}

QList<QJsonObject> OdooModel::allRecords(const QString& model) const
{
    QList<QJsonObject> records;
    QSqlQuery query(db());
    // Puts the id column back into each object, in ascending id order, so callers can read
    // related.value("id").
    query.prepare(QStringLiteral("SELECT id, data FROM odoo_records WHERE model = ? ORDER BY id"));
    query.addBindValue(model);
    if (query.exec()) {
        while (query.next()) {
            QJsonObject data = QJsonDocument::fromJson(query.value(1).toByteArray()).object();
            data.insert(QStringLiteral("id"), double(query.value(0).toLongLong()));
            records.append(data);
        }
    }
    return records;
}

// INSERT OR REPLACE both adds a new row and overwrites an existing one for the same model and id.
void OdooModel::store(const QString& model, qint64 id, const QJsonObject& data)
{
    QJsonObject stored = data;
    stored.remove(QStringLiteral("id"));
    QSqlQuery query(db());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO odoo_records (model, id, data) VALUES (?, ?, ?)"));
    query.addBindValue(model);
    query.addBindValue(id);
    query.addBindValue(QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
    if (!query.exec()) {
        // A failed write is raised under the name of the database error an Odoo server reports, so
        // the caller gets it as an Odoo fault.
        throw OdooError{QStringLiteral("psycopg2.OperationalError"), query.lastError().text()};
    }
}

void OdooModel::erase(const QString& model, qint64 id)
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("DELETE FROM odoo_records WHERE model = ? AND id = ?"));
    query.addBindValue(model);
    query.addBindValue(id);
    // The result is not checked; deleting an absent row changes nothing.
    query.exec();
}

qint64 OdooModel::nextId(const QString& model) const
{
    QSqlQuery query(db());
    // Highest stored id plus one, per model. For ids 1, 2 and 5 this gives 6; once 5 is erased it
    // gives 3 again, and an empty model gives 1.
    query.prepare(QStringLiteral("SELECT COALESCE(MAX(id), 0) + 1 FROM odoo_records WHERE model = ?"));
    query.addBindValue(model);
    return query.exec() && query.next() ? query.value(0).toLongLong() : 1;
}

// --- ORM methods -------------------------------------------------------------------------------

qint64 OdooModel::create(const Model& m, const QJsonObject& values)
{
    // The id is taken before any relation command runs, because those commands need the new
    // record's id.
    const qint64 id = nextId(m.name);
    QJsonObject data;
    // Every key is checked before anything is written, so one unknown field rejects the whole
    // record.
    for (auto it = values.begin(); it != values.end(); ++it) {
        const Field* field = m.field(it.key());
        if (!field) {
            throw OdooError{kValueError, QStringLiteral("Invalid field '%1' on model '%2'").arg(it.key(), m.name)};
        }
    }
    // The product type and its detailed form follow each other when only one is given.
    QJsonObject given = values;
    // Example: creating a product with only detailed_type "service" stores "service" in type too;
    // when both are given, each keeps its own value.
    if (m.name == u"product.template") {
        if (given.contains(u"detailed_type") && !given.contains(u"type")) {
            given.insert(QStringLiteral("type"), given.value(u"detailed_type"));
        } else if (given.contains(u"type") && !given.contains(u"detailed_type")) {
            given.insert(QStringLiteral("detailed_type"), given.value(u"type"));
        }
    }
    std::vector<std::pair<const Field*, QJsonValue>> relations;
    for (const Field& field : m.fields) {
        if (field.readonly) {
            continue; // computed: a value given for it is ignored, as Odoo does
        }
        const bool present = given.contains(field.name);
        // Relation commands are collected rather than converted. An absent many2many starts as an
        // empty list, while an absent one2many stores nothing because readValue derives it from
        // the other side.
        if (field.type == Type::One2many || field.type == Type::Many2many) {
            if (present) {
                relations.emplace_back(&field, given.value(field.name));
            } else if (field.type == Type::Many2many) {
                data.insert(field.name, QJsonArray());
            }
            continue;
        }
        if (present) {
            data.insert(field.name, convert(m, field, given.value(field.name)));
        } else {
            // Missing values take the field's default, or JSON null when it has none.
            data.insert(
                field.name, field.defaultValue.isUndefined() ? QJsonValue(QJsonValue::Null) : field.defaultValue);
        }
    }
    const QString stamp = now();
    // The audit fields are set after the loop, so they always hold the current time and kAdminUid.
    data.insert(QStringLiteral("create_date"), stamp);
    data.insert(QStringLiteral("write_date"), stamp);
    data.insert(QStringLiteral("create_uid"), double(kAdminUid));
    data.insert(QStringLiteral("write_uid"), double(kAdminUid));
    // Many2many commands run on data before the constraint check and the store, so their result is
    // saved with the record; one2many commands run only after the store, once the record exists
    // under id.
    for (auto& [field, commands] : relations) {
        if (field->type == Type::Many2many) {
            applyRelation(m, *field, id, data, commands);
        }
    }
    checkConstraints(m, data, id);
    store(m.name, id, data);
    for (auto& [field, commands] : relations) {
        if (field->type == Type::One2many) {
            applyRelation(m, *field, id, data, commands);
        }
    }
    return id;
}

void OdooModel::write(const Model& m, const QList<qint64>& ids, const QJsonObject& values)
{
    // All keys are checked before any record is touched, so an unknown field changes nothing.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (!m.field(it.key())) {
            throw OdooError{kValueError, QStringLiteral("Invalid field '%1' on model '%2'").arg(it.key(), m.name)};
        }
    }
    for (const qint64 id : ids) {
        std::optional<QJsonObject> data = record(m.name, id);
        if (!data) {
            // The message follows Odoo's wording for a missing record. Ids handled earlier in the
            // list are already stored by then, so only the transaction in call() undoes them.
            throw OdooError{kMissingError,
                QStringLiteral("Record does not exist or has been deleted.\n(Record: "
                               "%1(%2,), User: %3)")
                    .arg(m.name)
                    .arg(id)
                    .arg(kAdminUid)};
        }
        for (auto it = values.begin(); it != values.end(); ++it) {
            // This lookup cannot return null, because the first loop rejected unknown keys.
            const Field* field = m.field(it.key());
            if (field->readonly) {
                continue;
            }
            if (field->type == Type::One2many || field->type == Type::Many2many) {
                // Relation commands change data in place, and it is stored below together with the
                // plain fields.
                applyRelation(m, *field, id, *data, it.value());
            } else {
                data->insert(field->name, convert(m, *field, it.value()));
            }
        }
        // Only write_date is refreshed; create_date and the user fields keep their stored values.
        data->insert(QStringLiteral("write_date"), now());
        checkConstraints(m, *data, id);
        store(m.name, id, *data);
    }
}

void OdooModel::unlink(const Model& m, const QList<qint64>& ids)
{
    // Ids with no record are skipped without error, so unlinking twice succeeds.
    for (const qint64 id : ids) {
        if (!record(m.name, id)) {
            continue;
        }
        erase(m.name, id);
        // Records that belong to this one go with it; references from many2many lists are dropped.
        for (const Model& other : m_models) {
            for (const Field& field : other.fields) {
                // Readonly relations are passed over, so the audit fields that point at res.users
                // never cascade.
                if (field.relation != m.name || field.readonly) {
                    continue;
                }
                // The related records are read once per field before anything in that list is
                // deleted or rewritten.
                for (const QJsonObject& related : allRecords(other.name)) {
                    const qint64 relatedId = idValue(related.value(u"id"));
                    // A many2one pointing at the deleted id removes the related record
                    // recursively. Example: unlinking a product.attribute also unlinks its
                    // attribute values and the template attribute lines that use it, and deleting
                    // product.category 1 deletes the products in it.
                    if (field.type == Type::Many2one && idValue(related.value(field.name)) == id
                        && related.value(field.name).isDouble()) {
                        unlink(other, {relatedId});
                    } else if (field.type == Type::Many2many && idsOf(related.value(field.name)).contains(id)) {
                        QJsonObject changed = related;
                        QList<qint64> remaining = idsOf(related.value(field.name));
                        remaining.removeAll(id);
                        changed.insert(field.name, idArray(remaining));
                        store(other.name, relatedId, changed);
                    }
                }
            }
        }
    }
}

// Gives an empty string when the record does not exist.
QString OdooModel::displayName(const QString& modelName, qint64 id) const
{
    const std::optional<QJsonObject> data = record(modelName, id);
    if (!data) {
        return {};
    }
    if (modelName == u"product.template.attribute.line") {
        // A template attribute line is shown by its attribute's name.
        return displayName(QStringLiteral("product.attribute"), idValue(data->value(u"attribute_id")));
    }
    if (modelName == u"product.attribute.value") {
        // Example: value "Red" of attribute "Color" reads "Color: Red".
        return displayName(QStringLiteral("product.attribute"), idValue(data->value(u"attribute_id")))
            + QStringLiteral(": ") + data->value(u"name").toString();
    }
    return data->value(u"name").toString();
}

qint64 OdooModel::variantCount(qint64 templateId) const
{
    // The product of the value counts of the template's lines, starting from 1. Example: active
    // lines with 3 and 2 values give 6.
    qint64 count = 1;
    for (const QJsonObject& line : allRecords(QStringLiteral("product.template.attribute.line"))) {
        // A line with no stored active counts as active.
        if (idValue(line.value(u"product_tmpl_id")) != templateId || !line.value(u"active").toBool(true)) {
            continue;
        }
        const auto attribute = record(QStringLiteral("product.attribute"), idValue(line.value(u"attribute_id")));
        // Lines whose attribute is "no_variant" add no variants; a line whose attribute record is
        // missing still counts.
        if (attribute && attribute->value(u"create_variant").toString() == u"no_variant") {
            continue;
        }
        // A line with no values multiplies by 1, not 0.
        count *= std::max<qint64>(1, line.value(u"value_ids").toArray().size());
    }
    return count;
}

QJsonValue OdooModel::readValue(const Model& m, const Field& field, const QJsonObject& data, qint64 id) const
{
    const QJsonValue stored = data.value(field.name);
    // The computed fields are answered before the stored value is looked at; id and display_name
    // never come from the stored JSON.
    if (field.name == u"id") {
        return double(id);
    }
    if (field.name == u"display_name") {
        return displayName(m.name, id);
    }
    if (field.name == u"product_variant_count") {
        return double(variantCount(id));
    }
    if (field.name == u"value_count") {
        return double(data.value(u"value_ids").toArray().size());
    }
    switch (field.type) {
    case Type::Many2one:
        // An empty many2one reads as false; a set one reads as the pair [id, display name], as
        // Odoo returns it.
        if (!stored.isDouble()) {
            return false;
        }
        return QJsonArray{stored, displayName(field.relation, idValue(stored))};
    case Type::One2many: {
        QJsonArray ids;
        const Model& target = model(field.relation);
        // One2many values are found by scanning every record of the target model for an inverse
        // field equal to id; when target.hasActive() is true, only records whose active is not
        // false are listed.
        for (const QJsonObject& related : allRecords(field.relation)) {
            if (idValue(related.value(field.inverse)) == id
                && (!target.hasActive() || related.value(u"active").toBool(true))) {
                ids.append(related.value(u"id"));
            }
        }
        return ids;
    }
    case Type::Many2many:
        return stored.isArray() ? stored : QJsonArray();
    case Type::Float:
    case Type::Integer:
        // Empty numbers read as 0 and empty booleans as false.
        return stored.isDouble() ? stored : QJsonValue(0);
    case Type::Boolean:
        return stored.toBool(false);
    default:
        // Any other empty value reads as false, as Odoo gives for unset fields.
        return stored.isNull() || stored.isUndefined() ? QJsonValue(false) : stored;
    }
}

QJsonArray OdooModel::read(const Model& m, const QList<qint64>& ids, const QStringList& fields) const
{
    // Every requested name is checked before any row is built, so an unknown field fails the whole
    // read.
    for (const QString& name : fields) {
        if (!m.field(name)) {
            throw OdooError{kValueError, QStringLiteral("Invalid field '%1' on model '%2'").arg(name, m.name)};
        }
    }
    QJsonArray rows;
    for (const qint64 id : ids) {
        const std::optional<QJsonObject> data = record(m.name, id);
        if (!data) {
            throw OdooError{kMissingError,
                QStringLiteral("Record does not exist or has been deleted.\n(Record: "
                               "%1(%2,), User: %3)")
                    .arg(m.name)
                    .arg(id)
                    .arg(kAdminUid)};
        }
        // id is always in the row, even when the requested list leaves it out.
        QJsonObject row{{QStringLiteral("id"), double(id)}};
        for (const Field& field : m.fields) {
            // An empty field list returns every field; rows follow the order of ids as given, not
            // storage order.
            if (fields.isEmpty() || fields.contains(field.name)) {
                row.insert(field.name, readValue(m, field, *data, id));
            }
        }
        rows.append(row);
    }
    return rows;
}

QJsonObject OdooModel::fieldsGet(const Model& m, const QStringList& attributes) const
{
    // Indexed by the Type enum's numeric value, so this list must keep the order of the enum's
    // members.
    static const QStringList typeNames{QStringLiteral("char"), QStringLiteral("text"), QStringLiteral("float"),
        QStringLiteral("integer"), QStringLiteral("boolean"), QStringLiteral("selection"), QStringLiteral("many2one"),
        QStringLiteral("one2many"), QStringLiteral("many2many"), QStringLiteral("binary"), QStringLiteral("datetime")};
    QJsonObject result;
    for (const Field& field : m.fields) {
        // store and sortable are true only for stored fields, which are the non-readonly ones plus
        // id.
        QJsonObject description{{QStringLiteral("type"), typeNames.at(int(field.type))},
            {QStringLiteral("string"), field.label}, {QStringLiteral("required"), field.required},
            {QStringLiteral("readonly"), field.readonly},
            {QStringLiteral("store"), !field.readonly || field.name == u"id"}, {QStringLiteral("searchable"), true},
            {QStringLiteral("sortable"), !field.readonly || field.name == u"id"}};
        if (!field.relation.isEmpty()) {
            description.insert(QStringLiteral("relation"), field.relation);
        }
        if (!field.inverse.isEmpty()) {
            description.insert(QStringLiteral("relation_field"), field.inverse);
        }
        if (field.type == Type::Selection) {
            QJsonArray options;
            for (const QString& key : field.selection) {
                // Each option is sent as a [key, label] pair with the key as its own label.
                options.append(QJsonArray{key, key});
            }
            description.insert(QStringLiteral("selection"), options);
        }
        // A non-empty attribute list keeps only the asked-for keys that the description has;
        // unknown attribute names are dropped.
        if (!attributes.isEmpty()) {
            QJsonObject picked;
            for (const QString& attribute : attributes) {
                if (description.contains(attribute)) {
                    picked.insert(attribute, description.value(attribute));
                }
            }
            description = picked;
        }
        result.insert(field.name, description);
    }
    return result;
}

QJsonValue OdooModel::call(
    const QString& modelName, const QString& method, const QJsonArray& args, const QJsonObject& kwargs, qint64 uid)
{
    // The model is resolved first, so an unknown model is reported before a private method name.
    const Model& m = model(modelName);
    if (method.startsWith(u'_')) {
        throw OdooError{QStringLiteral("odoo.exceptions.AccessError"),
            QStringLiteral("Private methods (such as '%1.%2') cannot be called remotely.").arg(modelName, method)};
    }
    // A parameter given by position or by name.
    auto param = [&](int index, const QString& name) {
        // A keyword argument wins over a positional one; when neither is given the result is
        // Undefined, which idValue reads as 0 and fieldList as an empty list.
        if (kwargs.contains(name)) {
            return kwargs.value(name);
        }
        return index < args.size() ? args.at(index) : QJsonValue(QJsonValue::Undefined);
    };
    auto fieldList = [](const QJsonValue& value) {
        QStringList names;
        for (const QJsonValue& name : value.toArray()) {
            names.append(name.toString());
        }
        return names;
    };
    auto limitOf = [](const QJsonValue& value) {
        // Only a positive number sets a limit; 0, a negative number, false or nothing mean no
        // limit.
        return value.isDouble() && value.toDouble() > 0 ? std::optional<qint64>(idValue(value)) : std::nullopt;
    };
    auto domainOf = [](const QJsonValue& value) {
        // An absent or null domain becomes an empty array, which matches all records; any other
        // non-array value is a ValueError.
        if (!value.isArray() && !value.isUndefined() && !value.isNull()) {
            throw OdooError{kValueError, QStringLiteral("Invalid domain: %1").arg(repr(value))};
        }
        return value.toArray();
    };
    // Commits when work returns and rolls back then rethrows on any exception, so a failing
    // create, write or unlink leaves no partial changes.
    auto transaction = [this](auto work) {
        QSqlDatabase connection = db();
        connection.transaction();
        try {
            auto result = work();
            connection.commit();
            return result;
        } catch (...) {
            connection.rollback();
            throw;
        }
    };
    Q_UNUSED(uid);
    if (method == u"create") {
        const QJsonValue values = param(0, QStringLiteral("vals_list"));
        return transaction([&]() -> QJsonValue {
            // A list of value objects gives a list of new ids and a single object gives one id; in
            // a list, a failure on the second record also undoes the first.
            if (values.isArray()) {
                QJsonArray ids;
                for (const QJsonValue& one : values.toArray()) {
                    if (!one.isObject()) {
                        throw OdooError{kValueError, QStringLiteral("Invalid values: %1").arg(repr(one))};
                    }
                    ids.append(double(create(m, one.toObject())));
                }
                return ids;
            }
            if (!values.isObject()) {
                throw OdooError{kValueError, QStringLiteral("Invalid values: %1").arg(repr(values))};
            }
            return double(create(m, values.toObject()));
        });
    }
    if (method == u"write") {
        const QList<qint64> ids = idsOf(param(0, QStringLiteral("ids")));
        const QJsonValue values = param(1, QStringLiteral("vals"));
        return transaction([&]() -> QJsonValue {
            // A vals argument that is not an object becomes an empty object, so the call only
            // checks that the ids exist and refreshes write_date.
            write(m, ids, values.toObject());
            return true;
        });
    }
    if (method == u"unlink") {
        const QList<qint64> ids = idsOf(param(0, QStringLiteral("ids")));
        return transaction([&]() -> QJsonValue {
            unlink(m, ids);
            return true;
        });
    }
    if (method == u"read") {
        return read(m, idsOf(param(0, QStringLiteral("ids"))), fieldList(param(1, QStringLiteral("fields"))));
    }
    if (method == u"search") {
        // search takes domain, offset, limit and order at positions 0 to 3; a missing offset reads
        // as 0.
        return idArray(
            search(m, domainOf(param(0, QStringLiteral("domain"))), idValue(param(1, QStringLiteral("offset"))),
                limitOf(param(2, QStringLiteral("limit"))), param(3, QStringLiteral("order")).toString()));
    }
    if (method == u"search_read") {
        // search_read has fields at position 1, so offset, limit and order move to positions 2 to
        // 4.
        const QList<qint64> ids
            = search(m, domainOf(param(0, QStringLiteral("domain"))), idValue(param(2, QStringLiteral("offset"))),
                limitOf(param(3, QStringLiteral("limit"))), param(4, QStringLiteral("order")).toString());
        return read(m, ids, fieldList(param(1, QStringLiteral("fields"))));
    }
    if (method == u"search_count") {
        // Counts with offset 0 and no order, but still applies a given limit.
        return double(
            search(m, domainOf(param(0, QStringLiteral("domain"))), 0, limitOf(param(1, QStringLiteral("limit"))), {})
                .size());
    }
    if (method == u"fields_get") {
        // fields_get takes allfields at position 0 and attributes at position 1; an empty
        // allfields keeps every field.
        QJsonObject all = fieldsGet(m, fieldList(param(1, QStringLiteral("attributes"))));
        const QStringList wanted = fieldList(param(0, QStringLiteral("allfields")));
        if (!wanted.isEmpty()) {
            for (const QString& key : all.keys()) {
                if (!wanted.contains(key)) {
                    all.remove(key);
                }
            }
        }
        return all;
    }
    if (method == u"check_access_rights") {
        const QString operation = param(0, QStringLiteral("operation")).toString();
        // Only the operation name is checked; every valid operation is answered true.
        if (!QStringList{
                QStringLiteral("read"), QStringLiteral("write"), QStringLiteral("create"), QStringLiteral("unlink")}
                 .contains(operation)) {
            throw OdooError{kValueError, QStringLiteral("Invalid access mode")};
        }
        return true;
    }
    // Any other method name ends here with an AttributeError.
    throw OdooError{QStringLiteral("builtins.AttributeError"),
        QStringLiteral("The method '%1.%2' does not exist").arg(modelName, method)};
}

} // namespace quiverly::sandbox
