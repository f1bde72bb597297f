#pragma once

// Shared helpers of the Qt Test executables.
//
// Every test class calls QUIVERLY_FAIL_ON_WARNINGS() in its init() slot: an unexpected qWarning or
// qCritical fails the test. Criticals reach Qt Test as warnings, so expected ones of either kind are
// declared with QTest::ignoreMessage(QtWarningMsg, ...). Use QUIVERLY_TEST_MAIN (QGuiApplication),
// QUIVERLY_TEST_CORE_MAIN (QCoreApplication) or, from tests/gui, QUIVERLY_TEST_WIDGETS_MAIN.

#include "base/app_exception.h"
#include "base/detached.h"
#include "base/service_locator.h"
#include "storage/platform_storage.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quiverly::test
{

inline constexpr int kDefaultTaskTimeoutMs = 15'000;

// Called before the application object: test mode for standard paths (preferences go to a
// private test location) and a deterministic environment.
inline void prepareTestEnvironment()
{
    QStandardPaths::setTestModeEnabled(true);
    // The browser engine (web view tests) requires it before the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setOrganizationName(QStringLiteral("QuiverlyTest"));
    QCoreApplication::setApplicationName(QStringLiteral("QuiverlyTest"));
    // Tests see every area's debug lines (release builds keep them off by default), so that checks
    // on what is logged have lines to look at.
    QLoggingCategory::setFilterRules(QStringLiteral("quiverly.*.debug=true"));
}

// For tests of the composed application: every keychain adapter it makes keeps credentials in the
// process's memory store. That store announces itself once per process, here, as expected.
inline void useMemoryKeychain()
{
    qputenv("QUIVERLY_KEYCHAIN", "memory");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QUIVERLY_KEYCHAIN=memory")));
    PlatformStorage::create();
}

// A picture of one colour, as PNG file bytes (what a clipboard or a download hands over).
inline QByteArray pngBytes(QSize size, const QColor& color)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray pngBytes(const QColor& color, int side = 8)
{
    return pngBytes(QSize(side, side), color);
}

// A service's answer that arrives through an awaited call, as a fetch function returns it.
inline QCoro::Task<QJsonObject> answerWith(QJsonObject answer)
{
    co_return answer;
}

// Lets work started without waiting (analytics, reports, renewals) end before the process or a
// fixture goes: its requests are answered, or fail at once against a closed test server, and
// nothing is left parked on a request of a client that is gone (the leak check would report it,
// and a later resumption would find its object deleted). Gives up after `limitMs` (a task waiting
// for a user's gesture never ends) and says how many were left, and `when`.
inline void finishDetachedWork(int limitMs = 3000, const char* when = "at exit")
{
    const QDeadlineTimer deadline(limitMs);
    while (detachedTasksRunning() > 0 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (detachedTasksRunning() > 0) {
        std::fprintf(
            stderr, "%lld detached task(s) still running %s\n", static_cast<long long>(detachedTasksRunning()), when);
    }
}

// A fresh registry for the next test, once the work its services started has ended.
inline void resetServices()
{
    finishDetachedWork(1000, "when the services were reset");
    ServiceLocator::instance().reset();
}

class TaskTimeout : public std::runtime_error
{
public:
    TaskTimeout()
        : std::runtime_error("task did not complete in time")
    {
    }
};

namespace detail
{

template <class T>
struct TaskState {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <>
struct TaskState<void> {
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <class T>
QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<TaskState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop) {
        state->loop->quit();
    }
}

} // namespace detail

// Runs `task` in a local event loop until it completes and returns its value or rethrows its
// exception; throws TaskTimeout after `timeoutMs`. Never use QCoro::waitFor: it hangs when the task
// throws.
template <class T>
T runTask(QCoro::Task<T> task, int timeoutMs = kDefaultTaskTimeoutMs)
{
    auto state = std::make_shared<detail::TaskState<T>>();
    [[maybe_unused]] auto driver = detail::drive(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done) {
        throw TaskTimeout();
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*state->value);
    }
}

// The text form of the exception `fn` throws; empty when it throws nothing.
template <class Fn>
QString thrownText(Fn&& fn)
{
    try {
        fn();
    } catch (...) {
        return describeException(std::current_exception());
    }
    return {};
}

namespace detail
{

inline QtMessageHandler& testlibHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

// Qt Test's failOnWarning only looks at warnings: hand criticals on as warnings.
inline void criticalAsWarningHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    testlibHandler()(type == QtCriticalMsg ? QtWarningMsg : type, context, message);
}

} // namespace detail

inline void failOnWarnings()
{
    // The first handler replaced is Qt Test's own (installed for the whole run); handlers that a
    // test installs later are dropped at the next init() so they cannot chain into a loop.
    QtMessageHandler previous = qInstallMessageHandler(detail::criticalAsWarningHandler);
    if (!detail::testlibHandler()) {
        detail::testlibHandler() = previous;
    }
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

} // namespace quiverly::test

#define QUIVERLY_FAIL_ON_WARNINGS() ::quiverly::test::failOnWarnings()

#define QUIVERLY_TEST_MAIN_IMPL(AppType, TestObject)                                                                   \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        ::quiverly::test::prepareTestEnvironment();                                                                    \
        AppType app(argc, argv);                                                                                       \
        int result = 0;                                                                                                \
        {                                                                                                              \
            TestObject tc;                                                                                             \
            QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
            result = QTest::qExec(&tc, argc, argv);                                                                    \
        }                                                                                                              \
        ::quiverly::test::finishDetachedWork();                                                                        \
        ::quiverly::test::resetServices();                                                                             \
        return result;                                                                                                 \
    }

#define QUIVERLY_TEST_MAIN(TestObject) QUIVERLY_TEST_MAIN_IMPL(QGuiApplication, TestObject)
#define QUIVERLY_TEST_CORE_MAIN(TestObject) QUIVERLY_TEST_MAIN_IMPL(QCoreApplication, TestObject)
