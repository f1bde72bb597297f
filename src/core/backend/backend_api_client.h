#pragma once

#include "backend/backend_answers.h"
#include "common/fifo_lock.h"
#include "net/http_request.h"
#include "support/support_ticket.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QStringList>
#include <QUrlQuery>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quiverly
{

class Keychain;
class NetworkClient;
class SecureStorage;

// Values of a registration through an identity provider ("/api/auth/register/oauth").
struct OAuthRegistration {
    QString provider;
    QString providerId;
    QString email;
    QString name;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> avatar;
    QJsonObject consent; // technical, analytics, marketing
    QString oauthVerificationToken;
};

// User details stored with the session; each absent when not stored.
struct StoredUserInfo {
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> role;
    // Id of the user's company, from the last sign-in answer that named one.
    std::optional<QString> company;
};

// The application's only client of the back-office server: the session (access and refresh token,
// in memory and in the keychain), the bearer header on every request, one renewal of a refused
// access token shared by all requests refused at the same time, and one operation per endpoint.
//
// Every operation fails with HttpError for an answer outside 200..299 or no answer, and with
// FormatException when an answer it must read lacks a required key.
class BackendApiClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackendApiClient)

public:
    // The fields of an answer that may come wrapped as {"success": ..., "data": {...}}. Public: the
    // answer readers shared by the client's files use it.
    static QJsonObject _unwrapResponse(const QJsonValue& body);

    // scheme://host:port of the server this client speaks to.
    const QString& origin() const { return m_origin; }

    static constexpr int kRequestTimeoutMs = 30'000;
    // The 30 seconds limit connecting and waiting for the answer, not sending: a request body
    // (a product with its images) gets extra time at this slowest upload rate on top.
    static constexpr qint64 kSlowestUploadBytesPerSecond = 32 * 1024;
    // The whole-request limit for a request with the client's own limit and a body of this size.
    static int timeLimitMs(int limitMs, qsizetype bodyBytes);
    // `limitMs`, shortened to what is left of `deadline`; throws a time-out when nothing is left.
    static int withinDeadline(int limitMs, const QDeadlineTimer& deadline);
    // The renewal has no limit of its own in the protocol; a stalled one must not hold every
    // waiting request forever.
    static constexpr int kRefreshTimeoutMs = 30'000;

    // Production: base URL from AppConfig, the shared network manager, the platform keychain.
    BackendApiClient();
    BackendApiClient(QString baseUrl, std::shared_ptr<QNetworkAccessManager> nam, std::unique_ptr<Keychain> keychain,
        QObject* parent = nullptr);
    ~BackendApiClient() override;

    const QString& baseUrl() const { return m_baseUrl; }
    const std::optional<QString>& accessToken() const { return m_accessToken; }
    const std::optional<QString>& refreshToken() const { return m_refreshToken; }

    // The account epoch: it changes whenever the account this client speaks for changes (a
    // sign-in stores new tokens, an expiry or sign-out clears them), never with a renewal. A call
    // remembers the epoch it started in; once it no longer matches, the call ends as cancelled
    // (HttpError of kind Cancelled) and is never sent, or sent again, with another account's
    // token. Work of other objects done for the account checks it the same way.
    quint64 accountEpoch() const { return m_accountEpoch; }
    // Fails with HttpError of kind Cancelled when `epoch` is no longer the account's.
    void requireEpoch(quint64 epoch) const;

    // Aborts every request under way; their callers resume with HttpError of kind Cancelled.
    void cancelAll();

    // --- session ---------------------------------------------------------------------------
    QCoro::Task<> saveTokens(QString accessToken, QString refreshToken, std::optional<QString> email = std::nullopt,
        std::optional<QString> name = std::nullopt, std::optional<QString> role = std::nullopt);
    QCoro::Task<> loadTokens();
    QCoro::Task<> clearTokens();
    QCoro::Task<> refreshAccessToken(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    QCoro::Task<StoredUserInfo> getStoredUserInfo();
    QCoro::Task<std::optional<QString>> getRememberedEmail();
    QCoro::Task<> clearRememberedCredentials();
    // Ends the server session; the tokens are removed whether or not the server was reached.
    QCoro::Task<> logout();

    // --- sign-in ---------------------------------------------------------------------------
    // Either {requiresTwoFactor: true, tempToken, method} (nothing stored) or the signed-in answer
    // with accessToken, refreshToken, user, company (tokens, user details and remember-me stored).
    QCoro::Task<QJsonObject> login(QString email, QString password, bool rememberMe);
    // `register` in the server's vocabulary (a reserved word in C++). Stores the tokens only.
    QCoro::Task<QJsonObject> registerAccount(QJsonObject consent, QString email, QString name, QString password);
    // `codeVerifier` is the PKCE secret whose S256 challenge the authorization request carried.
    QCoro::Task<QJsonObject> handleOAuthCallback(QString code, QString provider, QString state, QString codeVerifier);
    QCoro::Task<QJsonObject> registerWithOAuth(OAuthRegistration registration);
    QCoro::Task<QJsonObject> verify2FA(QString code, QString tempToken);
    // The whole answer of "/api/auth/me".
    QCoro::Task<QJsonObject> getCurrentUser(
        int timeoutMs = kRequestTimeoutMs, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // The `providers` list; FormatException when an entry lacks its text `id` or `name`.
    QCoro::Task<QList<OAuthProvider>> getOAuthProviders();
    // `consentRequired` and each accepted consent (only the boolean true counts).
    QCoro::Task<ConsentState> getConsent();
    QCoro::Task<> updateConsent(bool analytics, bool marketing);
    QCoro::Task<QJsonObject> exchangeShopifyCode(QString code, QString shop);

    // --- configuration (answers unwrapped) --------------------------------------------------
    QCoro::Task<QJsonObject> getFieldSchema(
        int timeoutMs = kRequestTimeoutMs, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    QCoro::Task<QJsonObject> getAIConfig();
    QCoro::Task<QJsonObject> getCrmConnectionInfo(
        int timeoutMs = kRequestTimeoutMs, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // `data` when the answer has a non-null one, otherwise the whole answer.
    QCoro::Task<QJsonObject> getLatestVersion();

    // --- products --------------------------------------------------------------------------
    // The answer's `product` (undefined when absent). Any 2xx counts as saved.
    QCoro::Task<QJsonValue> createProduct(QJsonObject product);
    // The account's saved products with this reference, barcode or name (each filter only when
    // given; a product matching any of them is listed): the answer's `products`. GET "/api/products"
    // is not part of every back-office: absent when the server answers that it has no such look-up
    // (404, 405 or 501). That is remembered, and from then on the look-up is not sent again: the
    // client speaks to one server, and the application keeps one client for the process's life.
    QCoro::Task<std::optional<QJsonArray>> findProducts(
        std::optional<QString> reference, std::optional<QString> barcode, std::optional<QString> name);
    // False once the server has answered that it has no product look-up.
    bool offersProductLookup() const { return !m_productLookupMissing; }
    // The answers that say a server has no such endpoint (or not for this method).
    static bool isMissingEndpointStatus(int status) { return status == 404 || status == 405 || status == 501; }
    // --- support (answers read into tickets) ------------------------------------------------
    // The answer's `tickets`, newest first as the server lists them; none when absent. Fails with
    // FormatException when an entry is not a ticket that can be read.
    QCoro::Task<QList<SupportTicket>> getTickets(std::optional<QString> status = std::nullopt);
    // Absent when the answer has no `ticket`.
    QCoro::Task<std::optional<SupportTicket>> getTicket(QString id);
    QCoro::Task<> createTicket(QString category, QString message, QString priority, QString subject);
    QCoro::Task<> replyToTicket(QString message, QString id);
    QCoro::Task<> submitFeedback(QString message, int rating);

    // --- usage data and error reports -------------------------------------------------------
    QCoro::Task<> trackAnalytics(QJsonObject environment);
    QCoro::Task<> reportErrors(QJsonArray reports);

Q_SIGNALS:
    // The account epoch changed (sign-in, expiry, sign-out): what was held for the previous
    // account goes, or stays unsent.
    void accountChanged(quint64 epoch);

private:
    void beginAccount();

    struct Call {
        Call(const char* verb, QString address, QUrlQuery parameters = {}, std::optional<QJsonObject> content = {},
            int limitMs = kRequestTimeoutMs, QDeadlineTimer until = QDeadlineTimer(QDeadlineTimer::Forever))
            : method(verb)
            , path(std::move(address))
            , query(parameters)
            , body(std::move(content))
            , timeoutMs(limitMs)
            , deadline(until)
        {
        }
        const char* method; // a literal: the HTTP verb
        QString path;
        QUrlQuery query;
        std::optional<QJsonObject> body;
        int timeoutMs;
        // Bounds the whole call: the first attempt, a token renewal and the repetition together.
        QDeadlineTimer deadline;
        // Member order of the body where the server's documentation gives one; members not named
        // here follow in QJsonObject order.
        QStringList bodyKeyOrder{};
        // The account epoch the call was made in (set when it is sent).
        std::optional<quint64> epoch{};
    };

    // The main path: request step, send, and on failure the failure step (in arrival order).
    QCoro::Task<HttpResponse> send(Call call);
    // Sends once with the current token; used for first attempts and repetitions alike.
    QCoro::Task<HttpResponse> sendOnce(Call call, QNetworkRequest* sentRequest);
    QNetworkRequest buildRequest(const Call& call) const;
    void onRequest(QNetworkRequest& request) const;
    QCoro::Task<HttpResponse> onError(Call call, QNetworkRequest failedRequest, HttpError failure);
    QCoro::Task<QJsonObject> sendForObject(Call call);

    QCoro::Task<> storeSignedIn(QJsonObject answer, std::optional<QString> fallbackEmail);
    QCoro::Task<> writeKey(QStringView key, QString value);
    QCoro::Task<> removeKey(QStringView key);
    QCoro::Task<std::optional<QString>> readKey(QStringView key);
    // True when the stored session was issued by this client's server.
    QCoro::Task<bool> storedSessionIsOurs();

    QString m_baseUrl;
    // Stored sessions record it; a session of another origin is never loaded or sent.
    QString m_origin;
    std::unique_ptr<NetworkClient> m_network;
    std::unique_ptr<SecureStorage> m_storage;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_refreshToken;
    // Counts the changes of the tokens in memory, so that a slow reload does not undo a newer one.
    quint64 m_tokenGeneration = 0;
    quint64 m_accountEpoch = 0;
    FifoLock m_failureQueue;
    // Set when findProducts learnt that the server has no product look-up.
    bool m_productLookupMissing = false;
};

} // namespace quiverly
