#include "sandbox_server.h"
#include "test_support.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

using namespace quiverly;

namespace
{

QCoro::Task<QByteArray> fetch(QNetworkAccessManager* nam, QUrl url)
{
    std::unique_ptr<QNetworkReply> reply(co_await nam->get(QNetworkRequest(url)));
    co_return reply->readAll();
}

} // namespace

class TestSandboxServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void inProcessServerAnswersHealth()
    {
        sandbox::SandboxServer server;
        QVERIFY2(server.start(0), qPrintable(server.errorString()));
        QVERIFY(server.port() != 0);
        QVERIFY(server.baseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
        QNetworkAccessManager nam;
        const QByteArray body = test::runTask(fetch(&nam, QUrl(server.baseUrl() + QStringLiteral("/healthz"))));
        QCOMPARE(
            QJsonDocument::fromJson(body).object().value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    }

    void twoServersRunSideBySide()
    {
        sandbox::SandboxServer a;
        sandbox::SandboxServer b;
        QVERIFY(a.start(0));
        QVERIFY(b.start(0));
        QVERIFY(a.port() != b.port());
        QVERIFY(a.database().isOpen());
        QVERIFY(b.database().isOpen());
    }

    void executablePrintsItsPortAndStopsOnSigterm()
    {
        QProcess process;
        process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/../../sandbox/quiverly-sandbox"));
        process.setArguments({QStringLiteral("--port"), QStringLiteral("0")});
        process.start();
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 10000);
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        QVERIFY2(line.startsWith(QStringLiteral("listening on http://127.0.0.1:")), qPrintable(line));
        const QString base = line.mid(QStringLiteral("listening on ").size());
        QNetworkAccessManager nam;
        const QByteArray body = test::runTask(fetch(&nam, QUrl(base + QStringLiteral("/healthz"))));
        QVERIFY(body.contains("ok"));
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestSandboxServer)
#include "tst_sandbox_server.moc"
