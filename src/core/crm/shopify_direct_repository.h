#pragma once

#include "product/product_repository.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

class TestShopifyDirect;

namespace quiverly
{

class ShopifyDirectService;

// Creates products in a shop: maps the product's Odoo-style values to a Shopify product, builds
// the options and variants from the attributes, formats the prices and attaches the main image.
class ShopifyDirectRepository final : public ProductRepository
{
public:
    // The shop's own limits, checked before any variant is built.
    static constexpr qsizetype kMaxOptions = 3;
    static constexpr qint64 kMaxVariants = 100;

    explicit ShopifyDirectRepository(std::shared_ptr<ShopifyDirectService> service);

    RepositoryKind kind() const override { return RepositoryKind::ShopifyDirect; }
    QString typeName() const override { return QStringLiteral("ShopifyDirectRepository"); }

    // The new product's id; a failure becomes the text "Error: " + the failure's text form, or
    // "Error: " + a message for the user when the product itself cannot be sent (more options or
    // variants than a shop takes, a price that cannot be read).
    QCoro::Task<QJsonValue> createProduct(
        ProductValues values, ProductAttributes attributes, std::shared_ptr<ProductPresenter> context) override;
    // Forgets the access token held in memory.
    QCoro::Task<> logout() override;
    // Aborts the calls to the shop under way (a save stopped by quitting or signing out).
    void cancelRequests() override;
    QString destinationLabel() const override;

    ShopifyDirectService& service() const { return *m_service; }

    // The Shopify product object for `values` and `attributes` (variants, options and image
    // included). Throws when the product cannot be sent.
    static QJsonObject buildProduct(const ProductValues& values, const ProductAttributes& attributes);

protected:
    std::optional<QString> alwaysSentKey() const override { return QStringLiteral("active"); }

private:
    std::shared_ptr<ShopifyDirectService> m_service;

private:
    friend class ::TestShopifyDirect;
    // Copies "variants[0].price", ".compare_at_price", ".sku" and ".barcode" to the plain keys unless
    // those keys are present.
    static ProductValues _normalizeVariantFields(const ProductValues& values);
    // A price with exactly two decimals ("1234.50"). Absent, empty and digit-less texts give
    // "0.00"; a text with digits that cannot be read as a price throws.
    static QString _formatPrice(const std::optional<QJsonValue>& value);
    // The variant's price before a reduction ("compare_at_price", or an Odoo form's
    // "compare_list_price") formatted as a price, when it is readable and above `price`.
    static std::optional<QString> _compareAtPrice(const ProductValues& normalized, const QString& price);
    static QJsonArray _convertAttributesToOptions(const ProductAttributes& attributes);
    // One variant per combination of the attributes' values, the first attribute varying slowest.
    static QJsonArray _generateVariantsFromAttributes(
        const ProductValues& normalized, const ProductAttributes& attributes);
};

} // namespace quiverly
