/*
 * Writes new products to Odoo through OdooDirectService. createProduct sends the product's values
 * as a product.template, without computed and empty fields, then gives the template its attributes
 * one by one. Each attribute and each of its values is looked up by name and created when missing,
 * and an attribute line ties the values to the template. A failed attribute is logged and counted
 * without undoing the product, a cancellation is passed on, and any other failure becomes an
 * "Error: " text as the result; success yields the template id.
 */
#include "crm/odoo_direct_repository.h"

#include "base/app_exception.h"
#include "base/log.h"
#include "crm/odoo_direct_service.h"
#include "l10n/app_localizations.h"
#include "product/product_presenter.h"

#include <QJsonArray>

namespace quiverly
{

namespace
{

// Odoo's x2many command that sets a relation to exactly the given ids.
constexpr int kReplaceCommand = 6;

// The value is any JSON value, so numeric ids can be matched as well as names.
QJsonArray condition(const QString& field, const QJsonValue& value)
{
    return QJsonArray{field, QStringLiteral("="), value};
}

} // namespace

// Lists the fields that are never sent on create; the set is built once, on the first call.
const QSet<QString>& OdooDirectRepository::computedFields()
{
    static const QSet<QString> fields{
        QStringLiteral("id"),
        QStringLiteral("display_name"),
        QStringLiteral("create_uid"),
        QStringLiteral("create_date"),
        QStringLiteral("write_uid"),
        QStringLiteral("write_date"),
        QStringLiteral("product_variant_ids"),
        QStringLiteral("product_variant_id"),
        QStringLiteral("product_variant_count"),
        QStringLiteral("activity_ids"),
        QStringLiteral("activity_state"),
        QStringLiteral("activity_user_id"),
        QStringLiteral("activity_type_id"),
        QStringLiteral("activity_summary"),
        QStringLiteral("activity_date_deadline"),
        QStringLiteral("activity_exception_decoration"),
        QStringLiteral("activity_exception_icon"),
        QStringLiteral("activity_type_icon"),
        QStringLiteral("my_activity_date_deadline"),
        QStringLiteral("message_ids"),
        QStringLiteral("message_follower_ids"),
        QStringLiteral("message_is_follower"),
        QStringLiteral("message_partner_ids"),
        QStringLiteral("message_has_error"),
        QStringLiteral("message_has_sms_error"),
        QStringLiteral("message_attachment_count"),
        QStringLiteral("message_main_attachment_id"),
        QStringLiteral("website_message_ids"),
        QStringLiteral("__last_update"),
        QStringLiteral("image_1024"),
        QStringLiteral("image_512"),
        QStringLiteral("image_256"),
        QStringLiteral("image_128"),
    };
    return fields;
}

OdooDirectRepository::OdooDirectRepository(std::shared_ptr<OdooDirectService> service)
    : m_service(std::move(service))
{
}

// Example: {id: 3, name: "Mug", barcode: null} gives {name: "Mug"}. The id is in computedFields
// and null values are dropped, as are values whose text is empty.
QJsonObject OdooDirectRepository::_filterProductForCreate(const ProductValues& values)
{
    QJsonObject filtered;
    for (const QString& key : values.keys()) {
        const std::optional<QJsonValue> value = values.value(key);
        if (computedFields().contains(key) || !value || value->isNull() || valueText(*value).isEmpty()) {
            continue;
        }
        filtered.insert(key, *value);
    }
    return filtered;
}

QCoro::Task<QJsonValue> OdooDirectRepository::createProduct(
    ProductValues values, ProductAttributes attributes, std::shared_ptr<ProductPresenter> context)
{
    // The dialog is shown only on a visible page, and the same flag decides whether to close it,
    // so a page hidden meanwhile still gets its dialog closed.
    const bool showsProgress = context && context->isShown();
    if (showsProgress) {
        context->showLoadingDialog();
    }
    // Keeps the service alive across the calls even if a new registration replaces it meanwhile.
    const std::shared_ptr<OdooDirectService> service = m_service;
    std::exception_ptr failure;
    // Stays 0 when the template itself could not be created; only the success path returns it.
    qint64 templateId = 0;
    int abandoned = 0;
    try {
        const QJsonObject fields = _filterProductForCreate(values);
        templateId = co_await service->create(QStringLiteral("product.template"), fields);
        if (!attributes.isEmpty()) {
            // Only a cancellation escapes this call; other attribute failures come back in the
            // count.
            abandoned = co_await _createProductAttributes(service, templateId, attributes);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The dialog is closed before the outcome is handled, so every path out, the rethrow included,
    // leaves no dialog open.
    if (showsProgress) {
        context->closeLoadingDialog();
    }
    if (failure && isCancellation(failure)) {
        std::rethrow_exception(failure); // stopped by its owner: no result to tell
    }
    if (failure) {
        const QString text = describeException(failure);
        qCDebug(lcCrm).noquote() << QStringLiteral("Product not created: ") + text;
        // Failures are returned, not thrown: the result is then a string starting with "Error: "
        // instead of the numeric id.
        co_return QJsonValue(QStringLiteral("Error: ") + text);
    }
    // The page is checked again, since it may have been closed while the attributes were being
    // sent.
    if (abandoned > 0 && context && context->isShown()) {
        // Already in the interface language: the empty key tells the page to show the text as is.
        context->showNotice(QString(),
            AppLocalizations::of().translate(
                u"odoo_attributes_not_saved", {{QStringLiteral("count"), QString::number(abandoned)}}));
    }
    // JSON numbers are doubles, so the id goes out as one.
    co_return QJsonValue(static_cast<double>(templateId));
}

QString OdooDirectRepository::destinationLabel() const
{
    return QStringLiteral("Odoo (%1)").arg(m_service->dbName());
}

void OdooDirectRepository::cancelRequests()
{
    m_service->cancelAll();
}

QCoro::Task<int> OdooDirectRepository::_createProductAttributes(
    std::shared_ptr<OdooDirectService> service, qint64 templateId, ProductAttributes attributes)
{
    int abandoned = 0;
    // Attributes are sent one after another. A failure of one does not stop the next; only a
    // cancellation does.
    for (const QString& name : attributes.keys()) {
        try {
            co_await createAttribute(service, templateId, name, attributes.value(name));
        } catch (...) {
            if (isCancellation(std::current_exception())) {
                throw; // the rest is not sent either
            }
            // The product stays saved without this attribute; the log tells why it is missing.
            ++abandoned;
            qCWarning(lcCrm).noquote() << QStringLiteral("Attribute \"%1\" of product template %2 not saved: %3")
                                              .arg(name)
                                              .arg(templateId)
                                              .arg(describeException(std::current_exception()));
        }
    }
    co_return abandoned;
}

QCoro::Task<> OdooDirectRepository::createAttribute(
    std::shared_ptr<OdooDirectService> service, qint64 templateId, QString name, QStringList values)
{
    // Arguments are built before each co_await: braced lists inside an awaited call confuse the
    // compiler's coroutine frame.
    const QJsonArray attributeDomain{condition(QStringLiteral("name"), name)};
    // When several attributes share the name, the first id returned is used.
    const QList<qint64> found = co_await service->search(QStringLiteral("product.attribute"), attributeDomain);
    qint64 attributeId = 0;
    if (!found.isEmpty()) {
        attributeId = found.first();
    } else {
        const QJsonObject attribute{{QStringLiteral("name"), name}};
        attributeId = co_await service->create(QStringLiteral("product.attribute"), attribute);
    }
    QJsonArray valueIds;
    // Each value is looked up within this attribute, so equal names under different attributes
    // stay apart; valueIds keeps the order of the values.
    for (const QString& value : values) {
        const QJsonArray valueDomain{
            condition(QStringLiteral("attribute_id"), double(attributeId)), condition(QStringLiteral("name"), value)};
        const QList<qint64> existing = co_await service->search(QStringLiteral("product.attribute.value"), valueDomain);
        qint64 valueId = 0;
        if (!existing.isEmpty()) {
            valueId = existing.first();
        } else {
            const QJsonObject created{
                {QStringLiteral("attribute_id"), double(attributeId)}, {QStringLiteral("name"), value}};
            valueId = co_await service->create(QStringLiteral("product.attribute.value"), created);
        }
        valueIds.append(double(valueId));
    }
    // The command [6, 0, ids] sets the line's values to exactly valueIds; an attribute with no
    // values gets an empty list.
    const QJsonArray command{kReplaceCommand, 0, valueIds};
    const QJsonObject line{{QStringLiteral("product_tmpl_id"), double(templateId)},
        {QStringLiteral("attribute_id"), double(attributeId)}, {QStringLiteral("value_ids"), QJsonArray{command}}};
    co_await service->create(QStringLiteral("product.template.attribute.line"), line);
}

// Only forgets the service's credentials, and finishes without suspending.
QCoro::Task<> OdooDirectRepository::logout()
{
    m_service->clearCredentials();
    co_return;
}

} // namespace quiverly
