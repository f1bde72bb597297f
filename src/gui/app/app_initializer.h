#pragma once

#include "gui/auth/auth_screen.h"
#include "product/field_schema.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quiverly
{

class AnalyticsService;
class BackendApiClient;
class CrmConnector;
class ErrorReportingService;
class Navigator;

// What the start-up screen works with, handed to it by the composition root.
struct StartupServices {
    std::shared_ptr<BackendApiClient> backend;
    std::shared_ptr<AnalyticsService> analytics;
    std::shared_ptr<ErrorReportingService> errorReporting; // may be null
    // Registers a direct CRM connection from stored credentials (null: none).
    std::shared_ptr<CrmConnector> crmConnector;
    // Opens the page a signed-in user lands on (null: a placeholder).
    ProductPageFactory openProductPage;
};

// The start-up screen: logo, spinner and "Loading Quiverly..." while it decides where the user
// lands. With a stored session it loads the company's field schema and CRM description and opens
// the product page; otherwise, or when the session is refused, it opens sign-in. It always leaves
// by replacing itself.
class AppInitializer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppInitializer)

public:
    static constexpr int kStartupRequestTimeoutMs = 10'000;
    // Bounds the whole sequence from the user request on, a token renewal included: the user
    // request and the loads after it, one request time each.
    static constexpr int kStartupDeadlineMs = 2 * kStartupRequestTimeoutMs;

    AppInitializer(StartupServices services, Navigator* navigator, QWidget* parent = nullptr);

    // Starts the start-up sequence (once).
    void start();

    // Time limit of each start-up request (tests shorten it).
    static void setStartupRequestTimeoutMs(int timeoutMs);
    // The deadline of the whole sequence (tests shorten it).
    static void setStartupDeadlineMs(int deadlineMs);

private:
    QCoro::Task<> _initializeApp();
    static QCoro::Task<std::optional<QJsonObject>> fetchCrmConnection(std::shared_ptr<BackendApiClient> client,
        std::shared_ptr<CrmConnector> connector, bool isCrmConfigured, QDeadlineTimer deadline);
    static QCoro::Task<FieldSchema> fetchFieldSchema(
        std::shared_ptr<BackendApiClient> client, bool isCrmConfigured, QDeadlineTimer deadline);
    static QCoro::Task<> startAnalytics(std::shared_ptr<AnalyticsService> analytics);
    void openProductPage(const FieldSchema& fieldSchema, const std::optional<QJsonObject>& crmConnectionInfo);

    StartupServices m_services;
    Navigator* m_navigator;
    bool m_started = false;
};

} // namespace quiverly
