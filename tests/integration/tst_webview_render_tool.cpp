// quiverly-extract --render against a spawned sandbox, the way CI runs it: offscreen, and as root
// without any Chromium flag from the environment (the tool turns the sandbox off by itself then).
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace
{

// Bounds the sandbox's start, each wait for its next output, and each wait for it to exit.
constexpr int kProcessStartMs = 10'000;
constexpr int kRenderMs = 60'000;

} // namespace

class TestWebViewRenderTool : public QObject
{
    Q_OBJECT

    QProcess m_sandbox;
    // Set by initTestCase from the sandbox's own announcement, since it listens on a port the
    // system picks.
    QString m_baseUrl;

private Q_SLOTS:
    void initTestCase()
    {
        m_sandbox.setProgram(QStringLiteral(QUIVERLY_SANDBOX_TOOL));
        // Port 0 lets the system pick a free port, so the URL must be read back from standard
        // output.
        m_sandbox.setArguments({u"--port"_s, u"0"_s});
        m_sandbox.start();
        QVERIFY(m_sandbox.waitForStarted(kProcessStartMs));
        // Output is gathered until the announcement line appears, because it may arrive split over
        // several reads; a timeout fails with everything read so far.
        const QRegularExpression listening(uR"(listening on (http://\S+))"_s);
        QRegularExpressionMatch match;
        QString output;
        while (!match.hasMatch()) {
            QVERIFY2(m_sandbox.waitForReadyRead(kProcessStartMs), qPrintable(output));
            output += QString::fromUtf8(m_sandbox.readAllStandardOutput());
            match = listening.match(output);
        }
        m_baseUrl = match.captured(1);
    }

    void cleanupTestCase()
    {
        // Asks the sandbox to end, and kills it only if it is still running after the timeout.
        m_sandbox.terminate();
        if (!m_sandbox.waitForFinished(kProcessStartMs)) {
            m_sandbox.kill();
            m_sandbox.waitForFinished(kProcessStartMs);
        }
    }

    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void rendersAnyAddress_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        QTest::newRow("script-built page") << u"js-delayed-product"_s << 0 << u"Lampe Arc en laiton"_s << u"1.299,00"_s;
        // No retailer entry flags the sandbox: --render goes through the browser page anyway.
        QTest::newRow("plain page") << u"woo-product"_s << 0 << u"Solid Oak Stool"_s << u"1.299,00"_s;
        // The tool finds nothing here, so it exits with 1 and prints null.
        QTest::newRow("nothing found") << u"js-throws"_s << 1 << QString() << QString();
    }

    void rendersAnyAddress()
    {
        QFETCH(QString, path);
        QFETCH(int, exitCode);
        QFETCH(QString, name);
        QFETCH(QString, price);

        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With no Chromium flag inherited, a run as root passes only if the tool turns the sandbox
        // off by itself, as checked below.
        environment.remove(u"QTWEBENGINE_CHROMIUM_FLAGS"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(QUIVERLY_EXTRACT_TOOL), {u"--render"_s, m_baseUrl + u"/shop/"_s + path});
        QVERIFY(tool.waitForFinished(kRenderMs));
        const QByteArray out = tool.readAllStandardOutput();
        const QByteArray err = tool.readAllStandardError();
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        // Standard error is shown on failure, as it carries the tool's reasons.
        QVERIFY2(tool.exitCode() == exitCode, err.constData());
        if (::geteuid() == 0) {
            // As root, the tool's standard error must name the flag it added.
            QVERIFY2(err.contains("--no-sandbox"), err.constData());
        }
        // An empty expected name marks the row where nothing is found.
        if (name.isEmpty()) {
            QCOMPARE(out.trimmed(), QByteArray("null"));
            return;
        }
        const QJsonObject product = QJsonDocument::fromJson(out).object();
        QCOMPARE(product.value(u"name"_s).toString(), name);
        QCOMPARE(product.value(u"price"_s).toString(), price);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestWebViewRenderTool)
#include "tst_webview_render_tool.moc"
