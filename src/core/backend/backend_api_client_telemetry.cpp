/*
 * Posts telemetry to the back-office server through send: a session-start analytics event carrying
 * the caller's environment, and batches of error reports. Neither method reads the answer.
 */
#include "backend/backend_api_client.h"

namespace quiverly
{

// --- telemetry --------------------------------------------------------------------------------

QCoro::Task<> BackendApiClient::trackAnalytics(QJsonObject environment)
{
    QJsonObject body;
    body.insert(QStringLiteral("event"), QStringLiteral("session_start"));
    // The metadata member is always sent, as an empty object.
    body.insert(QStringLiteral("metadata"), QJsonObject());
    body.insert(QStringLiteral("source"), QStringLiteral("desktop"));
    body.insert(QStringLiteral("environment"), environment);
    Call call{"POST", QStringLiteral("/api/analytics/track"), {}, body};
    co_await send(std::move(call));
}

QCoro::Task<> BackendApiClient::reportErrors(QJsonArray reports)
{
    QJsonObject body;
    body.insert(QStringLiteral("errors"), reports);
    Call call{"POST", QStringLiteral("/api/error-reports"), {}, body};
    co_await send(std::move(call));
}

} // namespace quiverly
