// The sign-in callback address: as the operating system or a second instance hands it over (the
// router and the system browser session), then as the sign-in reads it (code, state) and the
// back-office answers the code exchange; the same for the shop sign-in's callback.
// Input: "<flow> <status>" on the first line (0 sign-in, 1 shop sign-in), the callback address on
// the second ("{state}" stands for the state the sign-in asked for), then the exchange's answer body.
#include "auth/auth_callback_router.h"
#include "auth/oauth_service.h"
#include "auth/system_browser_auth_session.h"
#include "auth/url_opener.h"
#include "backend/backend_api_client.h"
#include "crm/shopify_oauth_service.h"
#include "fuzz_support.h"
#include "storage/memory_keychain.h"

#include <QUrlQuery>

using namespace quiverly;

namespace
{

// "Opens" the sign-in page by handing the callback straight back, as the operating system would.
class CallbackOpener final : public UrlOpener
{
public:
    QByteArray callback;
    bool openUrl(const QUrl& url) override
    {
        const QByteArray state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyEncoded).toUtf8();
        QByteArray address = callback;
        address.replace("{state}", state);
        // As a second instance's line arrives: the bytes taken strictly as an encoded address.
        AuthCallbackRouter::instance().deliver(QUrl::fromEncoded(address.trimmed(), QUrl::StrictMode));
        AuthCallbackRouter::instance().deliver(QUrl::fromEncoded(address));
        return true;
    }
};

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
    auto opener = std::make_shared<CallbackOpener>();
    opener->callback = fuzz::takeLine(rest);
    auto network = std::make_shared<fuzz::ScriptedNetwork>();
    network->fallback.status = fuzz::numberIn(header, 1);
    network->fallback.body = rest;
    auto client = std::make_shared<BackendApiClient>(
        QStringLiteral("https://backoffice.fuzz"), network, std::make_unique<MemoryKeychain>());
    auto browser = std::make_shared<SystemBrowserAuthSession>(opener);

    if (std::abs(fuzz::numberIn(header, 0)) % 2 == 0) {
        OAuthService auth(client, browser);
        // A callback that is not for this sign-in leaves it waiting, as the user would: close it then.
        bool done = false;
        std::optional<AuthResult> result;
        QCoro::Task<> task = fuzz::collectInto(auth.signInWithOAuth(QStringLiteral("google")), &result, &done);
        QCoreApplication::processEvents();
        browser->cancel();
        fuzz::runUntil(done);
    } else {
        ShopifyOAuthService shop(client, browser);
        bool done = false;
        std::optional<ShopifyOAuthResult> result;
        QCoro::Task<> task = fuzz::collectInto(
            shop.authenticate(std::nullopt, QStringLiteral("client"), QStringLiteral("demo-shop")), &result, &done);
        QCoreApplication::processEvents();
        browser->cancel();
        fuzz::runUntil(done);
    }
    return 0;
}
