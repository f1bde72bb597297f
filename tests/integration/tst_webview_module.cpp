// The application's web view extractor: the browser engine module is loaded with the first
// extraction, reads script-built pages as the linked engine does, and a missing module or one of
// another version leaves the rules to do the work.
#include "extraction/url_product_extractor.h"
#include "sandbox_server.h"
#include "test_support.h"
#include "webview/web_engine_module_extractor.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// Sandbox pages count as a retailer that needs its scripts run.
std::optional<SiteSelectors> sandboxNeedsScripts(const QString& url)
{
    if (QUrl(url).host() != u"127.0.0.1") {
        return SiteSelectorRegistry::getSelectorsForUrl(url);
    }
    SiteSelectors site;
    site.requiresJavaScript = true;
    return site;
}

} // namespace

class TestWebViewModule : public QObject
{
    Q_OBJECT

    sandbox::SandboxServer m_server;
    QNetworkAccessManager m_network;

    std::unique_ptr<WebEngineModuleExtractor> extractor(QStringList paths = {QStringLiteral(QUIVERLY_WEBVIEW_MODULE)})
    {
        return std::make_unique<WebEngineModuleExtractor>(
            [this] { return std::make_shared<UrlProductExtractor>(&m_network); }, sandboxNeedsScripts,
            std::move(paths));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start(0)); }

    void scriptBuiltPageReadThroughTheModule()
    {
        auto webView = extractor();
        QVERIFY(!webView->isLoaded()); // nothing is loaded before the first extraction
        // The engine's start-up complains about the missing GPU once; warnings fail the test only after.
        const auto product = test::runTask(webView->extractFromUrl(m_server.baseUrl() + u"/shop/js-product"_s), 60'000);
        QVERIFY(webView->isLoaded());
        QVERIFY(product);
        QVERIFY(product->name && !product->name->isEmpty());
        QUIVERLY_FAIL_ON_WARNINGS();
        webView->dispose();
    }

    void unusableModuleLeavesTheRulesToWork_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << u"missing"_s << u"quiverly-webview"_s;
        QTest::newRow("not a library") << u"garbage"_s << u"garbage"_s;
    }

    void unusableModuleLeavesTheRulesToWork()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        QFETCH(QString, module);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString path = dir.filePath(u"quiverly-webview"_s);
        if (module == u"garbage") {
            path = dir.filePath(u"garbage.so"_s);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a shared object");
        }
        auto webView = extractor({path});
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(u"browser engine module could not be loaded.*"_s + reason));
        const auto product = test::runTask(webView->extractFromUrl(m_server.baseUrl() + u"/shop/js-product"_s));
        QVERIFY(!product);
        QVERIFY(!webView->isLoaded());
        QVERIFY(webView->errorString().contains(reason));
        // Tried once: later extractions neither retry nor log again.
        QVERIFY(!test::runTask(webView->extractFromUrl(m_server.baseUrl() + u"/shop/js-product"_s)));
    }
};

QUIVERLY_TEST_MAIN(TestWebViewModule)
#include "tst_webview_module.moc"
