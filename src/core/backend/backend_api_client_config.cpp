/*
 * Fetches configuration objects from the backend. Three of the getters await send and hand the raw
 * body to unwrapStrict. getLatestVersion instead uses sendForObject and accepts either a "data"
 * wrapper or a bare object.
 */
#include "backend/backend_api_client.h"

#include "backend/backend_api_client_p.h"
#include "base/platform_info.h"
#include "common/json_fields.h"

namespace quiverly
{

using namespace backend_detail;

// --- configuration ---------------------------------------------------------------------------

QCoro::Task<QJsonObject> BackendApiClient::getFieldSchema(int timeoutMs, QDeadlineTimer deadline)
{
    // The timeout and deadline let callers bound the request.
    Call call{"GET", QStringLiteral("/api/config/fields"), {}, std::nullopt, timeoutMs, deadline};
    const HttpResponse response = co_await send(std::move(call));
    co_return unwrapStrict(response.body);
}

QCoro::Task<QJsonObject> BackendApiClient::getAIConfig()
{
    Call call{"GET", QStringLiteral("/api/config/ai")};
    const HttpResponse response = co_await send(std::move(call));
    co_return unwrapStrict(response.body);
}

QCoro::Task<QJsonObject> BackendApiClient::getCrmConnectionInfo(int timeoutMs, QDeadlineTimer deadline)
{
    Call call{"GET", QStringLiteral("/api/config/crm/connection-info"), {}, std::nullopt, timeoutMs, deadline};
    const HttpResponse response = co_await send(std::move(call));
    co_return unwrapStrict(response.body);
}

QCoro::Task<QJsonObject> BackendApiClient::getLatestVersion()
{
    QUrlQuery query;
    // currentPlatformName selects which platform's version the backend reports.
    query.addQueryItem(QStringLiteral("platform"), currentPlatformName());
    Call call{"GET", QStringLiteral("/api/config/app-version"), query};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    const QJsonValue data = answer.value(u"data");
    // An object under data is returned unwrapped; a missing or null data returns the whole answer;
    // a data of any other type throws FormatException.
    if (data.isObject()) {
        co_return data.toObject();
    }
    if (!data.isUndefined() && !data.isNull()) {
        throw FormatException(QStringLiteral("the answer's \"data\" is not an object"));
    }
    co_return answer;
}

} // namespace quiverly
