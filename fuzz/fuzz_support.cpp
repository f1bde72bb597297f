/*
 * Gives the fuzz targets an offline network and a way to run coroutine tasks to their end.
 * ScriptedNetwork::createRequest picks an answer by longest address prefix and wraps it in a
 * ScriptedReply that is already open and finished when it is returned, so the code under test
 * reads status, headers and body with no socket. errorFor turns the scripted HTTP status into the
 * error a real reply would carry. initialize has to run before the rest, since replies and event
 * processing need the QCoreApplication it creates. runUntil then turns the event loop until a
 * collector sets its flag, and aborts once kHangLimitMs has passed.
 */
#include "fuzz_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quiverly::fuzz
{

namespace
{

// A task whose answers all arrive at once ends within a few event loop turns; this is far beyond.
constexpr int kHangLimitMs = 10'000;

// Turns a scripted status into a reply error: 404 gives ContentNotFoundError, 418 falls to
// UnknownContentError, 599 to UnknownServerError, and anything below 400 (including the 0 that
// numberIn returns for a missing number) is NoError.
QNetworkReply::NetworkError errorFor(int status)
{
    switch (status) {
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        if (status >= 400 && status < 500) {
            return QNetworkReply::UnknownContentError;
        }
        return status >= 500 ? QNetworkReply::UnknownServerError : QNetworkReply::NoError;
    }
}

// A reply that holds its whole answer from the start, as a finished network reply does.
class ScriptedReply final : public QNetworkReply
{
public:
    // Everything is set before the manager hands the reply out, so a caller that checks isFinished
    // or reads at once already sees the whole answer.
    ScriptedReply(QNetworkAccessManager::Operation op, const QNetworkRequest& request, const ScriptedAnswer& answer,
        QObject* parent)
        : QNetworkReply(parent)
        , m_body(answer.body)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, answer.status);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QByteArrayLiteral("Fuzzed"));
        // An empty contentType leaves the header out instead of sending an empty one.
        if (!answer.contentType.isEmpty()) {
            setRawHeader("Content-Type", answer.contentType);
        }
        setHeader(QNetworkRequest::ContentLengthHeader, m_body.size());
        // Only statuses that errorFor maps set an error, so a 2xx or 3xx answer carries its status
        // and no error.
        if (const NetworkError error = errorFor(answer.status); error != NoError) {
            setError(error, QStringLiteral("fuzzed error"));
        }
        // The device is opened before it is marked finished, so it is already readable when it
        // counts as finished.
        open(QIODevice::ReadOnly);
        setFinished(true);
    }

    void abort() override
    {
        setError(OperationCanceledError, QStringLiteral("aborted"));
        close();
    }
    bool isSequential() const override { return true; }
    // The unread part of the body plus anything QIODevice has buffered: a 10-byte body with 4
    // bytes read reports 6 plus that buffer.
    qint64 bytesAvailable() const override { return m_body.size() - m_offset + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        // Copies at most maxSize bytes from m_offset on; once the body is used up it returns -1,
        // which QIODevice reads as end of data.
        const qint64 count = std::min<qint64>(maxSize, m_body.size() - m_offset);
        if (count <= 0) {
            return m_offset >= m_body.size() ? -1 : 0;
        }
        std::memcpy(data, m_body.constData() + m_offset, static_cast<std::size_t>(count));
        m_offset += count;
        return count;
    }

private:
    QByteArray m_body;
    qint64 m_offset = 0;
};

// Drops every message, whatever its type.
void quietMessages(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

void initialize(int* argc, char*** argv)
{
    // Every target calls this from LLVMFuzzerInitialize; a second call returns early, so only one
    // application object ever exists.
    if (QCoreApplication::instance()) {
        return;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    // The readers log what they refuse; millions of lines would only slow the search down.
    qInstallMessageHandler(quietMessages);
    // Created with new and never deleted, so it lives for the whole run.
    new QCoreApplication(*argc, *argv);
}

// Without a '\n' the whole rest is the line and rest ends up empty; "0 200\nbody" gives "0 200"
// and leaves "body".
QByteArray takeLine(QByteArray& rest)
{
    const qsizetype end = rest.indexOf('\n');
    if (end < 0) {
        return std::exchange(rest, QByteArray());
    }
    QByteArray line = rest.left(end);
    rest.remove(0, end + 1);
    return line;
}

int numberIn(const QByteArray& line, int index)
{
    // simplified folds runs of whitespace, so "  1   500 " splits into "1" and "500" and index 1
    // gives 500.
    const QList<QByteArray> words = line.simplified().split(' ');
    if (index >= words.size()) {
        return 0;
    }
    bool ok = false;
    // Only the first six characters are read: "1234567" gives 123456, and "12abc" fails to parse
    // and gives 0.
    const int value = words.at(index).left(6).toInt(&ok);
    return ok ? value : 0;
}

QNetworkReply* ScriptedNetwork::createRequest(Operation op, const QNetworkRequest& request, QIODevice*)
{
    ++requests;
    const QString address = request.url().toString();
    const ScriptedAnswer* answer = &fallback;
    qsizetype longest = -1;
    for (auto it = byPrefix.cbegin(); it != byPrefix.cend(); ++it) {
        if (address.startsWith(it.key()) && it.key().size() > longest) {
            longest = it.key().size();
            answer = &it.value();
        }
    }
    return new ScriptedReply(op, request, *answer, this);
}

QCoro::Task<QUrl> ScriptedBrowser::authenticate(QUrl url, QString callbackScheme)
{
    Q_UNUSED(callbackScheme)
    const QByteArray state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded).toUtf8();
    QByteArray address = callback;
    address.replace("{state}", state);
    co_return QUrl::fromEncoded(address);
}

void runUntil(const bool& done)
{
    // The deadline covers the whole wait, which runs in slices of up to 10 ms.
    const QDeadlineTimer deadline(kHangLimitMs);
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Objects released with deleteLater are destroyed here, because processEvents outside a
        // running event loop leaves them waiting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "==fuzz== the task did not finish: a hang\n");
            std::abort();
        }
    }
    // Flushed once more after done, so objects released in the task's last step are gone before
    // the next input.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace quiverly::fuzz
