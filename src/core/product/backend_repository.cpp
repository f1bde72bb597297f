/*
 * Stores products through the back-office API client. createProduct() builds the JSON body and
 * wraps the request in the presenter's loading dialog. logout() tries a server sign-out and clears
 * the tokens locally when that fails. cancelRequests() aborts the client's pending requests.
 */
#include "product/backend_repository.h"

#include "backend/backend_api_client.h"
#include "base/app_exception.h"
#include "base/log.h"
#include "product/product_presenter.h"

namespace quiverly
{

namespace
{

} // namespace

BackendRepository::BackendRepository(std::shared_ptr<BackendApiClient> apiClient)
    : m_apiClient(std::move(apiClient))
{
}

QCoro::Task<QJsonValue> BackendRepository::createProduct(
    ProductValues values, ProductAttributes attributes, std::shared_ptr<ProductPresenter> context)
{
    // The dialog is shown, and so closed, only when a presenter is given and is on screen; it is
    // closed on the throwing path and on the returning path alike.
    const bool showsProgress = context && context->isShown();
    if (showsProgress) {
        context->showLoadingDialog();
    }
    QJsonObject body = values.toJson();
    if (!attributes.isEmpty()) {
        body.insert(QStringLiteral("attributes"), attributes.toJson());
    }
    // Keeps the client alive across the request even if the registry lets go of it meanwhile.
    const std::shared_ptr<BackendApiClient> client = m_apiClient;
    QJsonValue product;
    try {
        product = co_await client->createProduct(body);
    } catch (...) {
        if (showsProgress) {
            context->closeLoadingDialog();
        }
        throw;
    }
    if (showsProgress) {
        context->closeLoadingDialog();
    }
    co_return product;
}

QCoro::Task<> BackendRepository::logout()
{
    const std::shared_ptr<BackendApiClient> client = m_apiClient;
    try {
        // A successful sign-out ends here. Only after a failure are the tokens removed locally,
        // and neither failure reaches the caller.
        co_await client->logout();
        co_return;
    } catch (...) {
        qCDebug(lcBackend).noquote() << QStringLiteral("Sign-out failed: ")
                + describeException(std::current_exception());
    }
    try {
        co_await client->clearTokens();
    } catch (...) {
        qCDebug(lcBackend).noquote() << QStringLiteral("Could not remove the tokens: ")
                + describeException(std::current_exception());
    }
}

void BackendRepository::cancelRequests()
{
    m_apiClient->cancelAll();
}

} // namespace quiverly
