#include "base/log.h"

#include <QDebug>
#include <QHash>

namespace quiverly
{

namespace
{
#ifdef QT_NO_DEBUG
constexpr QtMsgType kDefaultLevel = QtInfoMsg;
#else
constexpr QtMsgType kDefaultLevel = QtDebugMsg;
#endif
} // namespace

Q_LOGGING_CATEGORY(lcApp, "quiverly.app", kDefaultLevel)
Q_LOGGING_CATEGORY(lcAuth, "quiverly.auth", kDefaultLevel)
Q_LOGGING_CATEGORY(lcBackend, "quiverly.backend", kDefaultLevel)
Q_LOGGING_CATEGORY(lcStorage, "quiverly.storage", kDefaultLevel)
Q_LOGGING_CATEGORY(lcClipboard, "quiverly.clipboard", kDefaultLevel)
Q_LOGGING_CATEGORY(lcExtraction, "quiverly.extraction", kDefaultLevel)
Q_LOGGING_CATEGORY(lcProduct, "quiverly.product", kDefaultLevel)
Q_LOGGING_CATEGORY(lcCrm, "quiverly.crm", kDefaultLevel)
Q_LOGGING_CATEGORY(lcTelemetry, "quiverly.telemetry", kDefaultLevel)
Q_LOGGING_CATEGORY(lcInterface, "quiverly.ui", kDefaultLevel)

const QLoggingCategory& logCategoryForTag(QStringView tag)
{
    using Category = const QLoggingCategory& (*)();
    // Tags are the areas' own names; a subsystem claims each of its tags here.
    static const QHash<QString, Category> categories = {
        {QStringLiteral("main"), lcApp},
        {QStringLiteral("Navigator"), lcApp},
        {QStringLiteral("Icons"), lcApp},
        {QStringLiteral("SingleInstance"), lcApp},
        {QStringLiteral("OAuthService"), lcAuth},
        {QStringLiteral("SignIn"), lcAuth},
        {QStringLiteral("Auth"), lcAuth},
        {QStringLiteral("BackendApi"), lcBackend},
        {QStringLiteral("BackendRepository"), lcBackend},
        {QStringLiteral("SecureStorage"), lcStorage},
        {QStringLiteral("Keychain"), lcStorage},
        {QStringLiteral("Drafts"), lcStorage},
        {QStringLiteral("Clipboard"), lcClipboard},
        {QStringLiteral("ClipboardService"), lcClipboard},
        {QStringLiteral("Extraction"), lcExtraction},
        {QStringLiteral("WebView"), lcExtraction},
        {QStringLiteral("AIService"), lcExtraction},
        {QStringLiteral("ClaudeProvider"), lcExtraction},
        {QStringLiteral("OpenAIProvider"), lcExtraction},
        {QStringLiteral("GeminiProvider"), lcExtraction},
        {QStringLiteral("MistralProvider"), lcExtraction},
        {QStringLiteral("OllamaProvider"), lcExtraction},
        {QStringLiteral("ProductViewModel"), lcProduct},
        {QStringLiteral("ImageAutoLoad"), lcProduct},
        {QStringLiteral("Odoo"), lcCrm},
        {QStringLiteral("OdooDirect"), lcCrm},
        {QStringLiteral("Shopify"), lcCrm},
        {QStringLiteral("ShopifyDirect"), lcCrm},
        {QStringLiteral("CRM"), lcCrm},
        {QStringLiteral("ErrorReporting"), lcTelemetry},
        {QStringLiteral("AnalyticsService"), lcTelemetry},
        {QStringLiteral("Localization"), lcInterface},
        {QStringLiteral("Theme"), lcInterface},
        {QStringLiteral("Support"), lcInterface},
        {QStringLiteral("Settings"), lcInterface},
        {QStringLiteral("Update"), lcInterface},
        {QStringLiteral("AutoUpdate"), lcInterface},
        {QStringLiteral("Tutorial"), lcInterface},
    };
    const auto it = categories.constFind(tag.toString());
    return it == categories.constEnd() ? lcApp() : (*it)();
}

void logDebug(QStringView tag, const QString& message)
{
    const QLoggingCategory& category = logCategoryForTag(tag);
    if (category.isDebugEnabled()) {
        QMessageLogger().debug(category).noquote().nospace() << '[' << tag << "] " << message;
    }
}

void logInfo(QStringView tag, const QString& message)
{
    QMessageLogger().info(logCategoryForTag(tag)).noquote().nospace() << '[' << tag << "] " << message;
}

void logWarning(QStringView tag, const QString& message)
{
    QMessageLogger().warning(logCategoryForTag(tag)).noquote().nospace() << '[' << tag << "] " << message;
}

} // namespace quiverly
