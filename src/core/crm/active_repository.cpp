/*
 * Picks the product repository that saves go through and builds product view models over it from
 * the services in the ServiceLocator.
 */
#include "crm/active_repository.h"

#include "backend/backend_api_client.h"
#include "base/app_config.h"
#include "base/service_locator.h"
#include "clipboard/clipboard_view_model.h"
#include "credentials/secure_storage_service.h"
#include "crm/direct_connections.h"
#include "crm/odoo_direct_repository.h"
#include "product/backend_repository.h"
#include "product/draft_store.h"
#include "product/duplicate_lookup.h"
#include "product/product_view_model.h"
#include "telemetry/error_reporting_service.h"

namespace quiverly
{

// Decided anew on every call: a shop connection that has a repository, else a registered direct
// Odoo repository, else the back-office repository. A registered shop whose repository() is null
// falls through to Odoo.
std::shared_ptr<ProductRepository> getActiveRepository()
{
    auto& registry = ServiceLocator::instance();
    // Direct connections come first, the shop before Odoo: once a shop is connected it wins for
    // the rest of the process.
    if (const std::shared_ptr<ShopConnection> shop = registeredShopConnection()) {
        if (std::shared_ptr<ProductRepository> repository = shop->repository()) {
            return repository;
        }
    }
    if (registry.isRegistered<OdooDirectRepository>()) {
        return registry.get<OdooDirectRepository>();
    }
    return registry.get<BackendRepository>();
}

std::unique_ptr<ProductViewModel> createProductViewModel(
    const FieldSchema& fieldSchema, std::shared_ptr<DraftStore> drafts, const QString& draftCompany)
{
    auto& registry = ServiceLocator::instance();
    std::shared_ptr<ProductRepository> repository = getActiveRepository();
    // The same repository instance backs both the duplicate lookup and the view model.
    auto lookup = std::make_shared<DuplicateLookup>(repository, AppConfig::adminPortalUrl());
    auto viewModel
        = std::make_unique<ProductViewModel>(registry.get<BackendApiClient>(), registry.get<ClipboardViewModel>(),
            fieldSchema, std::move(repository), registry.get<SecureStorageService>(), std::move(drafts), draftCompany,
            registry.isRegistered<ErrorReportingService>() ? registry.get<ErrorReportingService>() : nullptr);
    viewModel->setDuplicateLookup(std::move(lookup));
    return viewModel;
}

} // namespace quiverly
