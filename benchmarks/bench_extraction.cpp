// Full rule-based extraction, bytes to ExtractedProduct, on the saved pages of ../shared/corpus and
// on a synthetic 1.6 MB page; python3-extruct on the same pages in the same run as the baseline;
// then the quality scoring of the corpus.

#include "bench_pages.h"
#include "common/price_reader.h"
#include "extraction/url_product_extractor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace quiverly;
using namespace quiverly::bench;

namespace
{

constexpr int kRunsPerPage = 5;
constexpr int kSyntheticRuns = 20;
// The per-process budget for the baseline and the scoring (both run a few hundred parses).
constexpr int kScriptTimeoutMs = 15 * 60 * 1000;

// Wall time in milliseconds of one extraction from the raw bytes to a product; DoNotOptimize keeps
// the compiler from dropping the unused result, which would leave an empty timing.
double timeOnce(const Page& page)
{
    QElapsedTimer clock;
    clock.start();
    const auto product = UrlProductExtractor::extractFromBody(page.body, "text/html", page.url);
    benchmark::DoNotOptimize(product);
    return double(clock.nsecsElapsed()) / 1e6;
}

// Runs the same page `runs` times and keeps the median, so one slow run among the five does not
// set the page's figure.
double medianOfRuns(const Page& page, int runs)
{
    QList<double> samples;
    for (int i = 0; i < runs; ++i) {
        samples.append(timeOnce(page));
    }
    return percentile(samples, 0.5);
}

// Runs python3 with `arguments` and returns its standard output. Its standard error goes straight
// to ours, so a script's own messages show in the report. A timeout or a non-zero exit yields an
// empty array, which callers read as "unavailable".
QByteArray runScript(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's interpreter: the one that sees Debian's python3-extruct.
    process.start(QStringLiteral("/usr/bin/python3"), arguments);
    if (!process.waitForFinished(kScriptTimeoutMs) || process.exitCode() != 0) {
        std::fprintf(stderr, "script failed: %s\n", qPrintable(arguments.join(u' ')));
        return {};
    }
    return process.readAllStandardOutput();
}

// Order matters: one warm-up pass, then per-page medians, then the synthetic runs, all before any
// script starts, so the Python processes do not run during the timings. The extruct baseline reads
// the synthetic page from a temporary file written here and removed right after. The quality
// scoring runs last.
void reportDistribution(const QList<Page>& corpus, const Page& synthetic)
{
    // Warm the caches of the compiled selectors and patterns first, as the application would be.
    for (const Page& page : corpus) {
        timeOnce(page);
    }
    QList<double> perPage;
    for (const Page& page : corpus) {
        perPage.append(medianOfRuns(page, kRunsPerPage));
    }
    QList<double> syntheticRuns;
    for (int i = 0; i < kSyntheticRuns; ++i) {
        syntheticRuns.append(timeOnce(synthetic));
    }

    const QString scripts = QStringLiteral(QUIVERLY_SOURCE_DIR "/scripts");
    const QString syntheticPath = QDir::temp().filePath(QStringLiteral("quiverly-bench-synthetic.html"));
    {
        QFile file(syntheticPath);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(synthetic.body);
        }
    }
    // Empty script output parses to an empty object, so `extruct.isEmpty()` below turns off every
    // baseline row and the speed-up line. The keys read are corpus_median_ms, corpus_p95_ms,
    // synthetic_median_ms and synthetic_p95_ms.
    const QJsonObject extruct = QJsonDocument::fromJson(
        runScript({scripts + QStringLiteral("/bench_extruct.py"), QStringLiteral("--pages"),
            sharedDir() + QStringLiteral("/corpus/pages"), QStringLiteral("--synthetic"), syntheticPath}))
                                    .object();
    QFile::remove(syntheticPath);

    // The median of the per-page medians. It is also the divisor of the speed-up: for example, an
    // extruct median of 12 ms against 3 ms here prints 4.0x.
    const double oursMedian = percentile(perPage, 0.5);
    std::printf("\nRule-based extraction, bytes to ExtractedProduct (ms per page)\n");
    std::printf("  %-34s %10s %10s\n", "", "median", "p95");
    std::printf("  %-34s %10.2f %10.2f\n", qPrintable(QStringLiteral("quiverly, corpus (%1 pages)").arg(corpus.size())),
        oursMedian, percentile(perPage, 0.95));
    if (!extruct.isEmpty()) {
        std::printf("  %-34s %10.2f %10.2f\n", "python3-extruct, corpus",
            extruct.value(QStringLiteral("corpus_median_ms")).toDouble(),
            extruct.value(QStringLiteral("corpus_p95_ms")).toDouble());
    }
    std::printf("  %-34s %10.2f %10.2f\n",
        qPrintable(
            QStringLiteral("quiverly, synthetic %1 MB page").arg(double(synthetic.body.size()) / 1e6, 0, 'f', 1)),
        percentile(syntheticRuns, 0.5), percentile(syntheticRuns, 0.95));
    if (!extruct.isEmpty()) {
        std::printf("  %-34s %10.2f %10.2f\n", "python3-extruct, synthetic page",
            extruct.value(QStringLiteral("synthetic_median_ms")).toDouble(),
            extruct.value(QStringLiteral("synthetic_p95_ms")).toDouble());
        std::printf("  corpus median speed-up over extruct: %.1fx\n",
            extruct.value(QStringLiteral("corpus_median_ms")).toDouble() / oursMedian);
    } else {
        std::printf("  (python3-extruct baseline unavailable)\n");
    }
    std::printf("\n");
    std::fflush(stdout);

    // Scoring runs the separate extract tool built with the project, not this process. Its output
    // is copied through unchanged and is empty if the script failed.
    const QByteArray scores = runScript({scripts + QStringLiteral("/score_extraction.py"),
        QStringLiteral("--extractor"), QStringLiteral(QUIVERLY_EXTRACT_TOOL), QStringLiteral("--pages"),
        sharedDir() + QStringLiteral("/corpus/pages")});
    std::fwrite(scores.constData(), 1, size_t(scores.size()), stdout);
    std::printf("\n");
    std::fflush(stdout);
}

// Every row of the corpus's price strings through the price reader: the amount of the rows the
// reference parser gets right ("pass") and of those it gets wrong ("xfail"), and whether the
// currency written as a sign or code comes back as its ISO code. The figures before the one price
// reader were measured on the same rows.
void reportPriceStrings()
{
    // The TSV's first line is a header and is skipped. Column 0 is the string read, columns 1 and
    // 5 go into the reader's options, column 2 is the written currency, column 3 is the expected
    // amount (empty means no amount should be read) and column 8 is the pass/xfail tag. Rows with
    // fewer than nine columns are skipped and not counted.
    QFile file(sharedDir() + QStringLiteral("/corpus/price_cases.tsv"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("no price strings under %s/corpus\n\n", qPrintable(sharedDir()));
        return;
    }
    file.readLine();
    struct Tally {
        int rows = 0;
        int right = 0;
    };
    Tally pass, xfail, none, currency;
    int rows = 0;
    int unknownCurrency = 0;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine());
        if (line.endsWith(u'\n')) {
            line.chop(1);
        }
        const QStringList columns = line.split(u'\t');
        if (columns.size() < 9) {
            continue;
        }
        ++rows;
        const QString& decimal = columns.at(5);
        // Only the first character of column 5 is passed, or a null QChar when the column is
        // empty; the options' third member stays default.
        const PriceReading reading
            = PriceReader::read(columns.at(0), {columns.at(1), decimal.isEmpty() ? QChar() : decimal.at(0), {}});
        const QString& expected = columns.at(3);
        if (expected.isEmpty()) {
            ++none.rows;
            none.right += !reading.amount;
        } else {
            const double amount = expected.toDouble();
            // The relative tolerance has a floor of 1.0. An expected 0.5 must match within 1e-9,
            // while 1234.5 may differ by up to about 1.2e-6, so rounding in the parse does not
            // count as a miss.
            const bool right
                = reading.amount && std::fabs(*reading.amount - amount) <= 1e-9 * std::max(1.0, std::fabs(amount));
            // Any tag other than "xfail" counts as a pass row.
            Tally& tally = columns.at(8) == u"xfail" ? xfail : pass;
            ++tally.rows;
            tally.right += right;
        }
        // Currency is scored only when the row names one that currencyCode knows. Names it does
        // not know are counted apart, not as misses.
        if (!columns.at(2).isEmpty()) {
            if (const auto code = PriceReader::currencyCode(columns.at(2))) {
                ++currency.rows;
                currency.right += reading.currency == code;
            } else {
                ++unknownCurrency;
            }
        }
    }
    // An empty tally gives 0 % rather than a division by zero.
    const auto percent = [](const Tally& tally) { return tally.rows ? 100.0 * tally.right / tally.rows : 0.0; };
    std::printf("Price strings (corpus/price_cases.tsv, %d rows), amount right     before        now\n", rows);
    std::printf("  %-52s %7s %4d/%-4d %5.1f %%\n", "pass rows (the reference parser reads them)", "56 %", pass.right,
        pass.rows, percent(pass));
    std::printf("  %-52s %7s %4d/%-4d %5.1f %%\n", "xfail rows (the reference parser misreads them)", "1/126",
        xfail.right, xfail.rows, percent(xfail));
    std::printf("  %-52s %7s %4d/%-4d %5.1f %%\n", "rows without an amount read as none", "", none.right, none.rows,
        percent(none));
    std::printf("  %-52s %7s %4d/%-4d %5.1f %%   (%d written currencies not known)\n",
        "currency sign or code given as its ISO code", "", currency.right, currency.rows, percent(currency),
        unknownCurrency);
    std::printf("\n");
    std::fflush(stdout);
}

// Loaded once on first call and shared by main and BM_ExtractCorpus. Main calls it first, so the
// loading is not timed inside a benchmark.
const QList<Page>& corpusPages()
{
    static const QList<Page> pages = loadCorpus();
    return pages;
}

// Built once and shared by the report and the benchmark cases, so both time the same bytes.
const Page& syntheticPageData()
{
    static const Page page{QStringLiteral("synthetic"), QStringLiteral("https://shop.example/p/1"), syntheticPage()};
    return page;
}

void BM_ExtractSyntheticPage(benchmark::State& state)
{
    const Page& page = syntheticPageData();
    for (auto _ : state) {
        auto product = UrlProductExtractor::extractFromBody(page.body, "text/html", page.url);
        benchmark::DoNotOptimize(product);
    }
    // Lets Google Benchmark print throughput in bytes per second beside the time.
    state.SetBytesProcessed(state.iterations() * page.body.size());
}
BENCHMARK(BM_ExtractSyntheticPage)->Unit(benchmark::kMillisecond);

// The stages of one extraction of the synthetic page, to see where its time goes.
void BM_SyntheticStage(benchmark::State& state)
{
    const Page& page = syntheticPageData();
    const QByteArray& utf8 = page.body;
    // The stage comes from DenseRange(0, 5). For stages 1 to 5 the page is parsed once here,
    // outside the loop, so only that stage is timed. Stages 0 and 1 still parse inside the loop,
    // and stages 1 to 5 never use the document parsed here. Stage 5 converts the raw bytes to a
    // QString on each iteration, so that conversion counts in its time.
    const int stage = int(state.range(0));
    std::optional<HtmlDocument> parsed;
    if (stage > 0) {
        parsed.emplace(utf8);
    }
    for (auto _ : state) {
        switch (stage) {
        case 0: {
            HtmlDocument document(utf8);
            benchmark::DoNotOptimize(document.root());
            break;
        }
        case 1: {
            HtmlDocument document(utf8);
            benchmark::DoNotOptimize(UrlProductExtractor::sharedMatches(document).size());
            break;
        }
        case 2:
            benchmark::DoNotOptimize(UrlProductExtractor::_extractFromCssSelectors(*parsed));
            break;
        case 3:
            benchmark::DoNotOptimize(UrlProductExtractor::_extractMicrodata(*parsed));
            break;
        case 4:
            benchmark::DoNotOptimize(UrlProductExtractor::_extractOpenGraph(*parsed));
            break;
        case 5:
            benchmark::DoNotOptimize(UrlProductExtractor::_extractJsonLd(QString::fromUtf8(utf8)));
            break;
        }
    }
}
// 0 parse, 1 parse + the shared selector walk, 2 heuristics, 3 microdata, 4 OpenGraph, 5 JSON-LD
// (2 to 4 on a parsed page whose walk is cached after the first run).
BENCHMARK(BM_SyntheticStage)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_ExtractCorpus(benchmark::State& state)
{
    const QList<Page>& pages = corpusPages();
    for (auto _ : state) {
        for (const Page& page : pages) {
            auto product = UrlProductExtractor::extractFromBody(page.body, "text/html", page.url);
            benchmark::DoNotOptimize(product);
        }
    }
    // Reports the page count so the time of one iteration, a pass over the whole corpus, can be
    // divided per page.
    state.counters["pages"] = double(pages.size());
}
BENCHMARK(BM_ExtractCorpus)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // QUIVERLY_BENCH_ONLY skips both reports, and QUIVERLY_BENCH_PRICES_ONLY returns before any
    // benchmark case runs. With an empty corpus only the message is printed, but the cases still
    // run; BM_ExtractCorpus then loops over no pages.
    if (qEnvironmentVariableIsSet("QUIVERLY_BENCH_ONLY")) {
        // Profiling runs: only the Google Benchmark cases.
    } else if (qEnvironmentVariableIsSet("QUIVERLY_BENCH_PRICES_ONLY")) {
        // Only the price-string scoring.
        reportPriceStrings();
        return 0;
    } else if (corpusPages().isEmpty()) {
        std::fprintf(stderr, "no corpus pages under %s/corpus/pages\n", qPrintable(sharedDir()));
    } else {
        reportPriceStrings();
        reportDistribution(corpusPages(), syntheticPageData());
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
