#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace quiverly
{

class BackendApiClient;

// Collects error reports into a small bounded queue and uploads them in batches to the back-office
// server: every 30 seconds once started, when the application is paused or closed, and on disposal.
// Nothing is uploaded while no user is signed in, and a report made for a signed-in account goes
// with that account or not at all: a change of account drops it (a report made while nobody was
// signed in waits for the next sign-in). Reporting never fails towards its caller.
class ErrorReportingService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ErrorReportingService)

public:
    static constexpr int kMaxQueuedReports = 50;
    static constexpr int kMaxMessageLength = 1000;
    static constexpr int kMaxStackTraceLength = 10000;
    static constexpr int kMaxContextLength = 500;
    static constexpr int kFlushIntervalMs = 30'000;

    explicit ErrorReportingService(std::shared_ptr<BackendApiClient> client, QObject* parent = nullptr);
    ~ErrorReportingService() override;

    // Captures the environment sent with every report.
    void init();
    // (Re)starts the periodic flush.
    void start();
    void stop();
    // stop(), then a flush that is not awaited.
    void dispose();

    // Queues a report; "info" reports are kept only with analytics consent.
    void reportError(const std::optional<QString>& context, const QString& message, const QString& severity,
        const std::optional<QString>& stackTrace = std::nullopt);
    // Uploads the queue; never fails. A failed upload puts back as many reports as fit.
    QCoro::Task<> flush();
    // For the end of the process, after the application's event loop has ended: flushes and
    // runs events until the upload is done or `limit` has passed. False when it ran out of time.
    bool flushBeforeExit(std::chrono::milliseconds limit);

    bool analyticsConsent() const { return m_analyticsConsent; }
    // `text` with every web or callback address cut to scheme, host and path.
    static QString withoutAddressDetails(const QString& text);

    // Also decides whether reports of use (ErrorHooks::report) are made at all.
    void setAnalyticsConsent(bool consent);

    const QList<QJsonObject>& queue() const { return m_queue; }
    const std::optional<QJsonObject>& environment() const { return m_environment; }
    bool isRunning() const { return m_timer && m_timer->isActive(); }

private:
    static QCoro::Task<> upload(std::shared_ptr<BackendApiClient> client, QList<QJsonObject> batch,
        QPointer<ErrorReportingService> self, quint64 epoch);
    void requeue(const QList<QJsonObject>& batch);
    void dropAccountReports();

    std::shared_ptr<BackendApiClient> m_client;
    QList<QJsonObject> m_queue;
    // For each queued report: made while an account was signed in.
    QList<bool> m_madeForAccount;
    std::unique_ptr<QTimer> m_timer;
    std::optional<QJsonObject> m_environment;
    bool m_analyticsConsent = false;
};

} // namespace quiverly
