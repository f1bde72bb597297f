/*
 * Queues error reports in two parallel lists, the records and whether each was made while signed
 * in, kept index for index by every change. reportError scrubs, trims and appends. flush hands the
 * whole queue to the static upload, which puts a failed batch back only if the service still
 * exists and the account epoch is unchanged. The timer from start, dispose and flushBeforeExit all
 * drive flush, and the client's accountChanged drops reports tied to the old account. Reports made
 * before init carry an empty environment.
 */
#include "telemetry/error_reporting_service.h"

#include "backend/backend_api_client.h"
#include "base/app_exception.h"
#include "base/detached.h"
#include "base/error_hooks.h"
#include "base/log.h"
#include "base/platform_info.h"

#include <QDateTime>
#include <QEventLoop>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace quiverly
{

ErrorReportingService::ErrorReportingService(std::shared_ptr<BackendApiClient> client, QObject* parent)
    : QObject(parent)
    , m_client(std::move(client))
{
    // Without a client nothing is connected; flush then never sends, and reports stay queued up to
    // the cap.
    if (m_client) {
        // Reports made for one account (or for none) never go with the next one's token.
        connect(m_client.get(), &BackendApiClient::accountChanged, this, &ErrorReportingService::dropAccountReports);
    }
}

ErrorReportingService::~ErrorReportingService() = default;

void ErrorReportingService::init()
{
    m_environment = QJsonObject{{QStringLiteral("platform"), currentPlatformName()},
        {QStringLiteral("osVersion"), operatingSystemVersion()}, {QStringLiteral("qtVersion"), runtimeVersion()},
        {QStringLiteral("locale"), systemLocaleName()}};
}

void ErrorReportingService::start()
{
    // Stopping first replaces any running timer, so calling start twice never leaves two timers
    // flushing.
    stop();
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(kFlushIntervalMs);
    // Each tick launches a flush without waiting for it; because flush empties the queue before
    // sending, a tick during an upload sends only newer reports.
    connect(m_timer.get(), &QTimer::timeout, this, [this] { startDetached(flush()); });
    m_timer->start();
}

QString ErrorReportingService::withoutAddressDetails(const QString& text)
{
    // Queries and fragments hold search terms, session ids and tokens; user names and passwords
    // may stand before the host.
    static const QRegularExpression address(
        QStringLiteral(R"((?:https?|quiverly)://[^\s"'<>]+)"), QRegularExpression::CaseInsensitiveOption);
    QString result;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = address.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(last, match.capturedStart() - last);
        const QUrl url(match.captured(), QUrl::TolerantMode);
        // A valid address loses user info, query and fragment. When QUrl rejects it, the text is
        // cut at the first "?" and then at the first "#".
        result += url.isValid()
            ? url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString()
            : match.captured().section(u'?', 0, 0).section(u'#', 0, 0);
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

void ErrorReportingService::setAnalyticsConsent(bool consent)
{
    m_analyticsConsent = consent;
    ErrorHooks::setUsageConsent(consent);
}

void ErrorReportingService::stop()
{
    m_timer.reset();
}

void ErrorReportingService::dispose()
{
    stop();
    startDetached(flush());
}

void ErrorReportingService::reportError(const std::optional<QString>& context, const QString& message,
    const QString& severity, const std::optional<QString>& stackTrace)
{
    try {
        // Info reports are dropped without consent; every other severity is queued regardless.
        if (severity == u"info" && !m_analyticsConsent) {
            return;
        }
        // Oldest reports go first, leaving room for one: with 50 queued, one is removed and the
        // new report brings the count back to 50.
        while (m_queue.size() >= kMaxQueuedReports) {
            m_queue.removeFirst();
            m_madeForAccount.removeFirst();
        }
        QJsonObject record{{QStringLiteral("source"), QStringLiteral("desktop")},
            {QStringLiteral("severity"), severity},
            {QStringLiteral("message"), withoutAddressDetails(message).left(kMaxMessageLength)}};
        if (stackTrace) {
            record.insert(QStringLiteral("stackTrace"), withoutAddressDetails(*stackTrace).left(kMaxStackTraceLength));
        }
        if (context) {
            record.insert(QStringLiteral("context"), withoutAddressDetails(*context).left(kMaxContextLength));
        }
        record.insert(QStringLiteral("environment"), m_environment.value_or(QJsonObject()));
        record.insert(QStringLiteral("metadata"),
            QJsonObject{{QStringLiteral("timestamp"),
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))}});
        m_queue.append(record);
        // Whether a token existed at queue time; dropAccountReports keeps the reports for which
        // this is false.
        m_madeForAccount.append(m_client && m_client->accessToken().has_value());
    } catch (...) {
        // Reporting never fails.
    }
}

QCoro::Task<> ErrorReportingService::flush()
{
    // Without a signed-in client, reports wait in the queue for a later flush.
    if (m_queue.isEmpty() || !m_client || !m_client->accessToken()) {
        co_return;
    }
    // The queue is taken whole and cleared before the await, so reports made during the upload
    // start a new queue. The epoch is read now to tell afterwards whether the account changed
    // meanwhile.
    QList<QJsonObject> batch = m_queue;
    m_queue.clear();
    m_madeForAccount.clear();
    // The upload must not touch this object after it is gone (a flush on disposal outlives it).
    co_await upload(m_client, batch, QPointer<ErrorReportingService>(this), m_client->accountEpoch());
}

namespace
{

QCoro::Task<> flushThenSignal(
    QPointer<ErrorReportingService> service, std::shared_ptr<bool> done, QPointer<QEventLoop> loop)
{
    if (service) {
        co_await service->flush();
    }
    *done = true;
    if (loop) {
        loop->quit();
    }
}

} // namespace

bool ErrorReportingService::flushBeforeExit(std::chrono::milliseconds limit)
{
    stop();
    QEventLoop loop;
    auto done = std::make_shared<bool>(false);
    startDetached(flushThenSignal(QPointer<ErrorReportingService>(this), done, QPointer<QEventLoop>(&loop)));
    // If the flush has already completed, for example with nothing to send, the loop is skipped.
    if (!*done) {
        // The timer is parented to the loop and dies with it; whichever quit comes first ends
        // exec.
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // False when the limit passed first; a late finish still sets the shared flag and finds the
    // loop pointer null.
    return *done;
}

// Static and holding its own client pointer, it reaches the service only through the QPointer,
// which is null once the service is destroyed.
QCoro::Task<> ErrorReportingService::upload(std::shared_ptr<BackendApiClient> client, QList<QJsonObject> batch,
    QPointer<ErrorReportingService> self, quint64 epoch)
{
    QJsonArray reports;
    for (const QJsonObject& record : batch) {
        reports.append(record);
    }
    bool failed = false;
    try {
        co_await client->reportErrors(reports);
    } catch (...) {
        failed = true;
        qCDebug(lcTelemetry).noquote() << QStringLiteral("Flush failed: ")
                + describeException(std::current_exception());
    }
    // Reports that did not go are kept for another try, unless their account has gone meanwhile.
    if (failed && self && client->accountEpoch() == epoch) {
        self->requeue(batch);
    }
}

void ErrorReportingService::dropAccountReports()
{
    // Walks backwards so removeAt does not shift indices still to be visited; reports made while
    // signed out stay for the next account.
    for (qsizetype i = m_queue.size() - 1; i >= 0; --i) {
        if (m_madeForAccount.at(i)) {
            m_queue.removeAt(i);
            m_madeForAccount.removeAt(i);
        }
    }
}

void ErrorReportingService::requeue(const QList<QJsonObject>& batch)
{
    for (const QJsonObject& record : batch) {
        // Stops at the cap, so reports queued during the upload keep their place and the rest of
        // the batch is lost; reports put back land after newer ones.
        if (m_queue.size() >= kMaxQueuedReports) {
            break;
        }
        m_queue.append(record);
        // Put-back reports count as made for an account, since flush only uploads while a token
        // exists.
        m_madeForAccount.append(true);
    }
}

} // namespace quiverly
