#pragma once

#include "fields/field_schema.h"
#include "product/product.h"

#include <QCoroTask>
#include <QJsonValue>

#include <memory>
#include <optional>

namespace quiverly
{

class ProductPresenter;

// Where saved products go. Each kind is one implementation; the kind lets the product record and
// the sign-out tell a direct CRM connection from the back-office server.
enum class RepositoryKind { Backend, OdooDirect, ShopifyDirect };

// The one object the product view model saves products and ends the session through.
//
// `createProduct` reports a failure either by throwing, or by returning a text that begins with
// "Error:", the text "false" or the boolean false. Anything else (possibly undefined) is a saved
// product.
class ProductRepository
{
public:
    virtual ~ProductRepository() = default;

    virtual RepositoryKind kind() const = 0;
    // The implementation's type name, for error reports.
    virtual QString typeName() const = 0;
    bool isDirectOdoo() const { return kind() == RepositoryKind::OdooDirect; }
    bool isDirect() const { return kind() != RepositoryKind::Backend; }

    // The entries worth sending: present values whose text form is not empty, plus the key the
    // implementation always sends. The input is not changed.
    ProductValues filterProduct(const ProductValues& values) const;
    // The filtered values converted for sending, the same for every implementation.
    ProductValues processProductData(const ProductValues& values, const FieldSchema& fields) const;

    // `context` may be null (nothing is shown).
    virtual QCoro::Task<QJsonValue> createProduct(
        ProductValues values, ProductAttributes attributes, std::shared_ptr<ProductPresenter> context)
        = 0;
    // Ends the CRM session; never fails.
    virtual QCoro::Task<> logout() = 0;
    // Aborts the requests this destination has under way (a save stopped by quitting or signing
    // out); their callers resume with a cancellation.
    virtual void cancelRequests() { }
    // Where a save goes, as the success message names it ("Odoo (quiverly_demo)"); empty for the
    // back-office, which saves to whatever CRM the company has configured there.
    virtual QString destinationLabel() const { return {}; }

protected:
    // A key kept by filterProduct whatever its value (a direct CRM needs it even when empty).
    virtual std::optional<QString> alwaysSentKey() const { return std::nullopt; }
};

} // namespace quiverly
