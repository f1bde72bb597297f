/*
 * Sends the product calls of BackendApiClient to the back-office server: creating a product, and
 * looking products up by reference, barcode or name. Both build a Call and pass it to send or
 * sendForObject. The look-up records in m_productLookupMissing that the server lacks the endpoint,
 * so later look-ups return no result without making a request.
 */
#include "backend/backend_api_client.h"

#include "backend/backend_api_client_p.h"
#include "base/log.h"
#include "common/json_fields.h"
#include "net/http_error.h"

#include <QJsonDocument>

namespace quiverly
{

using namespace backend_detail;

// --- products ---------------------------------------------------------------------------------

QCoro::Task<QJsonValue> BackendApiClient::createProduct(QJsonObject product)
{
    Call call{"POST", QStringLiteral("/api/products"), {}, product};
    const HttpResponse response = co_await send(std::move(call));
    // Any 2xx is a saved product, whatever the body holds.
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    // A body that is not a JSON object, or an object without "product", yields an undefined value
    // rather than an error.
    co_return document.isObject() ? document.object().value(u"product") : QJsonValue(QJsonValue::Undefined);
}

QCoro::Task<std::optional<QJsonArray>> BackendApiClient::findProducts(
    std::optional<QString> reference, std::optional<QString> barcode, std::optional<QString> name)
{
    // While the flag is set, every call returns nullopt without touching the network.
    if (m_productLookupMissing) {
        co_return std::nullopt;
    }
    QUrlQuery query;
    if (reference) {
        addEncodedQueryItem(query, QStringLiteral("reference"), *reference);
    }
    if (barcode) {
        addEncodedQueryItem(query, QStringLiteral("barcode"), *barcode);
    }
    if (name) {
        addEncodedQueryItem(query, QStringLiteral("name"), *name);
    }
    Call call{"GET", QStringLiteral("/api/products"), query};
    std::optional<QJsonObject> answer;
    int missingStatus = 0;
    try {
        answer = co_await sendForObject(std::move(call));
    } catch (const HttpError& error) {
        // Only an answer whose status counts as a missing endpoint is absorbed; a failure with no
        // response, or any other status, reaches the caller.
        if (!error.hasResponse() || !isMissingEndpointStatus(error.status())) {
            throw;
        }
        missingStatus = error.status();
    }
    // `answer` stays empty only when the catch above ran, because a successful sendForObject
    // always assigns it.
    if (!answer) {
        // The server publishes no such look-up: asking again on every save would only fail again.
        m_productLookupMissing = true;
        qCDebug(lcBackend).noquote()
            << QStringLiteral("The server has no product look-up (HTTP %1): not asked again").arg(missingStatus);
        co_return std::nullopt;
    }
    // An empty optional means the look-up is unavailable, while an array, even an empty one, is
    // the server's answer.
    co_return json::requireArray(*answer, u"products");
}

} // namespace quiverly
