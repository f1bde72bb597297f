#include "gui/app/app_initializer.h"

#include "ai/ai_service_registration.h"
#include "app/app_exception.h"
#include "app/detached.h"
#include "app/log.h"
#include "backend/backend_api_client.h"
#include "crm/crm_connector.h"
#include "gui/app/navigator.h"
#include "gui/app/placeholder_screen.h"
#include "gui/common/logo.h"
#include "gui/common/spinner.h"
#include "net/http_error.h"
#include "net/network_access.h"
#include "storage/secure_storage_service.h"
#include "telemetry/analytics_service.h"
#include "telemetry/error_reporting_service.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{

constexpr int kLogoSize = 100;
constexpr int kSpacing = 24;
constexpr QStringView kTag = u"main";

int g_requestTimeoutMs = AppInitializer::kStartupRequestTimeoutMs;
int g_deadlineMs = AppInitializer::kStartupDeadlineMs;

// Our own message for a request that ran out of time; every other failure passes unchanged.
[[noreturn]] void rethrowWithTimeoutMessage(const std::exception_ptr& error, const QString& timeoutMessage)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& httpError) {
        if (httpError.kind() == HttpError::Kind::Timeout) {
            throw AppException(timeoutMessage);
        }
        throw;
    }
}

} // namespace

AppInitializer::AppInitializer(StartupServices services, Navigator* navigator, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("appInitializer"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("startupLogo"));
    logo->setPixmap(Logo::pixmap(kLogoSize, devicePixelRatioF()));
    logo->setFixedSize(kLogoSize, kLogoSize);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(kSpacing);
    layout->addWidget(new Spinner(this), 0, Qt::AlignHCenter);
    layout->addSpacing(kSpacing);
    auto* text = new QLabel(QStringLiteral("Loading Quiverly..."), this);
    text->setObjectName(QStringLiteral("startupText"));
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch();
}

void AppInitializer::setStartupRequestTimeoutMs(int timeoutMs)
{
    g_requestTimeoutMs = timeoutMs;
}

void AppInitializer::setStartupDeadlineMs(int deadlineMs)
{
    g_deadlineMs = deadlineMs;
}

void AppInitializer::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    startDetached(_initializeApp());
}

QCoro::Task<> AppInitializer::_initializeApp()
{
    QPointer<AppInitializer> self(this);
    const StartupServices services = m_services;
    std::shared_ptr<BackendApiClient> client = services.backend;
    bool hasSession = false;
    try {
        co_await client->loadTokens();
        hasSession = client->accessToken().has_value();
    } catch (...) {
        logDebug(kTag, QStringLiteral("Start-up failed: ") + describeException(std::current_exception()));
    }
    if (!hasSession) {
        if (self) {
            m_navigator->replaceWithRoute(QStringLiteral("/login"));
        }
        co_return;
    }

    const QDeadlineTimer deadline(g_deadlineMs);
    std::exception_ptr failure;
    try {
        QJsonObject currentUser;
        std::exception_ptr userFailure;
        try {
            currentUser = co_await client->getCurrentUser(g_requestTimeoutMs, deadline);
        } catch (...) {
            userFailure = std::current_exception();
        }
        if (userFailure) {
            rethrowWithTimeoutMessage(userFailure, QStringLiteral("User info request timed out"));
        }
        const QJsonValue company = currentUser.value(u"company");
        const QJsonValue configured = company.toObject().value(u"isCrmConfigured");
        const bool isCrmConfigured = company.isObject() && configured.isBool() && configured.toBool();

        // Started together, awaited together.
        QCoro::Task<std::optional<QJsonObject>> crmTask
            = fetchCrmConnection(client, services.crmConnector, isCrmConfigured, deadline);
        QCoro::Task<FieldSchema> schemaTask = fetchFieldSchema(client, isCrmConfigured, deadline);
        // Never fails; a failure leaves a disabled AI service and extraction falls back to rules.
        QCoro::Task<std::optional<QString>> aiTask = registerAIAnalysisService();
        QCoro::Task<> analyticsTask = startAnalytics(services.analytics);
        const std::optional<QJsonObject> crmConnectionInfo = co_await std::move(crmTask);
        const FieldSchema fieldSchema = co_await std::move(schemaTask);
        co_await std::move(aiTask);
        co_await std::move(analyticsTask);
        // The clipboard view model's AI field list comes from this schema when the product page opens.

        try {
            if (services.errorReporting) {
                services.errorReporting->init();
                services.errorReporting->start();
            }
        } catch (...) {
            logDebug(
                kTag, QStringLiteral("Error reporting did not start: ") + describeException(std::current_exception()));
        }
        if (self) {
            openProductPage(fieldSchema, crmConnectionInfo);
        }
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    logDebug(kTag, QStringLiteral("Stored session not usable: ") + describeException(failure));
    try {
        co_await client->clearTokens();
    } catch (...) {
        logDebug(kTag, QStringLiteral("Could not clear the session: ") + describeException(std::current_exception()));
    }
    if (self) {
        m_navigator->replaceWithRoute(QStringLiteral("/login"));
    }
}

void AppInitializer::openProductPage(
    const FieldSchema& fieldSchema, const std::optional<QJsonObject>& crmConnectionInfo)
{
    const std::optional<FieldSchema> schema = fieldSchema.isEmpty() ? std::nullopt : std::optional(fieldSchema);
    QWidget* page = nullptr;
    if (const auto& factory = m_services.openProductPage) {
        page = factory(schema, crmConnectionInfo);
    } else {
        page = new PlaceholderScreen(QStringLiteral("productPage"),
            QStringLiteral("Signed in. %1 product fields loaded; the product page is not available in this build yet.")
                .arg(fieldSchema.size()));
    }
    m_navigator->replace(page, QStringLiteral("/home"));
}

QCoro::Task<std::optional<QJsonObject>> AppInitializer::fetchCrmConnection(std::shared_ptr<BackendApiClient> client,
    std::shared_ptr<CrmConnector> connector, bool isCrmConfigured, QDeadlineTimer deadline)
{
    if (!isCrmConfigured) {
        co_return std::nullopt;
    }
    try {
        std::exception_ptr failure;
        QJsonObject answer;
        try {
            answer = co_await client->getCrmConnectionInfo(g_requestTimeoutMs, deadline);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            rethrowWithTimeoutMessage(failure, QStringLiteral("CRM connection info request timed out"));
        }
        const QJsonValue configured = answer.value(u"configured");
        if (!configured.isBool() || !configured.toBool()) {
            co_return std::nullopt;
        }
        const QJsonValue info = answer.value(u"connectionInfo");
        if (!info.isObject() || !info.toObject().value(u"crmType").isString()) {
            throw AppException(QStringLiteral("The CRM connection description is incomplete"));
        }
        // A direct shop or Odoo connection whose stored credentials match the description is
        // registered now, so that the product page saves through it.
        if (connector) {
            co_await connector->registerStoredConnection(info.toObject());
        }
        co_return info.toObject();
    } catch (...) {
        logDebug(
            kTag, QStringLiteral("CRM connection info not loaded: ") + describeException(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<FieldSchema> AppInitializer::fetchFieldSchema(
    std::shared_ptr<BackendApiClient> client, bool isCrmConfigured, QDeadlineTimer deadline)
{
    if (!isCrmConfigured) {
        co_return FieldSchema();
    }
    try {
        std::exception_ptr failure;
        QJsonObject answer;
        try {
            answer = co_await client->getFieldSchema(g_requestTimeoutMs, deadline);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            rethrowWithTimeoutMessage(failure, QStringLiteral("Field schema request timed out"));
        }
        const QJsonValue fields = answer.value(u"fieldSchema").toObject().value(u"fields");
        if (!fields.isArray()) {
            co_return FieldSchema();
        }
        QStringList defaults;
        for (const QJsonValue& field : fields.toArray()) {
            const QJsonObject entry = field.toObject();
            const QJsonValue value = entry.value(u"defaultValue");
            if (!value.isUndefined() && !value.isNull()) {
                const QString text = value.isString()
                    ? value.toString()
                    : QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
                          .mid(1)
                          .chopped(1);
                defaults.append(entry.value(u"name").toString() + QStringLiteral(": ") + text);
            }
        }
        logDebug(kTag, QStringLiteral("Field defaults: ") + defaults.join(QStringLiteral(", ")));
        co_return FieldSchema::fromBackendFields(fields.toArray());
    } catch (...) {
        logDebug(kTag, QStringLiteral("Field schema not loaded: ") + describeException(std::current_exception()));
    }
    co_return FieldSchema();
}

QCoro::Task<> AppInitializer::startAnalytics(std::shared_ptr<AnalyticsService> analytics)
{
    try {
        co_await analytics->fetchConsent();
        startDetached(analytics->trackSessionStart());
    } catch (...) {
        logDebug(kTag, QStringLiteral("Analytics not started: ") + describeException(std::current_exception()));
    }
}

} // namespace quiverly
