#include "backend/backend_api_client.h"

#include "backend/backend_api_client_p.h"
#include "common/json_fields.h"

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
    co_return document.isObject() ? document.object().value(u"product") : QJsonValue(QJsonValue::Undefined);
}

QCoro::Task<QJsonArray> BackendApiClient::findProducts(
    std::optional<QString> reference, std::optional<QString> barcode, std::optional<QString> name)
{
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
    const QJsonObject answer = co_await sendForObject(std::move(call));
    co_return json::requireArray(answer, u"products");
}

} // namespace quiverly
