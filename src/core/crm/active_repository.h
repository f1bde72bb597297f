#pragma once

#include "product/field_schema.h"

#include <memory>

namespace quiverly {

class ProductRepository;
class ProductViewModel;

// The repository that saves go through: a direct shop connection, else a direct Odoo connection,
// else the back-office server (always registered by the service set-up).
std::shared_ptr<ProductRepository> getActiveRepository();

// A new product view model for `fieldSchema` over the active repository, owned by the caller (the
// product page). The repository is chosen now and kept for the view model's life.
std::unique_ptr<ProductViewModel> createProductViewModel(const FieldSchema& fieldSchema);

} // namespace quiverly
