#pragma once

#include "fields/field_schema.h"

#include <QString>

#include <memory>

namespace quiverly
{

class DraftStore;
class ProductRepository;
class ProductViewModel;

// The repository that saves go through: a direct shop connection, else a direct Odoo connection,
// else the back-office server (always registered by the service set-up).
std::shared_ptr<ProductRepository> getActiveRepository();

// A new product view model for `fieldSchema` over the active repository, owned by the caller (the
// product page). The repository is chosen now and kept for the view model's life. With `drafts`,
// the list is kept there under the signed-in account and `draftCompany`.
std::unique_ptr<ProductViewModel> createProductViewModel(
    const FieldSchema& fieldSchema, std::shared_ptr<DraftStore> drafts = nullptr, const QString& draftCompany = {});

} // namespace quiverly
