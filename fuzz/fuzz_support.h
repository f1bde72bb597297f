#pragma once

// Shared pieces of the fuzz targets: the application object, a network that answers every request
// at once with the fuzzed bytes, running a task to its end, and splitting an input into parts.

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include "auth/browser_auth_session.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace quiverly::fuzz
{

// Creates the application object once (call from LLVMFuzzerInitialize).
void initialize(int* argc, char*** argv);

// The input as bytes.
inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Splits off the first line (without its '\n'); `rest` keeps what follows.
QByteArray takeLine(QByteArray& rest);
// The first number written in `line` (0 when none), e.g. the operation or status of a header line.
int numberIn(const QByteArray& line, int index);

// One answer of the scripted network.
struct ScriptedAnswer {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
};

// A network whose every request is answered at once (the reply is finished when it is returned),
// without a socket: the answer registered for the longest matching address prefix, else `fallback`.
class ScriptedNetwork final : public QNetworkAccessManager
{
public:
    ScriptedAnswer fallback;
    QHash<QString, ScriptedAnswer> byPrefix;
    int requests = 0;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;
};

// A browser that "returns" `callback` at once, with "{state}" replaced by the state the sign-in
// asked for (a fuzzer cannot guess a random one).
class ScriptedBrowser final : public BrowserAuthSession
{
public:
    QByteArray callback;
    QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme) override;
};

// Processes events until `done` is set. A task that cannot finish is a hang: the process aborts.
void runUntil(const bool& done);

template <class T>
QCoro::Task<> collectInto(QCoro::Task<T> task, std::optional<T>* out, bool* done)
{
    try {
        *out = co_await std::move(task);
    } catch (...) {
        // The readers' failures are their exceptions: a finding is a crash, a sanitizer report or a hang.
    }
    *done = true;
}

inline QCoro::Task<> collectVoid(QCoro::Task<> task, bool* done)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
    *done = true;
}

// Runs `task` to its end; absent when it threw.
template <class T>
std::optional<T> finish(QCoro::Task<T> task)
{
    std::optional<T> result;
    bool done = false;
    QCoro::Task<> collector = collectInto(std::move(task), &result, &done);
    runUntil(done);
    return result;
}

inline void run(QCoro::Task<> task)
{
    bool done = false;
    QCoro::Task<> collector = collectVoid(std::move(task), &done);
    runUntil(done);
}

} // namespace quiverly::fuzz
