// The reading of Shopify Admin REST answers (the credential check, product creation, any call) and
// of the back-office's answer to the shop sign-in's code exchange (the shop's staff user).
// Input: "<operation> <status>" on the first line (0 credential check, 1 product creation, 2 a GET
// call, 3 shop sign-in, whose callback address is the second line), then the answer body.
#include "backend/backend_api_client.h"
#include "crm/shopify_direct_service.h"
#include "crm/shopify_oauth_service.h"
#include "fuzz_support.h"
#include "storage/memory_keychain.h"

using namespace quiverly;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray rest = fuzz::bytesOf(data, size);
    const QByteArray header = fuzz::takeLine(rest);
    const int operation = std::abs(fuzz::numberIn(header, 0)) % 4;
    auto network = std::make_shared<fuzz::ScriptedNetwork>();
    network->fallback.status = fuzz::numberIn(header, 1);

    if (operation == 3) {
        auto browser = std::make_shared<fuzz::ScriptedBrowser>();
        browser->callback = fuzz::takeLine(rest);
        network->fallback.body = rest;
        auto client = std::make_shared<BackendApiClient>(
            QStringLiteral("https://backoffice.fuzz"), network, std::make_unique<MemoryKeychain>());
        ShopifyOAuthService oauth(client, browser);
        (void)fuzz::finish(oauth.authenticate(std::nullopt, QStringLiteral("client"), QStringLiteral("demo-shop")));
        return 0;
    }

    network->fallback.body = rest;
    ShopifyDirectService service(QStringLiteral("demo-shop.myshopify.com"), network);
    service.setAccessToken(QStringLiteral("shpat_fuzz"));
    switch (operation) {
    case 0:
        (void)fuzz::finish(service.validateCredentials());
        break;
    case 1:
        (void)fuzz::finish(service.createProduct(QJsonObject{{QStringLiteral("title"), QStringLiteral("Lamp")}}));
        break;
    default:
        (void)fuzz::finish(service._restCall(QStringLiteral("GET"), QStringLiteral("/locations.json")));
        break;
    }
    return 0;
}
