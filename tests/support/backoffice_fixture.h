#pragma once

// An in-process sandbox back-office and a real BackendApiClient talking to it over loopback, with
// a memory keychain whose items the test can inspect.

#include "backend/backend_api_client.h"
#include "backoffice_api.h"
#include "sandbox_server.h"
#include "storage/memory_keychain.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace quiverly::test
{

// What the back-office answers instead of its usual answer: `status` with the raw `body`.
inline sandbox::Backoffice::Fault faultAnswer(
    int status, const QByteArray& body, const QByteArray& contentType = QByteArrayLiteral("application/json"))
{
    sandbox::Backoffice::Fault fault;
    fault.status = status;
    fault.body = body;
    fault.contentType = contentType;
    return fault;
}

// The back-office's own failure: `status` with {"message": message}.
inline sandbox::Backoffice::Fault messageFault(int status, const char* message = "Injected failure.")
{
    return faultAnswer(status,
        QJsonDocument(QJsonObject{{QStringLiteral("message"), QString::fromUtf8(message)}})
            .toJson(QJsonDocument::Compact));
}

class BackofficeFixture
{
public:
    // Password hashing kept cheap: tests start many servers.
    static constexpr int kTestPasswordIterations = 1000;

    BackofficeFixture()
    {
        sandbox::Backoffice::setPasswordIterations(kTestPasswordIterations);
        if (!server.start(0)) {
            qFatal("sandbox did not start: %s", qPrintable(server.errorString()));
        }
        backoffice = sandbox::Backoffice::of(server);
        nam = std::make_shared<QNetworkAccessManager>();
        keychainStore = std::make_shared<MemoryKeychain::Store>();
        client = makeClient();
    }

    // What its calls started without waiting (analytics after a sign-in) ends while the server and
    // the client are still there.
    ~BackofficeFixture() { finishDetachedWork(1000, "when a back-office fixture went"); }
    BackofficeFixture(const BackofficeFixture&) = delete;
    BackofficeFixture& operator=(const BackofficeFixture&) = delete;

    std::shared_ptr<BackendApiClient> makeClient()
    {
        return std::make_shared<BackendApiClient>(
            server.baseUrl(), nam, std::make_unique<MemoryKeychain>(keychainStore));
    }

    static QString email(int index) { return sandbox::Backoffice::demoAccounts().at(index).email; }
    static QString password(int index) { return sandbox::Backoffice::demoAccounts().at(index).password; }

    // Signs in as a demo account (0 admin, 1 plain user, 2 second factor, 3 company without CRM).
    QJsonObject signIn(int index = 0, bool rememberMe = false)
    {
        return runTask(client->login(email(index), password(index), rememberMe));
    }

    std::optional<QString> stored(QStringView key) const
    {
        const auto it = keychainStore->constFind(key.toString());
        return it == keychainStore->constEnd() ? std::nullopt : std::optional<QString>(*it);
    }

    sandbox::SandboxServer server;
    sandbox::Backoffice* backoffice = nullptr;
    std::shared_ptr<QNetworkAccessManager> nam;
    std::shared_ptr<MemoryKeychain::Store> keychainStore;
    std::shared_ptr<BackendApiClient> client;
};

// Collects every log line while alive, handing each on to the handler that was installed before.
class LogCapture
{
public:
    LogCapture()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& secret) const
    {
        for (const QString& line : m_lines) {
            if (line.contains(secret)) {
                return true;
            }
        }
        return false;
    }

private:
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (LogCapture* capture = current()) {
            capture->m_lines.append(message);
            if (capture->m_previous) {
                capture->m_previous(type, context, message);
            }
        }
    }

    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};

} // namespace quiverly::test
