/*
 * Restores a stored session at start-up, finishes a sign-in and signs out, using the services held
 * in SessionServices. restore loads the tokens, reads the current user, then runs the CRM
 * connection, field schema, AI registration and analytics steps side by side and awaits them all.
 * If any of those steps throws, restore clears the tokens. completeSignIn forgets the previous
 * account, may ask for consent, then loads the same CRM data as start-up, and checks its StopToken
 * between steps. The sign-out helpers log their failures and let the next step run; when a remote
 * logout fails, the local tokens are cleared instead.
 */
#include "session/session_service.h"

#include "backend/backend_api_client.h"
#include "base/app_exception.h"
#include "base/detached.h"
#include "base/log.h"
#include "common/json_fields.h"
#include "credentials/secure_storage_service.h"
#include "crm/crm_connector.h"
#include "net/http_error.h"
#include "product/product_repository.h"
#include "telemetry/analytics_service.h"
#include "telemetry/error_reporting_service.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>

namespace quiverly
{

namespace
{

// Process-wide values read by every start-up and sign-in that runs after the static setters change
// them; a restore already under way keeps the deadline it has built.
int g_requestTimeoutMs = SessionService::kStartupRequestTimeoutMs;
int g_deadlineMs = SessionService::kStartupDeadlineMs;

// Only a JSON true counts: the string "true", the number 1 or a missing key all give false.
bool isExactlyTrue(const QJsonValue& value)
{
    return value.isBool() && value.toBool();
}

// An empty schema becomes nullopt, so a SessionStart with no usable fields reads as having no
// schema at all.
std::optional<FieldSchema> nonEmpty(FieldSchema schema)
{
    return schema.isEmpty() ? std::nullopt : std::optional<FieldSchema>(std::move(schema));
}

// Our own message for a request that ran out of time; every other failure passes unchanged.
[[noreturn]] void rethrowWithTimeoutMessage(const std::exception_ptr& error, const QString& timeoutMessage)
{
    // Rethrowing is how the exception's type gets tested. Only an HttpError of kind Timeout is
    // replaced; other HttpError kinds and every other exception type leave unchanged.
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& httpError) {
        if (httpError.kind() == HttpError::Kind::Timeout) {
            throw AppException(timeoutMessage);
        }
        throw;
    }
}

// The schema of a field-schema answer; empty when the answer has no field list.
FieldSchema schemaOf(const QJsonObject& answer)
{
    // A missing fieldSchema object or fields key gives an undefined value, which is not an array,
    // so the result is an empty schema and not an error.
    const QJsonValue fields = answer.value(u"fieldSchema").toObject().value(u"fields");
    return fields.isArray() ? FieldSchema::fromBackendFields(fields.toArray()) : FieldSchema();
}

// The default values of a field-schema answer, for the debug log.
QString defaultsOf(const QJsonObject& answer)
{
    QStringList defaults;
    for (const QJsonValue& field : answer.value(u"fieldSchema").toObject().value(u"fields").toArray()) {
        const QJsonObject entry = field.toObject();
        const QJsonValue value = entry.value(u"defaultValue");
        if (value.isUndefined() || value.isNull()) {
            continue;
        }
        // A non-string default is written as a one-element compact JSON array and the brackets are
        // cut off. For example, 5 becomes "[5]" and then "5", and true becomes "true".
        const QString text = value.isString()
            ? value.toString()
            : QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        defaults.append(entry.value(u"name").toString() + QStringLiteral(": ") + text);
    }
    return defaults.join(QStringLiteral(", "));
}

// Never throws: the answer's connectionInfo object comes back only when the company has a CRM, the
// server says configured is exactly true, and crmType is a string. Every other outcome is logged
// or silent and gives nullopt.
QCoro::Task<std::optional<QJsonObject>> startupCrmConnection(std::shared_ptr<BackendApiClient> client,
    std::shared_ptr<CrmConnector> connector, bool isCrmConfigured, QDeadlineTimer deadline)
{
    if (!isCrmConfigured) {
        co_return std::nullopt;
    }
    try {
        std::exception_ptr failure;
        QJsonObject answer;
        try {
            answer = co_await client->getCrmConnectionInfo(g_requestTimeoutMs, deadline);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            rethrowWithTimeoutMessage(failure, QStringLiteral("CRM connection info request timed out"));
        }
        // A server that reports no CRM is not a failure: nullopt comes back without a log line.
        if (!isExactlyTrue(answer.value(u"configured"))) {
            co_return std::nullopt;
        }
        const QJsonValue info = answer.value(u"connectionInfo");
        if (!info.isObject() || !info.toObject().value(u"crmType").isString()) {
            throw AppException(QStringLiteral("The CRM connection description is incomplete"));
        }
        // A direct shop or Odoo connection whose stored credentials match the description is
        // registered now, so that the product page saves through it.
        if (connector) {
            // Awaited before returning, so the connection is registered by the time the caller
            // gets the description.
            co_await connector->registerStoredConnection(info.toObject());
        }
        co_return info.toObject();
    } catch (...) {
        qCDebug(lcAuth).noquote() << "CRM connection info not loaded:" << describeException(std::current_exception());
    }
    co_return std::nullopt;
}

// Same request pattern as the CRM step; any failure, including a timeout, is logged and gives an
// empty schema.
QCoro::Task<FieldSchema> startupFieldSchema(
    std::shared_ptr<BackendApiClient> client, bool isCrmConfigured, QDeadlineTimer deadline)
{
    if (!isCrmConfigured) {
        co_return FieldSchema();
    }
    try {
        std::exception_ptr failure;
        QJsonObject answer;
        try {
            answer = co_await client->getFieldSchema(g_requestTimeoutMs, deadline);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            rethrowWithTimeoutMessage(failure, QStringLiteral("Field schema request timed out"));
        }
        qCDebug(lcAuth).noquote() << "Field defaults:" << defaultsOf(answer);
        co_return schemaOf(answer);
    } catch (...) {
        qCDebug(lcAuth).noquote() << "Field schema not loaded:" << describeException(std::current_exception());
    }
    co_return FieldSchema();
}

// The company's field schema after a sign-in: empty unless its CRM is configured; an unreadable
// answer or a failure also gives an empty one.
QCoro::Task<FieldSchema> signInFieldSchema(std::shared_ptr<BackendApiClient> client, AuthResult result)
{
    // Unlike the start-up step, this request passes no timeout or deadline.
    if (!result.company || !result.company->isCrmConfigured) {
        co_return FieldSchema();
    }
    try {
        co_return schemaOf(co_await client->getFieldSchema());
    } catch (...) {
        qCDebug(lcAuth).noquote() << "Field schema not loaded:" << describeException(std::current_exception());
    }
    co_return FieldSchema();
}

// Analytics with the consent as the server holds it; the error reporter follows it when asked.
QCoro::Task<> startAnalytics(std::shared_ptr<AnalyticsService> analytics,
    std::shared_ptr<ErrorReportingService> errorReporting, bool updateErrorReporterConsent)
{
    // With no analytics service, nothing runs, and the error reporter's consent is left as it was.
    if (!analytics) {
        co_return;
    }
    try {
        // The consent is fetched first, so the error reporter, when asked to follow it, gets the
        // server's value before tracking starts; trackSessionStart is started detached and not
        // awaited.
        const bool consent = co_await analytics->fetchConsent();
        if (updateErrorReporterConsent && errorReporting) {
            errorReporting->setAnalyticsConsent(consent);
        }
        startDetached(analytics->trackSessionStart());
    } catch (...) {
        qCDebug(lcTelemetry).noquote() << "Analytics not started:" << describeException(std::current_exception());
    }
}

// An empty function gives nullopt. Nothing is caught here, so whatever the registration throws
// reaches the caller's co_await.
QCoro::Task<std::optional<QString>> registerAI(std::function<QCoro::Task<std::optional<QString>>()> registration)
{
    if (!registration) {
        co_return std::nullopt;
    }
    co_return co_await registration();
}

// Sign-out steps that report failure instead of throwing, so that the next step still runs.
QCoro::Task<bool> endCrmSession(std::shared_ptr<ProductRepository> repository)
{
    // The result tells signOut whether it must clear the local tokens itself.
    try {
        co_await repository->logout();
    } catch (...) {
        qCDebug(lcCrm).noquote() << "CRM sign-out failed:" << describeException(std::current_exception());
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> endBackofficeSession(std::shared_ptr<BackendApiClient> client)
{
    if (!client) {
        co_return false;
    }
    try {
        co_await client->logout();
    } catch (...) {
        qCDebug(lcAuth).noquote() << "Back-office sign-out failed:" << describeException(std::current_exception());
        co_return false;
    }
    co_return true;
}

QCoro::Task<> clearTokensQuietly(std::shared_ptr<BackendApiClient> client)
{
    if (!client) {
        co_return;
    }
    try {
        co_await client->clearTokens();
    } catch (...) {
        qCWarning(lcAuth).noquote() << "Could not remove the session tokens:"
                                    << describeException(std::current_exception());
    }
}

// Direct CRM credentials are used only by the account, company and server that stored them.
void setCredentialOwner(const SessionServices& services, const QJsonValue& companyId, const QJsonValue& userId)
{
    if (!services.secureStorage) {
        return;
    }
    // Both ids pass through valueText. If the backend is missing or either text is empty (for
    // example company id 7 with no user id), the owner is cleared instead of being set to a
    // partial one.
    const QString company = valueText(companyId);
    const QString user = valueText(userId);
    if (!services.backend || company.isEmpty() || user.isEmpty()) {
        services.secureStorage->setOwner(std::nullopt);
        return;
    }
    // The owner combines the backend origin with both ids, so a different server, company or user
    // is a different owner.
    services.secureStorage->setOwner(CredentialOwner{services.backend->origin(), company, user});
}

void forgetAccount(const SessionServices& services)
{
    // The owner is cleared before the callback runs, so it stays cleared even if forgetAccount
    // throws.
    if (services.secureStorage) {
        services.secureStorage->setOwner(std::nullopt);
    }
    try {
        if (services.forgetAccount) {
            services.forgetAccount();
        }
    } catch (...) {
        qCWarning(lcAuth).noquote() << "Could not forget the account's state:"
                                    << describeException(std::current_exception());
    }
}

} // namespace

SessionService::SessionService(SessionServices services)
    : m_services(std::move(services))
{
}

void SessionService::setStartupRequestTimeoutMs(int timeoutMs)
{
    // Not synchronised: meant to be set before any restore or sign-in reads it.
    g_requestTimeoutMs = timeoutMs;
}

void SessionService::setStartupDeadlineMs(int deadlineMs)
{
    g_deadlineMs = deadlineMs;
}

QCoro::Task<std::optional<SessionStart>> SessionService::restore() const
{
    // Everything used after an await is held here.
    const SessionServices services = m_services;
    const std::shared_ptr<BackendApiClient> client = services.backend;
    // A session counts only if loading the tokens gives an access token. A failure while loading
    // returns nullopt without clearing anything.
    bool hasSession = false;
    try {
        co_await client->loadTokens();
        hasSession = client->accessToken().has_value();
    } catch (...) {
        qCDebug(lcAuth).noquote() << "Start-up failed:" << describeException(std::current_exception());
    }
    if (!hasSession) {
        co_return std::nullopt;
    }

    // One deadline, started after the tokens are loaded, bounds the user request and both CRM
    // requests, with each request also limited by g_requestTimeoutMs.
    const QDeadlineTimer deadline(g_deadlineMs);
    std::exception_ptr failure;
    try {
        QJsonObject currentUser;
        std::exception_ptr userFailure;
        try {
            currentUser = co_await client->getCurrentUser(g_requestTimeoutMs, deadline);
        } catch (...) {
            userFailure = std::current_exception();
        }
        if (userFailure) {
            // A failed user request leaves this try and reaches the catch below, so the stored
            // tokens are cleared.
            rethrowWithTimeoutMessage(userFailure, QStringLiteral("User info request timed out"));
        }
        const QJsonValue company = currentUser.value(u"company");
        // A missing company, or an isCrmConfigured that is not exactly true, makes both CRM tasks
        // return at once with empty results.
        const bool isCrmConfigured = company.isObject() && isExactlyTrue(company.toObject().value(u"isCrmConfigured"));
        // The owner is set before the parallel tasks start; missing ids clear it.
        setCredentialOwner(
            services, company.toObject().value(u"id"), currentUser.value(u"user").toObject().value(u"id"));

        // Started together, awaited together.
        QCoro::Task<std::optional<QJsonObject>> crmTask
            = startupCrmConnection(client, services.crmConnector, isCrmConfigured, deadline);
        QCoro::Task<FieldSchema> schemaTask = startupFieldSchema(client, isCrmConfigured, deadline);
        // Never fails; a failure leaves a disabled AI service and extraction falls back to rules.
        QCoro::Task<std::optional<QString>> aiTask = registerAI(services.registerAI);
        // Start-up passes no error reporter and false, so the reporter's consent is not changed
        // here.
        QCoro::Task<> analyticsTask = startAnalytics(services.analytics, nullptr, false);
        SessionStart start;
        start.crmConnectionInfo = co_await std::move(crmTask);
        // The tasks are awaited in a fixed order; the CRM and schema tasks never throw, so their
        // results are always assigned.
        start.fieldSchema = nonEmpty(co_await std::move(schemaTask));
        co_await std::move(aiTask);
        co_await std::move(analyticsTask);

        // The error reporter starts only after all tasks; if it fails to start, that is logged and
        // the restore still succeeds.
        try {
            if (services.errorReporting) {
                services.errorReporting->init();
                services.errorReporting->start();
            }
        } catch (...) {
            qCDebug(lcTelemetry).noquote()
                << "Error reporting did not start:" << describeException(std::current_exception());
        }
        co_return start;
    } catch (...) {
        failure = std::current_exception();
    }
    // Tokens that produced a failure are cleared, so the next start-up finds no session and shows
    // the sign-in.
    qCDebug(lcAuth).noquote() << "Stored session not usable:" << describeException(failure);
    co_await clearTokensQuietly(client);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> SessionService::rememberedEmail() const
{
    const std::shared_ptr<BackendApiClient> client = m_services.backend;
    if (!client) {
        co_return std::nullopt;
    }
    try {
        co_await client->loadTokens();
        co_return co_await client->getRememberedEmail();
    } catch (...) {
        qCDebug(lcAuth).noquote() << "Remembered e-mail not read:" << describeException(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<SessionStart> SessionService::completeSignIn(
    AuthResult result, SignInKind kind, ConsentPrompt prompt, bool registrationAnalytics, StopToken stop) const
{
    const SessionServices services = m_services;
    // The previous account's state is forgotten before the new owner is set from the result; a
    // missing company or user gives an empty JSON value and so clears the owner.
    forgetAccount(services);
    setCredentialOwner(services, result.company ? QJsonValue(result.company->id) : QJsonValue(),
        result.user ? QJsonValue(result.user->id) : QJsonValue());
    // Consent is asked only for a plain sign-in with a prompt, and only when the server says it is
    // required. If the user closes the prompt (nullopt) or a stop arrives, nothing is saved. A
    // failed save returns false, which is ignored here.
    if (kind == SignInKind::signIn && prompt) {
        const ConsentState current = co_await consent();
        if (current.required) {
            const std::optional<ConsentChoice> choice = co_await prompt(current);
            if (choice && !stop.stopRequested()) {
                co_await changeConsent(*choice);
            }
        }
    }
    // After a stop, a default SessionStart comes back and the remaining steps do not run.
    if (stop.stopRequested()) {
        co_return SessionStart();
    }
    // The product page gets the same as after a start-up: the destination never depends on how
    // the user reached it.
    const bool isCrmConfigured = result.company && result.company->isCrmConfigured;
    const QDeadlineTimer deadline(g_deadlineMs);
    QCoro::Task<std::optional<QJsonObject>> crmTask
        = startupCrmConnection(services.backend, services.crmConnector, isCrmConfigured, deadline);
    // The schema uses the company flag from the sign-in result instead of a current-user request.
    QCoro::Task<FieldSchema> schemaTask = signInFieldSchema(services.backend, result);
    SessionStart start;
    start.crmConnectionInfo = co_await std::move(crmTask);
    start.fieldSchema = nonEmpty(co_await std::move(schemaTask));
    if (stop.stopRequested()) {
        co_return SessionStart();
    }
    // At registration, the consent the user just chose is applied to both services directly,
    // without fetching it from the server, and session tracking starts detached.
    if (kind == SignInKind::registration) {
        try {
            if (services.errorReporting) {
                services.errorReporting->setAnalyticsConsent(registrationAnalytics);
            }
            if (services.analytics) {
                services.analytics->setAnalyticsConsent(registrationAnalytics);
                startDetached(services.analytics->trackSessionStart());
            }
        } catch (...) {
            qCDebug(lcTelemetry).noquote() << "Analytics not started:" << describeException(std::current_exception());
        }
    } else {
        // The second factor does not touch the error reporter's consent.
        QCoro::Task<> analyticsTask
            = startAnalytics(services.analytics, services.errorReporting, kind == SignInKind::signIn);
        co_await std::move(analyticsTask);
    }
    // Checked again because the analytics step may have waited on the network.
    if (stop.stopRequested()) {
        co_return SessionStart();
    }
    // Its failure is ignored: extraction then falls back to the rule-based path.
    QCoro::Task<std::optional<QString>> aiTask = registerAI(services.registerAI);
    co_await std::move(aiTask);
    co_return start;
}

QCoro::Task<ConsentState> SessionService::consent() const
{
    const std::shared_ptr<BackendApiClient> client = m_services.backend;
    ConsentState state;
    // Without a client, or when the read fails, a default ConsentState comes back.
    if (!client) {
        co_return state;
    }
    try {
        state = co_await client->getConsent();
    } catch (...) {
        // Unknown consent is asked for again, with nothing ticked.
        qCDebug(lcAuth).noquote() << "Consent not read:" << describeException(std::current_exception());
        state = ConsentState();
    }
    co_return state;
}

QCoro::Task<bool> SessionService::changeConsent(ConsentChoice choice) const
{
    const SessionServices services = m_services;
    if (!services.backend) {
        co_return false;
    }
    try {
        // The local services change only after the server accepts the choice. If the update
        // throws, neither analytics nor the error reporter changes, and false comes back.
        co_await services.backend->updateConsent(choice.analytics, choice.marketing);
        if (services.analytics) {
            services.analytics->setAnalyticsConsent(choice.analytics);
        }
        if (services.errorReporting) {
            services.errorReporting->setAnalyticsConsent(choice.analytics);
        }
    } catch (...) {
        qCDebug(lcAuth).noquote() << "Consent not saved:" << describeException(std::current_exception());
        co_return false;
    }
    co_return true;
}

QCoro::Task<> SessionService::expire() const
{
    // Expiry ends the session locally only: the account is forgotten and the tokens cleared, with
    // no logout request.
    forgetAccount(m_services);
    const std::shared_ptr<BackendApiClient> client = m_services.backend;
    try {
        if (client) {
            co_await client->clearTokens();
        }
    } catch (...) {
        // Signing out locally goes on whatever the keychain says.
    }
}

QCoro::Task<> SessionService::signOut(std::shared_ptr<ProductRepository> repository) const
{
    const SessionServices services = m_services;
    // The account is forgotten before any network call, so credentials lose their owner even if a
    // later step fails.
    forgetAccount(services);
    const std::shared_ptr<BackendApiClient> client = services.backend;
    if (repository) {
        // If the CRM logout fails, the local tokens are cleared so that no session stays behind.
        if (!co_await endCrmSession(repository)) {
            co_await clearTokensQuietly(client);
        }
    }
    // The back-office logout runs without a repository or with a direct one. With any other
    // repository, only that repository's logout runs here.
    if (!repository || repository->isDirect()) {
        // A direct CRM connection does not end the back-office session by itself.
        if (!co_await endBackofficeSession(client)) {
            co_await clearTokensQuietly(client);
        }
    }
    const std::shared_ptr<SecureStorageService> storage = services.secureStorage;
    if (!storage) {
        co_return;
    }
    // Each store is cleared in its own try, so a failure to remove the CRM credentials does not
    // keep the shop credentials.
    try {
        co_await storage->clearCrmCredentials();
    } catch (...) {
        qCWarning(lcStorage).noquote() << "Could not remove the CRM credentials:"
                                       << describeException(std::current_exception());
    }
    try {
        co_await storage->clearShopifyCredentials();
    } catch (...) {
        qCWarning(lcStorage).noquote() << "Could not remove the shop credentials:"
                                       << describeException(std::current_exception());
    }
}

} // namespace quiverly
