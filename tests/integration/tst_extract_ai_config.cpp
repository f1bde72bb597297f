// quiverly-extract --ai-config and --auto against the in-process sandbox: the AI answer, the
// rule-based path with its reason, and the application's order with the web view.
#include "backoffice_api.h"
#include "sandbox_server.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quiverly;

// Each test writes an AI configuration, or none, and starts the built extract tool as a separate
// process against a page of the in-process sandbox shop. It then checks the single JSON line the
// tool prints.
class TestExtractAIConfig : public QObject
{
    Q_OBJECT

    sandbox::SandboxServer m_server;
    // Holds the ai.json that run() writes. Each call overwrites the same file, so a test never
    // reads another test's configuration as long as they run one after another.
    QTemporaryDir m_dir;

    // Runs the tool with `config` written to a file (none when empty) on a shop page; its standard
    // output as JSON.
    QJsonObject run(const QJsonObject& config, int expectedExit, bool automatic = false,
        const QString& page = QStringLiteral("graph-product"))
    {
        // When --auto is used it comes first, and the page address is always the last argument.
        QStringList arguments;
        if (automatic) {
            arguments.append(QStringLiteral("--auto"));
        }
        // An empty object means no --ai-config flag at all. This is how the automatic rows without
        // AI ask for the rule-based path.
        if (!config.isEmpty()) {
            const QString path = m_dir.filePath(QStringLiteral("ai.json"));
            QFile file(path);
            // If the file cannot be written, the empty result makes the caller's comparisons fail
            // instead of running the tool without its configuration.
            if (!file.open(QIODevice::WriteOnly)) {
                return {};
            }
            file.write(QJsonDocument(config).toJson());
            file.close();
            arguments += {QStringLiteral("--ai-config"), path};
        }
        arguments.append(m_server.baseUrl() + QStringLiteral("/shop/") + page);
        QProcess tool;
        // The spy is attached before start(), so a tool that exits at once still has its finished
        // signal recorded.
        QSignalSpy finished(&tool, &QProcess::finished);
        tool.start(QStringLiteral(QUIVERLY_EXTRACT_PATH), arguments);
        // The sandbox answers from this process's event loop while the tool runs.
        if (!finished.wait(30'000)) {
            // After 30'000 ms the tool is killed and reaped before the empty object is returned.
            tool.kill();
            tool.waitForFinished();
            return {};
        }
        const QByteArray out = tool.readAllStandardOutput();
        // The output must be exactly one newline-ended line. An extra line or an unexpected exit
        // code is logged together with standard error, and the empty object that follows fails the
        // test's comparisons.
        if (tool.exitCode() != expectedExit || out.count('\n') != 1) {
            qInfo() << "exit" << tool.exitCode() << out << tool.readAllStandardError();
            return {};
        }
        return QJsonDocument::fromJson(out).object();
    }

    // Builds the configuration as the back-office would hand it over. Each provider's baseUrl is
    // prefixed with m_server.baseUrl(), so the tool's AI requests reach the sandbox.
    QJsonObject served() const
    {
        QJsonObject config = sandbox::Backoffice::demoAIConfig();
        QJsonArray providers = config.value(u"providers").toArray();
        for (qsizetype i = 0; i < providers.size(); ++i) {
            QJsonObject entry = providers.at(i).toObject();
            // QJsonArray::at returns a copy, so the edited entry is written back with replace(),
            // and the array is inserted into config again at the next step.
            entry.insert(QStringLiteral("baseUrl"), QString(m_server.baseUrl() + entry.value(u"baseUrl").toString()));
            providers.replace(i, entry);
        }
        config.insert(QStringLiteral("providers"), providers);
        // As the back-office answers it.
        return QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("data"), config}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.start(0));
    }

    void aiAnswer()
    {
        const QJsonObject result = run(served(), 0);
        // QJsonObject::keys() returns sorted keys, so this pins the full set of output fields,
        // including those that are null on the AI path.
        QCOMPARE(result.keys(),
            (QStringList{QStringLiteral("data"), QStringLiteral("error"), QStringLiteral("fallbackReason"),
                QStringLiteral("fieldSources"), QStringLiteral("latencyMs"), QStringLiteral("method"),
                QStringLiteral("provider"), QStringLiteral("providerName"), QStringLiteral("usage")}));
        QCOMPARE(result.value(u"method").toString(), QStringLiteral("ai"));
        QCOMPARE(result.value(u"provider").toString(), QStringLiteral("claude"));
        QCOMPARE(result.value(u"providerName").toString(), QStringLiteral("Claude (sandbox)"));
        QVERIFY(result.value(u"latencyMs").isDouble());
        // The key is present but null when the AI answer was used.
        QVERIFY(result.value(u"fallbackReason").isNull());
        QCOMPARE(result.value(u"data").toObject().value(u"sku").toString(), QStringLiteral("ECU-042"));
        // The provider's token figures, as whole numbers.
        const QJsonObject usage = result.value(u"usage").toObject();
        QCOMPARE(usage.keys(), (QStringList{QStringLiteral("inputTokens"), QStringLiteral("outputTokens")}));
        QVERIFY(usage.value(u"inputTokens").toInteger() > 0);
        QVERIFY(usage.value(u"outputTokens").toInteger() > 0);
    }

    void ruleBasedWithTheReason()
    {
        QJsonObject config = served();
        QJsonObject data = config.value(u"data").toObject();
        QJsonArray providers = data.value(u"providers").toArray();
        QJsonObject first = providers.at(0).toObject();
        // The apiKey "no-json" on the first provider is expected to make the sandbox's AI answer
        // text that is not JSON. The tool then falls back to the rule-based reading and reports
        // why.
        first.insert(QStringLiteral("apiKey"), QStringLiteral("no-json"));
        providers.replace(0, first);
        data.insert(QStringLiteral("providers"), providers);
        config.insert(QStringLiteral("data"), data);
        const QJsonObject result = run(config, 0);
        QCOMPARE(result.value(u"method").toString(), QStringLiteral("ruleBased"));
        QCOMPARE(result.value(u"fallbackReason").toString(), QStringLiteral("Failed to parse AI response as JSON"));
        // No provider is named once the answer came from the rules.
        QVERIFY(result.value(u"provider").isNull());
        QCOMPARE(result.value(u"data").toObject().value(u"sku").toString(), QStringLiteral("ECU-042"));
    }

    // --auto: the AI first when configured, else the rule-based reading and the web view.
    void automaticOrder_data()
    {
        // withAI selects the configuration; method and nameSource are the values the output
        // reports for the data's name field.
        QTest::addColumn<bool>("withAI");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("nameSource");
        QTest::newRow("AI configured") << true << QStringLiteral("woo-product") << QStringLiteral("ai")
                                       << QStringLiteral("Solid Oak Stool") << QStringLiteral("ai");
        QTest::newRow("no AI: the plain page")
            << false << QStringLiteral("graph-product") << QStringLiteral("ruleBased")
            << QStringLiteral("Fauteuil Écume en velours côtelé") << QStringLiteral("structuredData");
        QTest::newRow("no AI: a page built by its scripts")
            << false << QStringLiteral("js-product") << QStringLiteral("ruleBased")
            << QStringLiteral("Rendered Walnut Shelf") << QStringLiteral("renderedPage");
    }

    void automaticOrder()
    {
        QFETCH(bool, withAI);
        QFETCH(QString, page);
        QFETCH(QString, method);
        QFETCH(QString, name);
        QFETCH(QString, nameSource);
        // An empty QJsonObject here means run() passes no --ai-config.
        const QJsonObject result = run(withAI ? served() : QJsonObject(), 0, true, page);
        QCOMPARE(result.value(u"method").toString(), method);
        QCOMPARE(result.value(u"data").toObject().value(u"name").toString(), name);
        QCOMPARE(result.value(u"fieldSources").toObject().value(u"name").toString(), nameSource);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestExtractAIConfig)
#include "tst_extract_ai_config.moc"
