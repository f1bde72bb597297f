#pragma once

#include "product/product.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace quiverly
{

class ProductPresenter;
class ProductRepository;

// A product already in the destination that looks like one about to be saved.
struct ExistingProduct {
    QString name;
    // The reference that matched (a SKU, internal reference or barcode); empty for a name match.
    QString reference;
    // Where the user opens it: its page in the CRM, the shop's admin or the back-office.
    QString address;

    bool operator==(const ExistingProduct&) const = default;
};

// The answer of one look-up.
struct DuplicateCheck {
    // Cancelled: the look-up was stopped by its owner or account (nothing is saved then).
    enum class Outcome { NotFound, Found, Failed, Cancelled };
    Outcome outcome = Outcome::NotFound;
    std::optional<ExistingProduct> existing;
    // Why the look-up failed (Failed only).
    QString error;
};

// One product about to be saved that the destination seems to hold already.
struct DuplicateFinding {
    QString productName;
    ExistingProduct existing;
};

// What the user decides about products found in the destination: save them anyway, open the
// existing one (one product: nothing is saved), save only the others (several products), or save
// nothing.
enum class DuplicateChoice { SaveAnyway, OpenExisting, SkipDuplicates, Cancel };

// A product waiting to be saved: its name for the question and the values that will be sent.
struct PendingSave {
    QString name;
    ProductValues values;
};

// Looks in the save destination for a product with the same reference as the one about to be
// saved (its SKU or internal reference, else its barcode), or with the same name when it has no
// reference: Odoo's product templates (search_read), the shop's products (Admin REST list), the
// back-office's product list. Never throws: a failed look-up is an outcome of its own.
class DuplicateLookup
{
public:
    // A shop's product list cannot be filtered by reference: it is read page by page, up to this
    // many products; a larger shop counts as not checked.
    static constexpr int kShopifyPageSize = 250;
    static constexpr int kMaxShopifyPages = 8;
    // How many namesakes are read to find an exact one.
    static constexpr int kMaxNameMatches = 50;

    // `adminPortalUrl` is the back-office site, where its products are opened.
    DuplicateLookup(std::shared_ptr<ProductRepository> repository, QString adminPortalUrl);

    // `values` are the values as they will be sent (filtered and converted).
    QCoro::Task<DuplicateCheck> check(ProductValues values) const;

    // Looks up every product and, when some exist already, asks `context` once with the list.
    // Gives, for each product, whether to save it. A failed look-up does not stop its save: the
    // page is told that it could not be checked. Without a page shown nothing is asked, and products
    // found in the destination are then not saved (nor the others, as when the user cancels).
    QCoro::Task<QList<bool>> confirmSaves(QList<PendingSave> products, std::shared_ptr<ProductPresenter> context) const;

    // The reference and barcode the look-up searches by; each absent when empty.
    static std::optional<QString> referenceOf(const ProductValues& values);
    static std::optional<QString> barcodeOf(const ProductValues& values);
    static std::optional<QString> nameOf(const ProductValues& values);

private:
    std::shared_ptr<ProductRepository> m_repository;
    QString m_adminPortalUrl;
};

} // namespace quiverly
