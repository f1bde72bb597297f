#pragma once

#include "auth/auth_models.h"
#include "backend/backend_answers.h"
#include "base/task_scope.h"
#include "fields/field_schema.h"

#include <QCoroTask>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <optional>

namespace quiverly
{

class AnalyticsService;
class BackendApiClient;
class CrmConnector;
class ErrorReportingService;
class ProductRepository;
class SecureStorageService;

// What the user chose in the consent dialog.
struct ConsentChoice {
    bool analytics = false;
    bool marketing = false;
};

// Where a signed-in user lands: the company's field schema (absent when empty or not loaded) and
// the description of its CRM connection (absent when not configured or not loaded).
struct SessionStart {
    std::optional<FieldSchema> fieldSchema;
    std::optional<QJsonObject> crmConnectionInfo;
};

// How the user got past the sign-in screen, which decides the steps that follow.
enum class SignInKind {
    // Password or provider sign-in of an existing account: consent is asked for when required.
    signIn,
    // A new account: its consent was sent with the registration.
    registration,
    // The second factor: consent was settled before it was asked for.
    secondFactor,
};

// What the session works with, handed to it by the composition root.
struct SessionServices {
    std::shared_ptr<BackendApiClient> backend;
    std::shared_ptr<AnalyticsService> analytics;
    std::shared_ptr<ErrorReportingService> errorReporting; // may be null
    // Registers a direct CRM connection from stored credentials (null: none).
    std::shared_ptr<CrmConnector> crmConnector;
    // Holds the direct CRM credentials, forgotten at sign-out (null: none).
    std::shared_ptr<SecureStorageService> secureStorage;
    // Loads the company's AI configuration and registers the analysis service; completes with a
    // message on failure, never throws (null: no AI).
    std::function<QCoro::Task<std::optional<QString>>()> registerAI;
    // Forgets what the application holds for the signed-in account and company: the direct CRM
    // connections, the AI service with its providers and keys, the AI field list (null: nothing).
    std::function<void()> forgetAccount;
};

// The user's session with the back-office: restoring it at start-up, the steps after a sign-in,
// the user's consent, and signing out. Screens call it and show what it returns; none of them
// repeats its steps.
class SessionService final
{
public:
    static constexpr int kStartupRequestTimeoutMs = 10'000;
    // Bounds the whole start-up from the user request on, a token renewal included: the user
    // request and the loads after it, one request time each.
    static constexpr int kStartupDeadlineMs = 2 * kStartupRequestTimeoutMs;

    // Asks the user for their consent, starting from `current`; nullopt when they did not choose.
    using ConsentPrompt = std::function<QCoro::Task<std::optional<ConsentChoice>>(ConsentState current)>;

    explicit SessionService(SessionServices services);
    Q_DISABLE_COPY_MOVE(SessionService)

    const SessionServices& services() const { return m_services; }

    // Start-up: with stored tokens that the server still accepts, loads what the product page needs
    // (CRM description and field schema, AI and analytics started alongside) and starts error
    // reporting. Nullopt when there is no usable session; a refused session is forgotten.
    QCoro::Task<std::optional<SessionStart>> restore() const;

    // The e-mail address of the last sign-in on this desktop account, for the sign-in form.
    QCoro::Task<std::optional<QString>> rememberedEmail() const;

    // The steps after a successful sign-in of `kind`: what an earlier account left is forgotten,
    // then consent (asked through `prompt` when required), the field schema and the CRM
    // description (as at start-up, its direct connection registered from matching credentials),
    // analytics, the AI service. `registrationAnalytics` is the
    // analytics choice a registration sent. Never throws: a failed step leaves its part empty.
    // Once `stop` says stop (the screen that asked was left), no further step starts and an empty
    // start is returned.
    QCoro::Task<SessionStart> completeSignIn(AuthResult result, SignInKind kind, ConsentPrompt prompt = {},
        bool registrationAnalytics = false, StopToken stop = {}) const;

    // The consent as the server holds it.
    QCoro::Task<ConsentState> consent() const;
    // Sends the user's choice and applies it to analytics and error reports. False when the server
    // did not take it (the choice then stays as the server had it).
    QCoro::Task<bool> changeConsent(ConsentChoice choice) const;

    // The server ended the session: its tokens, and what the account held, are forgotten here too.
    QCoro::Task<> expire() const;

    // Signs out of the CRM through `repository` and of the back-office, forgets the direct CRM
    // credentials and what the account held. Each step runs whatever the previous one gave; never
    // throws.
    QCoro::Task<> signOut(std::shared_ptr<ProductRepository> repository) const;

    // Time limits of start-up (tests shorten them).
    static void setStartupRequestTimeoutMs(int timeoutMs);
    static void setStartupDeadlineMs(int deadlineMs);

private:
    SessionServices m_services;
};

} // namespace quiverly
