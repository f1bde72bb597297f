// The back-office answers the application reads: sign-in (user, company, second factor), the
// current user, the field schema, the CRM connection description, the AI configuration, the
// tickets and the latest version, each through the client and then the code that reads it.
// Input: "<operation> <status>" on the first line (0 sign-in, 1 current user, 2 field schema,
// 3 CRM description, 4 AI configuration, 5 ticket list, 6 one ticket, 7 latest version), then
// the answer body.
#include "ai/ai_config.h"
#include "ai/ai_field_definition.h"
#include "auth/auth_models.h"
#include "auth/oauth_service.h"
#include "backend/backend_api_client.h"
#include "credentials/secure_storage_service.h"
#include "crm/crm_connector.h"
#include "fields/field_schema.h"
#include "fuzz_support.h"
#include "storage/memory_keychain.h"
#include "storage/secure_storage.h"
#include "updates/auto_update_service.h"

using namespace quiverly;

namespace
{

void readSchema(const QJsonObject& answer)
{
    const QJsonValue fields = answer.value(u"fieldSchema").toObject().value(u"fields");
    if (fields.isArray()) {
        const FieldSchema schema = FieldSchema::fromBackendFields(fields.toArray());
        (void)AIFieldDefinition::fromBackendFields(schema);
    }
}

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
    auto network = std::make_shared<fuzz::ScriptedNetwork>();
    network->fallback.status = fuzz::numberIn(header, 1);
    network->fallback.body = rest;
    auto client = std::make_shared<BackendApiClient>(
        QStringLiteral("https://backoffice.fuzz"), network, std::make_unique<MemoryKeychain>());

    switch (std::abs(fuzz::numberIn(header, 0)) % 8) {
    case 0: {
        OAuthService auth(client, std::make_shared<fuzz::ScriptedBrowser>());
        (void)fuzz::finish(auth.signInWithEmailPassword(QStringLiteral("a@fuzz"), QStringLiteral("pw"), true));
        break;
    }
    case 1:
        if (const auto answer = fuzz::finish(client->getCurrentUser())) {
            try {
                (void)AuthUser::fromJson(answer->value(u"user").toObject());
                (void)AuthCompany::fromJson(answer->value(u"company").toObject());
            } catch (const std::exception&) {
            }
        }
        break;
    case 2:
        if (const auto answer = fuzz::finish(client->getFieldSchema())) {
            readSchema(*answer);
        }
        break;
    case 3:
        if (const auto answer = fuzz::finish(client->getCrmConnectionInfo())) {
            const QJsonValue info = answer->value(u"connectionInfo");
            if (info.isObject()) {
                auto storage = std::make_shared<SecureStorageService>(
                    std::make_shared<SecureStorage>(std::make_unique<MemoryKeychain>()));
                auto connector = std::make_shared<CrmConnector>(storage, network, client);
                fuzz::run(connector->registerStoredConnection(info.toObject()));
            }
        }
        break;
    case 4:
        if (const auto answer = fuzz::finish(client->getAIConfig())) {
            try {
                (void)AIConfig::fromJson(*answer).enabledProviders();
            } catch (const std::exception&) {
            }
        }
        break;
    case 5:
        // The client reads each ticket of the answer.
        (void)fuzz::finish(client->getTickets());
        break;
    case 6:
        (void)fuzz::finish(client->getTicket(QStringLiteral("t-1")));
        break;
    default: {
        AutoUpdateService updates([] { return std::optional<QString>(QStringLiteral("1.2.3")); });
        updates.initialize();
        (void)fuzz::finish(updates.checkForUpdates([client] { return client->getLatestVersion(); }));
        break;
    }
    }
    return 0;
}
