// The reading of Odoo's JSON-RPC answers: sign-in, execute_kw results, searches, record creation
// and the credential check, over every status and body.
// Input: "<operation> <status>" on the first line (0 execute, 1 search, 2 create, 3 credential
// check, 4 sign-in), then the answer body.
#include "crm/odoo_direct_service.h"
#include "fuzz_support.h"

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
    auto network = std::make_shared<fuzz::ScriptedNetwork>();
    network->fallback.status = fuzz::numberIn(header, 1);
    network->fallback.body = rest;

    OdooDirectService service(QStringLiteral("https://odoo.fuzz"), QStringLiteral("db"), network);
    service.setCredentials(QStringLiteral("key"), QStringLiteral("2"));
    switch (std::abs(fuzz::numberIn(header, 0)) % 5) {
    case 0:
        (void)fuzz::finish(service.execute(QStringLiteral("product.template"), QStringLiteral("read"), QJsonArray{1}));
        break;
    case 1:
        (void)fuzz::finish(service.search(QStringLiteral("product.attribute"),
            QJsonArray{QJsonArray{QStringLiteral("name"), QStringLiteral("="), QStringLiteral("Colour")}}));
        break;
    case 2:
        (void)fuzz::finish(service.create(
            QStringLiteral("product.template"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Lamp")}}));
        break;
    case 3:
        (void)fuzz::finish(service.validateCredentials());
        break;
    default:
        service.clearCredentials();
        (void)fuzz::finish(service.createApiKey(QStringLiteral("user@fuzz"), QStringLiteral("secret")));
        break;
    }
    return 0;
}
