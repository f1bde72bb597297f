// Prompt preparation for the AI providers (decoding, the page readers and the prompt, page already
// downloaded) on the saved pages of ../shared/corpus and the synthetic 1.6 MB page, beside the
// rule-based extraction of the same pages measured in the same run.

#include "ai/ai_field_definition.h"
#include "ai/ai_provider.h"
#include "ai/page_content.h"
#include "bench_pages.h"
#include "extraction/url_product_extractor.h"
#include "html/html_decoding.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

using namespace quiverly;
using namespace quiverly::bench;

namespace
{

constexpr int kRunsPerPage = 5;
constexpr int kSyntheticRuns = 20;

// The prompt of `page`; `listFields` false is the structured modes' prompt (the schema carries the
// field list).
QString preparePrompt(const Page& page, bool listFields = true)
{
    const std::optional<DecodedHtml> decoded = decodeHtml(page.body, "text/html");
    const QString html = QString::fromUtf8(decoded ? decoded->utf8 : page.body);
    const PageContent content = PageContent::fromHtml(html, page.url);
    return AIProvider::buildPrompt(
        page.url, content, AIFieldDefinition::defaultAIFields(), AIProvider::kMaxPageTextChars, listFields);
}

// The prompt's size in tokens, at the usual four characters a token.
double promptTokens(const Page& page, bool listFields)
{
    constexpr double kCharsPerToken = 4.0;
    return double(preparePrompt(page, listFields).size()) / kCharsPerToken;
}

// The thread's CPU time: the machines that run benchmarks are often shared, and wall time then
// mostly measures the neighbours.
double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

template <class Fn>
double medianMs(Fn&& fn, int runs)
{
    QList<double> samples;
    for (int i = 0; i < runs; ++i) {
        const double start = cpuMs();
        fn();
        samples.append(cpuMs() - start);
    }
    return percentile(samples, 0.5);
}

void report(const QList<Page>& corpus, const Page& synthetic)
{
    const auto prompt = [](const Page& page) { benchmark::DoNotOptimize(preparePrompt(page)); };
    const auto rules = [](const Page& page) {
        benchmark::DoNotOptimize(UrlProductExtractor::extractFromBody(page.body, "text/html", page.url));
    };
    // Warm the compiled patterns and selectors first, as in the running application.
    for (const Page& page : corpus) {
        prompt(page);
        rules(page);
    }
    QList<double> promptPerPage;
    QList<double> rulesPerPage;
    for (const Page& page : corpus) {
        promptPerPage.append(medianMs([&] { prompt(page); }, kRunsPerPage));
        rulesPerPage.append(medianMs([&] { rules(page); }, kRunsPerPage));
    }
    std::printf("\nPer page, already downloaded (CPU ms)        %10s %10s\n", "median", "p95");
    if (!corpus.isEmpty()) {
        std::printf("  AI prompt preparation, corpus (%3lld pages)  %10.2f %10.2f\n", qlonglong(corpus.size()),
            percentile(promptPerPage, 0.5), percentile(promptPerPage, 0.95));
        std::printf("  rule-based extraction, corpus              %10.2f %10.2f\n", percentile(rulesPerPage, 0.5),
            percentile(rulesPerPage, 0.95));
    } else {
        std::printf("  (no corpus pages under %s/corpus/pages)\n", qPrintable(sharedDir()));
    }
    if (!corpus.isEmpty()) {
        QList<double> freeTokens;
        QList<double> structuredTokens;
        for (const Page& page : corpus) {
            freeTokens.append(promptTokens(page, true));
            structuredTokens.append(promptTokens(page, false));
        }
        std::printf("  AI prompt size, tokens: free prompt        %10.0f %10.0f\n", percentile(freeTokens, 0.5),
            percentile(freeTokens, 0.95));
        std::printf("  AI prompt size, tokens: structured modes   %10.0f %10.0f\n", percentile(structuredTokens, 0.5),
            percentile(structuredTokens, 0.95));
    }
    std::printf("  AI prompt preparation, synthetic %.1f MB     %10.2f\n", double(synthetic.body.size()) / 1e6,
        medianMs([&] { prompt(synthetic); }, kSyntheticRuns));
    std::printf(
        "  rule-based extraction, synthetic page      %10.2f\n\n", medianMs([&] { rules(synthetic); }, kSyntheticRuns));
    std::fflush(stdout);
}

const Page& syntheticPageData()
{
    static const Page page{QStringLiteral("synthetic"), QStringLiteral("https://shop.example/p/1"), syntheticPage()};
    return page;
}

void BM_PromptSyntheticPage(benchmark::State& state)
{
    const Page& page = syntheticPageData();
    for (auto _ : state) {
        benchmark::DoNotOptimize(preparePrompt(page));
    }
}
BENCHMARK(BM_PromptSyntheticPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    report(loadCorpus(), syntheticPageData());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
