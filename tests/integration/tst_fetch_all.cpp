// Several links read one after the other into products of their own, against the sandbox's demo
// shop pages: progress, a link that gives nothing, a failure's reason, and a cancel.
#include "app/app_exception.h"
#include "clipboard/fetch_all_run.h"
#include "extraction/url_product_extractor.h"
#include "sandbox_server.h"
#include "test_support.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// What the run did, seen from the outside.
struct Recorder {
    // Links whose product reached keep, in delivery order, to check order and that a link without
    // a product never arrives.
    QStringList delivered;
    // Product names as delivered; a product without a name is stored as an empty string, so the
    // first test can assert that every delivered product had one.
    QStringList names;
    // Reads currently between start and finish; readPage raises it on entry and lowers it on each
    // shown exit.
    int inFlight = 0;
    // Highest value inFlight reached; a value of 1 shows the run never read two links at once.
    int mostInFlight = 0;
    // When set, keep cancels this run as soon as a product is delivered, so the cancel happens
    // right after the first product.
    FetchAllRun* cancelAfterFirst = nullptr;
};

// Reader handed to FetchAllRun: a link ending in /refused throws without any request, and other
// links go to the extractor, whose empty result reaches the run as a link with no product.
QCoro::Task<std::optional<ExtractedProduct>> readPage(
    Recorder* recorder, const UrlProductExtractor* extractor, QString url)
{
    ++recorder->inFlight;
    recorder->mostInFlight = std::max(recorder->mostInFlight, recorder->inFlight);
    std::optional<ExtractedProduct> product;
    if (url.endsWith(u"/refused")) {
        // Lowered before the throw so the refused link does not stay counted and inflate
        // mostInFlight for later links.
        --recorder->inFlight;
        throw AppException(u"The shop refused the request"_s);
    }
    product = co_await extractor->extractFromUrl(url);
    --recorder->inFlight;
    co_return product;
}

QCoro::Task<> keep(Recorder* recorder, QString url, ExtractedProduct product)
{
    recorder->delivered.append(url);
    recorder->names.append(product.name.value_or(QString()));
    // cancel() is called from inside the run's own delivery callback, which tests that a cancel
    // made mid-run stops the links still to come.
    if (recorder->cancelAfterFirst) {
        recorder->cancelAfterFirst->cancel();
    }
    co_return;
}

} // namespace

class TestFetchAll : public QObject
{
    Q_OBJECT

private:
    sandbox::SandboxServer m_server;
    std::shared_ptr<QNetworkAccessManager> m_network = std::make_shared<QNetworkAccessManager>();

    QString shop(const char* path) const { return m_server.baseUrl() + u"/shop/"_s + QLatin1String(path); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start(0)); }
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void linksOfTheBoard()
    {
        QCOMPARE(FetchAllRun::linksOf({u"https://a.example.com/1"_s, u"plain words"_s, u" https://a.example.com/1 "_s,
                     u"http://b.example.com/p?x=1"_s, u"see https://c.example.com"_s}),
            (QStringList{u"https://a.example.com/1"_s, u"http://b.example.com/p?x=1"_s}));
    }

    // Three links, the second without a product: two products in link order, one request at a
    // time, the failure listed; the progress went through every link.
    void threeLinksOneFailing()
    {
        const UrlProductExtractor extractor(m_network.get());
        Recorder recorder;
        const QStringList urls{shop("graph-product"), shop("missing"), shop("microdata-product")};
        FetchAllRun run(
            urls, [&](QString url) { return readPage(&recorder, &extractor, std::move(url)); },
            [&](QString url, ExtractedProduct product) { return keep(&recorder, std::move(url), std::move(product)); });
        QList<qsizetype> positions;
        // progressChanged may fire more than once per link, so only a change of position is
        // recorded; three links give exactly 1, 2, 3.
        connect(&run, &FetchAllRun::progressChanged, this, [&] {
            if (positions.isEmpty() || positions.last() != run.position()) {
                positions.append(run.position());
            }
        });
        QSignalSpy finished(&run, &FetchAllRun::finished);
        test::runTask(run.run(), 30'000);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(positions, (QList<qsizetype>{1, 2, 3}));
        QCOMPARE(recorder.delivered, (QStringList{urls.at(0), urls.at(2)}));
        QVERIFY(!recorder.names.contains(QString()));
        QCOMPARE(recorder.mostInFlight, 1);
        QCOMPARE(run.fetchedCount(), 2);
        // The missing page is listed as a failure with an empty reason, because it gave no product
        // rather than an error.
        QCOMPARE(run.failures(), (QList<FetchAllRun::Failure>{{urls.at(1), QString()}}));
        QVERIFY(!run.isCancelled());
    }

    // A failure's text is its reason; cancelling after the first product reads nothing more.
    void failureReasonAndCancel()
    {
        const UrlProductExtractor extractor(m_network.get());
        Recorder recorder;
        const QStringList urls{shop("refused"), shop("graph-product"), shop("microdata-product"), shop("woo-product")};
        FetchAllRun run(
            urls, [&](QString url) { return readPage(&recorder, &extractor, std::move(url)); },
            [&](QString url, ExtractedProduct product) { return keep(&recorder, std::move(url), std::move(product)); });
        recorder.cancelAfterFirst = &run;
        test::runTask(run.run(), 30'000);
        QVERIFY(run.isCancelled());
        QVERIFY(run.isFinished());
        // Only the graph product arrives: the refused link failed first, the second link delivered
        // and cancelled, and the last two were never read.
        QCOMPARE(recorder.delivered, QStringList{urls.at(1)});
        // Position stops at 2, the link whose delivery cancelled the run, not at the count of 4
        // links.
        QCOMPARE(run.position(), 2);
        QCOMPARE(run.failures().size(), 1);
        QCOMPARE(run.failures().first().url, urls.at(0));
        QVERIFY2(run.failures().first().reason.contains(u"The shop refused the request"_s),
            qPrintable(run.failures().first().reason));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestFetchAll)
#include "tst_fetch_all.moc"
