// quiverly-extract URL
// quiverly-extract --html FILE --url URL [--content-type TYPE] [--status CODE]
// quiverly-extract --batch LIST   (each line: FILE<TAB>URL; prints one JSON object per line)
// quiverly-extract --render URL   (loads the page in the headless browser page, whatever the site)
// quiverly-extract --ai-config FILE URL
// quiverly-extract --auto URL [--ai-config FILE]
//
// Prints the ExtractedProduct found by the rule-based extractor as JSON. Exit status 0 with a
// product, 1 when nothing was found, 2 on a usage or file error. A block page (a bot check, a
// refusal, a consent wall, a missing product) prints {"blocked": KIND, "reason": TEXT}, KIND one of
// bot-check, access-denied, consent and not-found, and exits with 1.
//
// With --ai-config, FILE holds an AI configuration as the back-office serves it (the answer of
// /api/config/ai, or its "data" object): the AI analysis runs with it and one JSON object is printed
// with the keys method, providerName, provider, latencyMs, fallbackReason, error and data, and
// "usage": {"inputTokens": N, "outputTokens": M} when the answering provider reported its tokens.
// This is also how a configuration is checked before it is rolled out.
//
// --auto runs the application's own order and prints the same object: the AI analysis when a
// configuration is given (its answer checked against the page), then, when that found nothing, the
// rule-based reading with the web view for pages that build their product with scripts.

#include "ai/ai_analysis_service.h"
#include "base/detached.h"
#include "extraction/product_extractor_service.h"
#include "extraction/url_product_extractor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>

#if defined(QUIVERLY_WITH_WEBVIEW)
#include "webview/web_engine_process.h"
#include "webview/web_engine_product_extractor.h"
#endif

using namespace quiverly;

namespace
{

// The product's JSON text; the attributes are written last, by hand, so that they keep their page
// order (a JSON object sorts its members).
QByteArray productText(const ExtractedProduct& product, bool compact)
{
    QJsonObject json = extractedProductToJson(product);
    json.remove(QStringLiteral("attributes"));
    QByteArray text = QJsonDocument(json).toJson(compact ? QJsonDocument::Compact : QJsonDocument::Indented);
    if (product.attributes.isEmpty()) {
        return text;
    }
    qsizetype end = text.lastIndexOf('}');
    while (end > 0 && QChar::isSpace(uchar(text.at(end - 1)))) {
        --end;
    }
    const QByteArray member = (compact ? QByteArray(",") : QByteArray(",\n    "))
        + "\"attributes\":" + (compact ? "" : " ") + attributesJsonText(product.attributes);
    return text.insert(end, member);
}

void printBlocked(const BlockedPage& blocked)
{
    const QByteArray text = QJsonDocument(blockedPageToJson(blocked)).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

int printProduct(const std::optional<ExtractedProduct>& product, bool compact)
{
    if (product && product->blocked) {
        printBlocked(*product->blocked);
        return 1;
    }
    const QByteArray text = product ? productText(*product, compact) : QByteArray("null\n");
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    if (compact && product) {
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
    return product ? 0 : 1;
}

QCoro::Task<> runOnline(UrlProductExtractor* extractor, QString url)
{
    const auto product = co_await extractor->extractFromUrl(url);
    QCoreApplication::exit(printProduct(product, false));
}

#if defined(QUIVERLY_WITH_WEBVIEW)
QCoro::Task<> runRendered(WebEngineProductExtractor* extractor, QString url)
{
    const auto product = co_await extractor->extractRendered(url);
    QCoreApplication::exit(printProduct(product, false));
}

bool hasArgument(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, std::strlen(name)) == 0) { // also --render=URL
            return true;
        }
    }
    return false;
}
#endif

void printResult(const ExtractionResult& result);

QCoro::Task<> runAI(AIAnalysisService* service, QString url)
{
    const ExtractionResult result = co_await service->analyzeUrl(url);
    printResult(result);
    QCoreApplication::exit(result.hasData() ? 0 : 1);
}

void printResult(const ExtractionResult& result)
{
    const QByteArray text = QJsonDocument(result.toJson()).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

// The extraction order of the application: the AI first when configured; its result when it has
// data, else the rule-based orchestrator, the AI's reason kept.
QCoro::Task<> runAuto(AIAnalysisService* ai, ProductExtractorService* rules, QString url)
{
    std::optional<QString> reason;
    if (ai && ai->isAvailable()) {
        ExtractionResult result = co_await ai->analyzeUrl(url);
        if (result.hasData()) {
            printResult(result);
            QCoreApplication::exit(0);
            co_return;
        }
        reason = result.fallbackReason;
    }
    const std::optional<ExtractedProduct> product = co_await rules->extractFromUrl(url);
    if (product && product->blocked) {
        printBlocked(*product->blocked);
        rules->dispose();
        QCoreApplication::exit(1);
        co_return;
    }
    ExtractionResult result = ExtractionResult::fromRuleBased(product);
    result.fallbackReason = reason;
    printResult(result);
    rules->dispose();
    QCoreApplication::exit(result.hasData() ? 0 : 1);
}

std::optional<QByteArray> readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

int main(int argc, char** argv)
{
    // The browser engine needs a GUI application, which needs no display: nothing is ever shown.
    std::unique_ptr<QCoreApplication> application;
#if defined(QUIVERLY_WITH_WEBVIEW)
    if (hasArgument(argc, argv, "--render") || hasArgument(argc, argv, "--auto")) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        WebEngineProcess::prepare(true);
        application = std::make_unique<QGuiApplication>(argc, argv);
    }
#endif
    if (!application) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("quiverly-extract"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs the rule-based product extractor and prints JSON."));
    parser.addHelpOption();
    const QCommandLineOption htmlOption(
        QStringLiteral("html"), QStringLiteral("A saved page to read."), QStringLiteral("FILE"));
    const QCommandLineOption urlOption(
        QStringLiteral("url"), QStringLiteral("The page's address (with --html)."), QStringLiteral("URL"));
    const QCommandLineOption typeOption(QStringLiteral("content-type"),
        QStringLiteral("The Content-Type the page was served with (with --html)."), QStringLiteral("TYPE"),
        QStringLiteral("text/html"));
    const QCommandLineOption statusOption(QStringLiteral("status"),
        QStringLiteral("The HTTP status the page was served with (with --html); 200 when not given."),
        QStringLiteral("CODE"), QStringLiteral("200"));
    const QCommandLineOption batchOption(QStringLiteral("batch"),
        QStringLiteral("A list of saved pages, one FILE<TAB>URL per line."), QStringLiteral("LIST"));
    const QCommandLineOption renderOption(QStringLiteral("render"),
        QStringLiteral("Loads the address in the headless browser page, lets its scripts run and prints what the "
                       "extraction script reads."),
        QStringLiteral("URL"));
    const QCommandLineOption aiOption(QStringLiteral("ai-config"),
        QStringLiteral("Run the AI analysis with the AI configuration in FILE."), QStringLiteral("FILE"));
    const QCommandLineOption autoOption(QStringLiteral("auto"),
        QStringLiteral("Run the application's order: the AI when --ai-config is given, then the rule-based reading "
                       "and the web view."));
    parser.addOptions(
        {htmlOption, urlOption, typeOption, statusOption, batchOption, renderOption, aiOption, autoOption});
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("A product page address to download."));
    parser.process(app);

    if (parser.isSet(batchOption)) {
        const auto list = readFile(parser.value(batchOption));
        if (!list) {
            return 2;
        }
        for (const QByteArray& line : list->split('\n')) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() < 2) {
                continue;
            }
            const auto body = readFile(QString::fromUtf8(fields.at(0)));
            const auto product = body
                ? UrlProductExtractor::extractFromBody(*body, "text/html", QString::fromUtf8(fields.at(1).trimmed()))
                : std::nullopt;
            printProduct(product, true);
        }
        return 0;
    }
    if (parser.isSet(renderOption)) {
#if defined(QUIVERLY_WITH_WEBVIEW)
        WebEngineProductExtractor extractor(nullptr);
        startDetached(runRendered(&extractor, parser.value(renderOption)));
        return app.exec();
#else
        std::fputs("--render needs the web view library, which this build leaves out\n", stderr);
        return 2;
#endif
    }
    if (parser.isSet(htmlOption)) {
        const auto body = readFile(parser.value(htmlOption));
        if (!body) {
            return 2;
        }
        const QString url = parser.isSet(urlOption) ? parser.value(urlOption) : QStringLiteral("http://localhost/");
        bool statusOk = false;
        const int status = parser.value(statusOption).toInt(&statusOk);
        if (!statusOk || status < 100 || status > 599) {
            std::fprintf(stderr, "not an HTTP status: %s\n", qPrintable(parser.value(statusOption)));
            return 2;
        }
        return printProduct(
            UrlProductExtractor::extractFromBody(*body, parser.value(typeOption).toLatin1(), url, status), false);
    }
    if (parser.positionalArguments().size() != 1) {
        parser.showHelp(2);
    }
    std::optional<AIConfig> aiConfig;
    if (parser.isSet(aiOption)) {
        const auto text = readFile(parser.value(aiOption));
        if (!text) {
            return 2;
        }
        QJsonObject json = QJsonDocument::fromJson(*text).object();
        if (!json.contains(u"providers") && json.value(u"data").isObject()) {
            json = json.value(u"data").toObject();
        }
        try {
            aiConfig = AIConfig::fromJson(json);
        } catch (const AppException& error) {
            // The message names the faulty key, never a value.
            std::fprintf(stderr, "unreadable AI configuration: %s\n", qPrintable(error.message()));
            return 2;
        }
    }
    if (parser.isSet(autoOption)) {
        QNetworkAccessManager network;
        auto plain = std::make_shared<UrlProductExtractor>(&network);
        std::unique_ptr<AIAnalysisService> ai;
        if (aiConfig) {
            ai = std::make_unique<AIAnalysisService>(*aiConfig, plain, &network);
        }
        std::shared_ptr<WebViewProductExtractor> webView;
#if defined(QUIVERLY_WITH_WEBVIEW)
        webView = std::make_shared<WebEngineProductExtractor>(plain);
#endif
        ProductExtractorService rules(plain, webView);
        startDetached(runAuto(ai.get(), &rules, parser.positionalArguments().first()));
        return app.exec();
    }
    if (aiConfig) {
        QNetworkAccessManager network;
        AIAnalysisService service(*aiConfig, std::make_shared<UrlProductExtractor>(&network), &network);
        startDetached(runAI(&service, parser.positionalArguments().first()));
        return app.exec();
    }
    QNetworkAccessManager network;
    UrlProductExtractor extractor(&network);
    startDetached(runOnline(&extractor, parser.positionalArguments().first()));
    return QCoreApplication::exec();
}
