#pragma once

#include <QCoroTask>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

namespace quiverly
{

class BackendApiClient;

// The application's version as the platform reports it.
struct AppVersionInfo {
    QString version;
    QString buildNumber;
};

// Sends the "session_start" usage event when the user has accepted analytics, and holds the
// analytics consent as last learned from the server or the consent dialogs.
class AnalyticsService final
{
public:
    using VersionReader = std::function<std::optional<AppVersionInfo>()>;

    explicit AnalyticsService(std::shared_ptr<BackendApiClient> client, VersionReader versionReader = {});

    // Reads the consent from the server; anything but "accepted": true counts as refused.
    QCoro::Task<bool> fetchConsent();
    // Sends the event when consent is given; never fails.
    QCoro::Task<> trackSessionStart();

    bool analyticsConsent() const { return m_analyticsConsent; }
    void setAnalyticsConsent(bool consent) { m_analyticsConsent = consent; }

    // Built on first use, then reused.
    const QJsonObject& environment();

private:
    std::shared_ptr<BackendApiClient> m_client;
    VersionReader m_versionReader;
    bool m_analyticsConsent = false;
    std::optional<QJsonObject> m_environment;
};

} // namespace quiverly
