// Each AI provider's reading of its reply: the status, the envelope of its wire format, the text
// inside it and the JSON object in that text (parseJsonResponse, also given the raw body).
// Input: "<provider> <status>" on the first line (provider 0 Claude, 1 OpenAI, 2 Gemini, 3 Mistral,
// 4 Ollama), then the reply body.
#include "ai/ai_analysis_service.h"
#include "ai/ai_page_source.h"
#include "ai/ai_provider.h"
#include "fuzz_support.h"

#include <iterator>

using namespace quiverly;

namespace
{

const QString kPage = QStringLiteral("https://shop.fuzz/product");

constexpr AIProviderType kTypes[] = {AIProviderType::claude, AIProviderType::openai, AIProviderType::gemini,
    AIProviderType::mistral, AIProviderType::ollama};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray rest = fuzz::bytesOf(data, size);
    const QByteArray header = fuzz::takeLine(rest);
    const int kind = std::abs(fuzz::numberIn(header, 0)) % int(std::size(kTypes));

    fuzz::ScriptedNetwork network;
    network.fallback.status = fuzz::numberIn(header, 1);
    network.fallback.body = rest;
    fuzz::ScriptedAnswer page;
    page.contentType = "text/html; charset=utf-8";
    page.body = "<html><head><title>Lamp</title><meta property=\"og:title\" content=\"Lamp\"></head>"
                "<body><h1>Lamp</h1><span class=\"price\">12,50 €</span></body></html>";
    network.byPrefix.insert(kPage, page);

    AIProviderConfig config;
    config.provider = kTypes[kind];
    config.name = QStringLiteral("fuzz");
    config.apiKey = QStringLiteral("key-fuzz");
    config.model = QStringLiteral("model");
    config.baseUrl = QStringLiteral("https://ai.fuzz");
    const AILimits limits;
    const std::unique_ptr<AIProvider> provider = AIAnalysisService::makeProvider(config, &network, limits);
    auto source = std::make_shared<AIPageSource>(&network, kPage, limits);
    if (const std::optional<AIExtractionResult> result
        = fuzz::finish(provider->analyze(source, AIFieldDefinition::defaultAIFields()))) {
        (void)result->data.toJsonObject();
    }
    try {
        (void)AIProvider::parseJsonResponse(QString::fromUtf8(rest));
    } catch (const std::exception&) {
    }
    return 0;
}
