// How the sandbox's Odoo records take values: conversion of each field's values, x2many commands
// and the constraints checked before a record is stored.
#include "odoo_common.h"
#include "odoo_model.h"

namespace quiverly::sandbox
{

namespace
{

// The error type raised for broken references and failed record constraints in this file.
const QString kValidationError = QStringLiteral("odoo.exceptions.ValidationError");

// Empty means null, undefined, false or an empty array. Zero and the empty string are not empty
// here.
bool isEmptyValue(const QJsonValue& value)
{
    return value.isNull() || value.isUndefined() || (value.isBool() && !value.toBool())
        || (value.isArray() && value.toArray().isEmpty());
}

// The image formats Odoo's image fields accept, by their first bytes.
bool looksLikeImage(const QByteArray& data)
{
    // The text formats pass only when the data starts directly with "<svg" or "<?xml", with
    // nothing before it.
    return data.startsWith("\x89PNG\r\n\x1a\n") || data.startsWith("\xff\xd8\xff") || data.startsWith("GIF87a")
        || data.startsWith("GIF89a") || (data.startsWith("RIFF") && data.mid(8, 4) == "WEBP") || data.startsWith("BM")
        || data.startsWith("<svg") || data.startsWith("<?xml");
}

} // namespace

// Turns an incoming JSON value into the stored form for the field's type, throwing a ValueError
// that names "model.field" and the value when it does not fit. One2many and Many2many have no
// conversion here and always reach the final throw; applyRelation handles their command lists.
QJsonValue OdooModel::convert(const Model& m, const Field& field, const QJsonValue& value) const
{
    const QString where = m.name + QLatin1Char('.') + field.name;
    auto wrong = [&]() {
        return OdooError{kValueError, QStringLiteral("Wrong value for %1: %2").arg(where, repr(value))};
    };
    switch (field.type) {
    // Empty becomes null and strings are kept as given, with Datetime text not checked. Numbers
    // and booleans are stored as the text repr gives for them.
    case Type::Char:
    case Type::Text:
    case Type::Datetime:
        if (isEmptyValue(value)) {
            return QJsonValue::Null;
        }
        if (value.isString()) {
            return value;
        }
        if (value.isDouble() || value.isBool()) {
            return repr(value);
        }
        throw wrong();
    case Type::Selection:
        if (isEmptyValue(value)) {
            return QJsonValue::Null;
        }
        // The value must be exactly one of the field's selection keys, case included.
        if (!value.isString() || !field.selection.contains(value.toString())) {
            throw wrong();
        }
        return value;
    // Empty becomes 0.0 and numbers pass through. A string is trimmed and parsed, so " 3.5 " gives
    // 3.5. Any other type, or unparsable text, throws a Python-style conversion error.
    case Type::Float: {
        if (isEmptyValue(value)) {
            return 0.0;
        }
        if (value.isDouble()) {
            return value;
        }
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        if (!value.isString() || !ok) {
            throw OdooError{kValueError, QStringLiteral("could not convert string to float: %1").arg(repr(value))};
        }
        return number;
    }
    // Empty becomes 0, and numbers are truncated toward zero, so 2.9 gives 2 and -2.9 gives -2.
    // Strings must be whole integers after trimming, so "12" passes and "12.0" throws. The result
    // is stored as a double, the only JSON number type.
    case Type::Integer: {
        if (isEmptyValue(value)) {
            return 0;
        }
        if (value.isDouble()) {
            return double(qint64(value.toDouble()));
        }
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (!value.isString() || !ok) {
            throw OdooError{kValueError, QStringLiteral("invalid literal for int() with base 10: %1").arg(repr(value))};
        }
        return double(number);
    }
    // Any non-empty string is true, including "false", and any non-zero number is true. Other
    // values are true unless empty, so an object is true and null is false.
    case Type::Boolean:
        if (value.isString()) {
            return !value.toString().isEmpty();
        }
        if (value.isDouble()) {
            return value.toDouble() != 0;
        }
        return !isEmptyValue(value);
    // Accepts an id or an [id, name] pair, whose first element is taken. The target record must
    // exist in field.relation, otherwise a ValidationError follows. Empty input becomes null.
    case Type::Many2one: {
        if (isEmptyValue(value)) {
            return QJsonValue::Null;
        }
        QJsonValue idValue = value;
        if (value.isArray() && !value.toArray().isEmpty()) {
            idValue = value.toArray().first();
        }
        if (!idValue.isDouble()) {
            throw wrong();
        }
        const qint64 id = qint64(idValue.toDouble());
        if (!record(field.relation, id)) {
            throw OdooError{kValidationError,
                QStringLiteral("The operation cannot be completed: the record %1(%2,) referenced by %3 "
                               "does not exist.")
                    .arg(field.relation)
                    .arg(id)
                    .arg(where)};
        }
        return double(id);
    }
    // The value must be a base64 string that decodes without error. The decoded bytes are only
    // checked: the original text is what gets stored. Fields whose name starts with "image_" must
    // also decode to a recognised image.
    case Type::Binary: {
        if (isEmptyValue(value)) {
            return QJsonValue::Null;
        }
        if (!value.isString()) {
            throw wrong();
        }
        const auto decoded
            = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            throw OdooError{QStringLiteral("binascii.Error"), QStringLiteral("Incorrect padding")};
        }
        if (field.name.startsWith(u"image_") && !looksLikeImage(*decoded)) {
            throw OdooError{kUserError, QStringLiteral("This file could not be decoded as an image file.")};
        }
        return value;
    }
    case Type::One2many:
    case Type::Many2many:
        break;
    }
    throw wrong();
}

// Reads one id or an array of ids as a list. Null, false and [] give an empty list. Every array
// element must be a number, and anything else, strings included, throws.
QList<qint64> OdooModel::idsOf(const QJsonValue& value) const
{
    QList<qint64> ids;
    if (value.isDouble()) {
        ids.append(idValue(value));
    } else if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            if (!element.isDouble()) {
                throw OdooError{kValueError, QStringLiteral("Invalid record id: %1").arg(repr(element))};
            }
            ids.append(idValue(element));
        }
    } else if (!isEmptyValue(value)) {
        throw OdooError{kValueError, QStringLiteral("Invalid record ids: %1").arg(repr(value))};
    }
    return ids;
}

// Applies an Odoo x2many command list to the field of record id. For many2many, the current ids
// come from the record's own stored list and are written back into data at the end. For one2many,
// the link lives on the related records' inverse field, so current is found by scanning them, and
// changes are written or unlinked on those records directly.
void OdooModel::applyRelation(
    const Model& m, const Field& field, qint64 id, QJsonObject& data, const QJsonValue& commands)
{
    const Model& target = model(field.relation);
    const bool many2many = field.type == Type::Many2many;
    QList<qint64> current;
    if (many2many) {
        current = idsOf(data.value(field.name));
    } else {
        // Every record of the relation whose inverse field holds this id is currently linked.
        for (const QJsonObject& related : allRecords(field.relation)) {
            if (idValue(related.value(field.inverse)) == id) {
                current.append(idValue(related.value(u"id")));
            }
        }
    }
    if (!commands.isArray()) {
        throw OdooError{
            kValueError, QStringLiteral("Wrong value for %1.%2: %3").arg(m.name, field.name, repr(commands))};
    }
    // The related record must exist, otherwise a MissingError follows, and its id is added once.
    // For one2many, the related record's inverse field is rewritten to point at this record, which
    // moves it away from any other parent.
    auto link = [&](qint64 relatedId) {
        if (!record(field.relation, relatedId)) {
            throw OdooError{kMissingError,
                QStringLiteral("Record does not exist or has been deleted.\n(Record: "
                               "%1(%2,), User: %3)")
                    .arg(field.relation)
                    .arg(relatedId)
                    .arg(kAdminUid)};
        }
        if (!current.contains(relatedId)) {
            current.append(relatedId);
        }
        if (!many2many) {
            write(target, {relatedId}, {{field.inverse, double(id)}});
        }
    };
    // For one2many, every drop deletes the related record. For many2many, only command 2 deletes
    // it, and the others just forget the link.
    auto drop = [&](qint64 relatedId, bool destroy) {
        current.removeAll(relatedId);
        if (destroy || !many2many) {
            unlink(target, {relatedId});
        }
    };
    for (const QJsonValue& command : commands.toArray()) {
        // A bare number is a link only on many2many, so [7] links id 7. On one2many, a bare number
        // reads as an empty array and is rejected as an invalid command.
        if (command.isDouble() && many2many) {
            link(idValue(command));
            continue;
        }
        const QJsonArray parts = command.toArray();
        if (parts.isEmpty() || !parts.at(0).isDouble()) {
            throw OdooError{kValueError,
                QStringLiteral("Invalid command %1 for field %2.%3").arg(repr(command), m.name, field.name)};
        }
        const int code = int(parts.at(0).toDouble());
        // Read for every command, but used only by commands 1 to 4.
        const qint64 relatedId = idValue(parts.at(1));
        switch (code) {
        // Command 0 creates a related record. For one2many, the inverse field is set so the new
        // record is born linked. The created id joins current, which matters for the many2many
        // write-back.
        case 0: {
            QJsonObject values = parts.at(2).toObject();
            if (!many2many) {
                values.insert(field.inverse, double(id));
            }
            const qint64 created = create(target, values);
            if (!current.contains(created)) {
                current.append(created);
            }
            break;
        }
        // Command 1 updates the related record's values without touching the link.
        case 1:
            write(target, {relatedId}, parts.at(2).toObject());
            break;
        case 2:
            drop(relatedId, true);
            break;
        case 3:
            drop(relatedId, false);
            break;
        case 4:
            link(relatedId);
            break;
        case 5:
            // Iterates over a copy because drop removes entries from current. On one2many, this
            // deletes every related record.
            for (const qint64 old : QList<qint64>(current)) {
                drop(old, false);
            }
            break;
        case 6: {
            // Command 6 replaces the set. With current [1, 2] and wanted [2, 3], 1 is dropped, 2
            // is kept because link skips duplicates, and 3 is linked, leaving [2, 3]. A wanted id
            // that does not exist throws a MissingError.
            const QList<qint64> wanted = idsOf(parts.at(2));
            for (const qint64 old : QList<qint64>(current)) {
                if (!wanted.contains(old)) {
                    drop(old, false);
                }
            }
            for (const qint64 next : wanted) {
                link(next);
            }
            break;
        }
        default:
            throw OdooError{kValueError,
                QStringLiteral("Invalid command %1 for field %2.%3").arg(repr(command), m.name, field.name)};
        }
    }
    // Only many2many keeps ids on this record, and they are written into the data the caller
    // passed.
    if (many2many) {
        data.insert(field.name, idArray(current));
    }
}

// Every required, non-readonly field must be non-null. Only null fails, so a stored 0 or false
// passes, while empty text converted to null does not. Two model-specific rules then check
// uniqueness and consistency, skipping the record with this id so that rewriting a record does not
// clash with itself.
void OdooModel::checkConstraints(const Model& m, const QJsonObject& data, qint64 id) const
{
    for (const Field& field : m.fields) {
        if (field.required && !field.readonly && data.value(field.name).isNull()) {
            throw OdooError{kValidationError,
                QStringLiteral("The operation cannot be completed:\n- Create/update: a mandatory field "
                               "is not set.\n- Delete: another model requires the record being deleted. "
                               "If possible, archive it instead.\n\nModel: %1 (%2)\nField: %3 (%4)")
                    .arg(m.description, m.name, field.label, field.name)};
        }
    }
    if (m.name == u"product.attribute.value") {
        // Names must be unique within an attribute. The raw JSON values are compared, so the match
        // is exact and case-sensitive.
        for (const QJsonObject& other : allRecords(m.name)) {
            if (idValue(other.value(u"id")) != id && other.value(u"attribute_id") == data.value(u"attribute_id")
                && other.value(u"name") == data.value(u"name")) {
                throw OdooError{kValidationError,
                    QStringLiteral("The operation cannot be completed: You cannot "
                                   "create two values with the same name for the same "
                                   "attribute.")};
            }
        }
    }
    if (m.name == u"product.template.attribute.line") {
        const qint64 attributeId = idValue(data.value(u"attribute_id"));
        const QString product
            = displayName(QStringLiteral("product.template"), idValue(data.value(u"product_tmpl_id")));
        const QString attribute = displayName(QStringLiteral("product.attribute"), attributeId);
        const QList<qint64> values = idsOf(data.value(u"value_ids"));
        // An archived line (active false) may have no values. A missing active value counts as
        // active.
        if (values.isEmpty() && data.value(u"active").toBool(true)) {
            throw OdooError{kValidationError,
                QStringLiteral("The attribute %1 must have at least one value for the "
                               "product %2.")
                    .arg(attribute, product)};
        }
        for (const qint64 valueId : values) {
            const auto value = record(QStringLiteral("product.attribute.value"), valueId);
            // Value ids with no record are skipped; only existing values from another attribute
            // fail.
            if (value && idValue(value->value(u"attribute_id")) != attributeId) {
                throw OdooError{kValidationError,
                    QStringLiteral("On the product %1 you cannot associate the value %2 with the "
                                   "attribute %3 because they do not match.")
                        .arg(product, value->value(u"name").toString(), attribute)};
            }
        }
        for (const QJsonObject& other : allRecords(m.name)) {
            // A template may carry each attribute on only one line.
            if (idValue(other.value(u"id")) != id && other.value(u"product_tmpl_id") == data.value(u"product_tmpl_id")
                && other.value(u"attribute_id") == data.value(u"attribute_id")) {
                throw OdooError{kValidationError,
                    QStringLiteral("The attribute %1 is already on the product %2.").arg(attribute, product)};
            }
        }
    }
}

} // namespace quiverly::sandbox
