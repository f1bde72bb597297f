#pragma once

#include "product/product_repository.h"

#include <memory>

namespace quiverly
{

class BackendApiClient;

// Saves products through the back-office server, which hands them on to the company's CRM.
class BackendRepository final : public ProductRepository
{
public:
    explicit BackendRepository(std::shared_ptr<BackendApiClient> apiClient);

    RepositoryKind kind() const override { return RepositoryKind::Backend; }
    QString typeName() const override { return QStringLiteral("BackendRepository"); }

    // Posts the values (with "attributes" when there are any) and returns the answer's `product`
    // (undefined when absent). Request failures are thrown, after the progress dialog is closed.
    QCoro::Task<QJsonValue> createProduct(
        ProductValues values, ProductAttributes attributes, std::shared_ptr<ProductPresenter> context) override;
    // Server sign-out; the tokens are removed whether or not the server was reached.
    QCoro::Task<> logout() override;

    BackendApiClient& apiClient() const { return *m_apiClient; }
    void cancelRequests() override;

private:
    std::shared_ptr<BackendApiClient> m_apiClient;
};

} // namespace quiverly
