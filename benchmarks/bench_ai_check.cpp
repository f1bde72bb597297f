// The AI answer checked against the page, on the saved pages of ../shared/corpus with the sandbox's
// AI stand-in as the provider: the quality of the rule-based reading alone, of the stand-in's answer
// alone and of the checked answer, scored by scripts/score_extraction.py, and the time the check
// adds per page (median). A small program, not Google Benchmark.
//
// bench_ai_check                          runs the three scorings and the timing
// bench_ai_check --batch LIST --mode M    one JSON product per line of LIST (FILE<TAB>URL), M being
//                                         rules, ai or checked (what the scoring script reads)

#include "ai/ai_answer_check.h"
#include "ai/ai_provider.h"
#include "ai/page_content.h"
#include "ai_stand_in.h"
#include "bench_pages.h"
#include "common/ordered_json.h"
#include "extraction/url_product_extractor.h"
#include "html/html_decoding.h"

#include <QCborArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace quiverly;
using namespace quiverly::bench;

namespace
{

constexpr int kScriptTimeoutMs = 15 * 60 * 1000;

QString htmlOf(const QByteArray& body)
{
    const std::optional<DecodedHtml> decoded = decodeHtml(body, "text/html");
    return QString::fromUtf8(decoded ? decoded->utf8 : body);
}

// What the stand-in answers for the page, as the providers' reply is parsed.
QCborMap standInAnswer(const QString& html, const QString& url)
{
    const PageContent content = PageContent::fromHtml(html, url);
    const QString prompt = AIProvider::buildPrompt(url, content, AIFieldDefinition::defaultAIFields());
    try {
        return AIProvider::parseJsonResponse(sandbox::standInProductJson(prompt));
    } catch (...) {
        return {};
    }
}

// The AI data as a product, the way the extraction flow converts it (without its failures).
ExtractedProduct productOf(const QCborMap& data, const QString& url)
{
    ExtractedProduct product;
    const auto text = [&data](const char* key) -> std::optional<QString> {
        const QCborValue value = data.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        return value.isString() ? value.toString() : scalarText(value);
    };
    product.name = text("name");
    product.description = text("description");
    product.sku = text("sku");
    product.price = text("price");
    product.currency = text("currency");
    product.brand = text("brand");
    const QCborValue images = data.value(QStringLiteral("imageUrls"));
    for (const QCborValue& image : images.isArray() ? images.toArray() : QCborArray{images}) {
        if (image.isString()) {
            product.imageUrls.append(image.toString());
        }
    }
    product.url = url;
    return product;
}

int batch(const QString& listPath, const QString& mode)
{
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly)) {
        return 2;
    }
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() < 2) {
            continue;
        }
        QFile page(QString::fromUtf8(fields.at(0)));
        const QByteArray body = page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
        const QString url = QString::fromUtf8(fields.at(1).trimmed());
        std::optional<ExtractedProduct> product;
        if (mode == u"rules") {
            product = UrlProductExtractor::extractFromBody(body, "text/html", url);
        } else {
            const QString html = htmlOf(body);
            QCborMap data = standInAnswer(html, url);
            if (mode == u"checked") {
                data = AIAnswerCheck::check(data, AIFieldDefinition::defaultAIFields(), html, url).data;
            }
            if (!data.isEmpty()) {
                product = productOf(data, url);
            }
        }
        const QByteArray json
            = product ? QJsonDocument(extractedProductToJson(*product)).toJson(QJsonDocument::Compact) : "null";
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    return 0;
}

void score(const QString& self, const QString& mode, const char* title)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(QUIVERLY_SOURCE_DIR "/scripts/score_extraction.py"), QStringLiteral("--extractor"), self,
            QStringLiteral("--extractor-arg=--mode"), QStringLiteral("--extractor-arg=") + mode,
            QStringLiteral("--pages"), sharedDir() + QStringLiteral("/corpus/pages")});
    if (!process.waitForFinished(kScriptTimeoutMs) || process.exitCode() != 0) {
        std::fprintf(stderr, "scoring failed for %s\n", qPrintable(mode));
        return;
    }
    std::printf("== %s\n%s\n", title, process.readAllStandardOutput().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype batchAt = arguments.indexOf(QStringLiteral("--batch"));
    const qsizetype modeAt = arguments.indexOf(QStringLiteral("--mode"));
    if (batchAt > 0 && batchAt + 1 < arguments.size()) {
        return batch(arguments.at(batchAt + 1),
            modeAt > 0 && modeAt + 1 < arguments.size() ? arguments.at(modeAt + 1) : QStringLiteral("rules"));
    }

    const QString self = QCoreApplication::applicationFilePath();
    score(self, QStringLiteral("rules"), "rule-based reading alone");
    score(self, QStringLiteral("ai"), "AI stand-in alone");
    score(self, QStringLiteral("checked"), "AI stand-in checked against the page");

    // The time the check adds to an analysis: the rule-based reading of the page already
    // downloaded and the comparison.
    const QList<Page> pages = loadCorpus();
    std::vector<double> millis;
    int corrected = 0;
    int filled = 0;
    for (const Page& page : pages) {
        const QString html = htmlOf(page.body);
        const QCborMap answer = standInAnswer(html, page.url);
        QElapsedTimer clock;
        clock.start();
        const CheckedAnswer checked
            = AIAnswerCheck::check(answer, AIFieldDefinition::defaultAIFields(), html, page.url);
        millis.push_back(double(clock.nsecsElapsed()) / 1e6);
        corrected += checked.takenFromPage.isEmpty() ? 0 : 1;
        for (auto it = checked.sources.cbegin(); it != checked.sources.cend(); ++it) {
            filled += it.value() != FieldSource::ai && !checked.takenFromPage.contains(it.key()) ? 1 : 0;
        }
    }
    std::sort(millis.begin(), millis.end());
    if (!millis.empty()) {
        std::printf("check against the page on %lld pages: median %.2f ms, max %.2f ms; pages with values taken "
                    "from the page %d, fields filled from the page %d\n",
            static_cast<long long>(millis.size()), millis.at(millis.size() / 2), millis.back(), corrected, filled);
    }
    return 0;
}
