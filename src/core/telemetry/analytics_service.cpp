/*
 * Learns the analytics consent from the server and keeps it, then sends a session-start request
 * with a lazily built environment object. trackSessionStart only checks the stored flag, so
 * fetchConsent or setAnalyticsConsent must come first.
 */
#include "telemetry/analytics_service.h"

#include "backend/backend_api_client.h"
#include "base/app_config.h"
#include "base/app_exception.h"
#include "base/log.h"
#include "base/platform_info.h"

namespace quiverly
{

AnalyticsService::AnalyticsService(std::shared_ptr<BackendApiClient> client, VersionReader versionReader)
    : m_client(std::move(client))
    , m_versionReader(std::move(versionReader))
{
    // Without an injected reader, version and build number come from the application's
    // configuration.
    if (!m_versionReader) {
        m_versionReader = [] {
            return std::optional<AppVersionInfo>(AppVersionInfo{AppConfig::version(), AppConfig::buildNumber()});
        };
    }
}

QCoro::Task<bool> AnalyticsService::fetchConsent()
{
    bool accepted = false;
    try {
        // Any failure counts as refusal and overwrites a consent set earlier.
        const ConsentState consent = co_await m_client->getConsent();
        accepted = consent.analytics;
    } catch (...) {
        qCDebug(lcTelemetry).noquote() << QStringLiteral("Consent could not be read: ")
                + describeException(std::current_exception());
        accepted = false;
    }
    m_analyticsConsent = accepted;
    co_return accepted;
}

const QJsonObject& AnalyticsService::environment()
{
    if (!m_environment) {
        QJsonObject environment{{QStringLiteral("platform"), currentPlatformName()}};
        std::optional<AppVersionInfo> version;
        // A reader that throws is treated like one that returns nothing.
        try {
            version = m_versionReader();
        } catch (...) {
            version.reset();
        }
        // Without a version the OS version is left out as well, so only platform and locale
        // remain; this result is still cached, and the reader is not asked again.
        if (version) {
            environment.insert(QStringLiteral("osVersion"), operatingSystemVersion());
            environment.insert(QStringLiteral("appVersion"), version->version);
            environment.insert(QStringLiteral("buildNumber"), version->buildNumber);
        }
        environment.insert(QStringLiteral("locale"), systemLocaleName());
        m_environment = environment;
    }
    return *m_environment;
}

QCoro::Task<> AnalyticsService::trackSessionStart()
{
    if (!m_analyticsConsent) {
        co_return;
    }
    // Copied before the await, so the request's content is fixed here.
    const QJsonObject env = environment();
    try {
        co_await m_client->trackAnalytics(env);
    } catch (...) {
        qCDebug(lcTelemetry).noquote() << QStringLiteral("Failed to track session_start: ")
                + describeException(std::current_exception());
    }
}

} // namespace quiverly
