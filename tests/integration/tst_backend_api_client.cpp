/*
 * Integration tests that drive BackendApiClient against the in-process sandbox back-office,
 * covering sign-in, the second factor, registration, remembered e-mail, each catalogue call, query
 * encoding, redirects, response unwrapping, token renewal, malformed answers, time limits and
 * logging. Each test builds a fresh BackofficeFixture, usually signs in, injects faults or
 * expiries into the back-office, and then runs client coroutines to completion with test::runTask.
 * It checks the client's in-memory tokens and the fixture's keychain store side by side, because
 * the client writes the session to that store. Small helpers in the anonymous namespace supply a
 * keychain that answers late, a fault that only delays, a catcher for HttpError, and a way to keep
 * two calls in flight at once.
 */
#include "backoffice_fixture.h"
#include "common/json_fields.h"
#include "net/http_error.h"
#include "shopify_routes.h"
#include "storage/secure_storage_keys.h"

#include <QCoroTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUrlQuery>

using namespace quiverly;
using namespace Qt::StringLiterals;
using test::BackofficeFixture;
using Fault = sandbox::Backoffice::Fault;

namespace
{

// A keychain whose reads answer late with what was stored when they were asked (a keyring that
// is being unlocked).
class SlowReadingKeychain final : public Keychain
{
public:
    // The value is captured before the 300 ms sleep, so a write made while this read waits does
    // not change its result. A reload started before a sign-in therefore returns the state from
    // before that sign-in.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // An absent key gives nullopt rather than an empty string, so "never stored" stays
        // distinct from "stored empty".
        const std::optional<QString> value
            = m_store.contains(key) ? std::optional<QString>(m_store.value(key)) : std::nullopt;
        co_await QCoro::sleepFor(std::chrono::milliseconds(300));
        co_return value;
    }
    // Writes and removals finish without suspending, so a sign-in's stores land while earlier
    // reads are still sleeping.
    QCoro::Task<> write(QString key, QString value) override
    {
        m_store.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        m_store.remove(key);
        co_return;
    }

private:
    QHash<QString, QString> m_store;
};

// The QCoro task runs until its first suspension, which is the slow keychain read. The login then
// completes and stores its tokens before the reload resumes. Awaiting the reload last makes it
// finish after the sign-in, which is the order the test needs to check.
QCoro::Task<> loadThenSignIn(BackendApiClient* client)
{
    auto loading = client->loadTokens(); // suspends in the slow reads
    co_await client->login(BackofficeFixture::email(0), BackofficeFixture::password(0), false);
    co_await loading;
}

// Only delayMs is set; every other Fault field keeps its default, so the answer itself is
// unchanged and only arrives late.
Fault delay(int ms)
{
    Fault fault;
    fault.delayMs = ms;
    return fault;
}

// Returns the HttpError the task throws so callers can inspect its status, kind or body. Any other
// exception propagates, and a call that succeeds raises runtime_error, so either case fails the
// test.
template <class T>
HttpError httpFailure(QCoro::Task<T> task)
{
    try {
        test::runTask(std::move(task));
    } catch (const HttpError& error) {
        return error;
    }
    throw std::runtime_error("the call did not fail with an HttpError");
}

// Two calls started together, completed in whatever order.
template <class A, class B>
QCoro::Task<std::pair<A, B>> both(QCoro::Task<A> a, QCoro::Task<B> b)
{
    // Both tasks were created, and so started, before this coroutine awaits either one, so both
    // requests are already in flight. Awaiting them in order still lets the second finish first. A
    // and B must be default-constructible.
    std::pair<A, B> results;
    results.first = co_await std::move(a);
    results.second = co_await std::move(b);
    co_return results;
}

} // namespace

class TestBackendApiClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function, so any logged warning fails that test.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void signInStoresSessionAndRememberMe()
    {
        BackofficeFixture f;
        // User 0 signs in with remember-me on, so the address and the flag are written to the
        // keychain along with the session.
        const QJsonObject answer = f.signIn(0, true);
        QCOMPARE(answer.value(u"user").toObject().value(u"email").toString(), BackofficeFixture::email(0));
        QVERIFY(f.client->accessToken());
        QCOMPARE(f.stored(keys::kAccessToken), f.client->accessToken());
        QCOMPARE(f.stored(keys::kRefreshToken), f.client->refreshToken());
        QCOMPARE(f.stored(keys::kUserEmail), BackofficeFixture::email(0));
        QCOMPARE(f.stored(keys::kUserRole), QStringLiteral("admin"));
        QCOMPARE(f.stored(keys::kUserName), QStringLiteral("Ada Admin"));
        QCOMPARE(test::runTask(f.client->getRememberedEmail()), BackofficeFixture::email(0));

        // A later sign-in without remember-me forgets the address; a restart restores the session.
        f.signIn(0, false);
        QCOMPARE(test::runTask(f.client->getRememberedEmail()), std::nullopt);
        QVERIFY(!f.stored(keys::kRememberEmail));
        // The new client starts with no tokens in memory; they come from the shared store only
        // after loadTokens.
        auto restarted = f.makeClient();
        test::runTask(restarted->loadTokens());
        QCOMPARE(restarted->accessToken(), f.client->accessToken());
        const auto info = test::runTask(restarted->getStoredUserInfo());
        QCOMPARE(info.email, BackofficeFixture::email(0));
        // The company the session works for is kept with it (the drafts are filed under it).
        QCOMPARE(info.company, answer.value(u"company").toObject().value(u"id").toVariant().toString());
        QVERIFY(info.company && !info.company->isEmpty());
        // Logging out removes the company key together with the rest of the session.
        test::runTask(restarted->logout());
        QVERIFY(!f.stored(keys::kUserCompany));
    }

    // The remembered e-mail outlives the session, and stays with the server it was used on.
    void rememberedEmailStaysWithItsServer()
    {
        BackofficeFixture f;
        f.signIn(0, true);
        test::runTask(f.client->logout());
        QCOMPARE(test::runTask(f.client->getRememberedEmail()), BackofficeFixture::email(0));
        // The keychain store is the same but the base URL differs, so the remembered address is
        // not offered to another server.
        auto elsewhere = std::make_shared<BackendApiClient>(
            u"http://127.0.0.1:9"_s, f.nam, std::make_unique<MemoryKeychain>(f.keychainStore));
        QCOMPARE(test::runTask(elsewhere->getRememberedEmail()), std::nullopt);
    }

    void rememberedEmailNeedsExactlyTrue_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("remembered");
        // Only the exact text "true" enables the remembered address; other spellings of truth
        // count as off.
        QTest::newRow("true") << "true" << true;
        QTest::newRow("capitals") << "TRUE" << false;
        QTest::newRow("digit") << "1" << false;
    }

    void rememberedEmailNeedsExactlyTrue()
    {
        QFETCH(QString, flag);
        QFETCH(bool, remembered);
        BackofficeFixture f;
        // Values are written straight into the store, bypassing the client, so only the flag
        // decides the outcome.
        f.keychainStore->insert(keys::kRememberEmail.toString(), QStringLiteral("me@example.com"));
        f.keychainStore->insert(keys::kRememberMeEnabled.toString(), flag);
        QCOMPARE(test::runTask(f.client->getRememberedEmail()).has_value(), remembered);
    }

    void secondFactorStoresNothingUntilVerified()
    {
        BackofficeFixture f;
        // User 2 has a second factor, so the sign-in answer carries a temporary token instead of a
        // session.
        const QJsonObject answer = f.signIn(2);
        QVERIFY(answer.value(u"requiresTwoFactor").toBool());
        QCOMPARE(answer.value(u"method").toString(), QStringLiteral("email"));
        QVERIFY(!f.client->accessToken());
        // Nothing is written to the store until the code is verified.
        QVERIFY(f.keychainStore->isEmpty());

        const QString temp = answer.value(u"tempToken").toString();
        // A malformed code is refused with 400 and stores nothing.
        QCOMPARE(httpFailure(f.client->verify2FA(QStringLiteral("000000x"), temp)).status(), 400);
        // The sandbox keeps the code it last sent, so the test can complete verification with the
        // real code.
        const QJsonObject verified = test::runTask(f.client->verify2FA(f.backoffice->lastTwoFactorCode(), temp));
        QCOMPARE(verified.value(u"user").toObject().value(u"email").toString(), BackofficeFixture::email(2));
        QCOMPARE(f.stored(keys::kUserEmail), BackofficeFixture::email(2));
        QVERIFY(f.client->accessToken());
    }

    void registrationKeepsEarlierUserDetails()
    {
        BackofficeFixture f;
        f.signIn(0);
        // The old access token is copied so the test can show that registration replaced it.
        const QString oldAccess = *f.client->accessToken();
        const QJsonObject consent{{QStringLiteral("technical"), true}, {QStringLiteral("analytics"), true},
            {QStringLiteral("marketing"), false}};
        const QJsonObject answer = test::runTask(f.client->registerAccount(consent,
            QStringLiteral("new.user@example.com"), QStringLiteral("New User"), QStringLiteral("A-long-pass-2024")));
        QCOMPARE(answer.value(u"company").toObject().value(u"isCrmConfigured").toBool(), false);
        // The new account's tokens replace the old ones, while the stored e-mail stays that of
        // user 0.
        QVERIFY(*f.client->accessToken() != oldAccess);
        QCOMPARE(f.stored(keys::kAccessToken), f.client->accessToken());
        QCOMPARE(f.stored(keys::kUserEmail), BackofficeFixture::email(0));
        // The new account is real: it signs in, and its consent was recorded.
        const ConsentState recorded = test::runTask(f.client->getConsent());
        // Consent was sent with registration, so nothing is required and analytics reads back as
        // granted.
        QVERIFY(!recorded.required);
        QVERIFY(recorded.analytics);

        // Only the letter case differs from the earlier address, and the answer is still 409, so
        // addresses are matched without regard to case.
        const HttpError duplicate = httpFailure(f.client->registerAccount(consent,
            QStringLiteral("NEW.user@example.com"), QStringLiteral("Again"), QStringLiteral("A-long-pass-2024")));
        QCOMPARE(duplicate.status(), 409);
        QCOMPARE(duplicate.body().toObject().value(u"message").toString(),
            QStringLiteral("This email is already registered."));
    }

    void everyCatalogueOperation()
    {
        BackofficeFixture f;
        f.signIn(0);
        BackendApiClient& c = *f.client;

        const QJsonObject me = test::runTask(c.getCurrentUser());
        QCOMPARE(me.value(u"user").toObject().value(u"role").toString(), QStringLiteral("admin"));
        QCOMPARE(me.value(u"company").toObject().value(u"isCrmConfigured"), QJsonValue(true));

        const QList<OAuthProvider> providers = test::runTask(c.getOAuthProviders());
        QCOMPARE(providers.size(), 2);
        QCOMPARE(providers.at(0), (OAuthProvider{QStringLiteral("google"), QStringLiteral("Google")}));

        // The read-back shows marketing granted and analytics refused, which fixes the argument
        // order as analytics then marketing.
        test::runTask(c.updateConsent(false, true));
        const ConsentState consent = test::runTask(c.getConsent());
        QVERIFY(consent.marketing);
        QVERIFY(!consent.analytics);

        // The Shopify emulator issues a code that the back-office accepts and exchanges for a shop
        // access token.
        const QString code = sandbox::ShopifyEmulator::of(f.server)->issueCode();
        const QJsonObject shop
            = test::runTask(c.exchangeShopifyCode(code, QStringLiteral("quiverly-demo.myshopify.com")));
        QCOMPARE(shop.value(u"shopDomain").toString(), QStringLiteral("quiverly-demo.myshopify.com"));
        QVERIFY(shop.value(u"accessToken").toString().startsWith(QStringLiteral("shpat_")));

        const QJsonObject schema = test::runTask(c.getFieldSchema());
        const QJsonArray fields = schema.value(u"fieldSchema").toObject().value(u"fields").toArray();
        QVERIFY(fields.size() >= 10);
        QCOMPARE(fields.at(0).toObject().value(u"name").toString(), QStringLiteral("name"));

        const QJsonObject ai = test::runTask(c.getAIConfig());
        QCOMPARE(ai.value(u"enabled"), QJsonValue(true));
        QCOMPARE(ai.value(u"providers").toArray().size(), 5);

        const QJsonObject crm = test::runTask(c.getCrmConnectionInfo());
        QCOMPARE(crm.value(u"configured"), QJsonValue(true));
        QCOMPARE(crm.value(u"connectionInfo").toObject().value(u"dbName").toString(), QStringLiteral("quiverly_demo"));

        const QJsonObject version = test::runTask(c.getLatestVersion());
        QVERIFY(!version.value(u"version").toString().isEmpty());
        QVERIFY(version.value(u"downloadUrl").toString().startsWith(f.server.baseUrl()));

        const QJsonValue product = test::runTask(c.createProduct(
            QJsonObject{{QStringLiteral("name"), QStringLiteral("Trail Shoe")}, {QStringLiteral("list_price"), 89.9}}));
        QCOMPARE(product.toObject().value(u"name").toString(), QStringLiteral("Trail Shoe"));
        QCOMPARE(f.backoffice->storedProducts().size(), 1);

        // The demo administrator starts with seeded tickets; the newest comes first.
        const qsizetype seeded = test::runTask(c.getTickets()).size();
        const qsizetype resolved = test::runTask(c.getTickets(QStringLiteral("resolved"))).size();
        test::runTask(c.createTicket(QStringLiteral("technical"), QStringLiteral("The images do not load at all."),
            QStringLiteral("medium"), QStringLiteral("Images missing")));
        const QList<SupportTicket> tickets = test::runTask(c.getTickets());
        QCOMPARE(tickets.size(), seeded + 1);
        QCOMPARE(tickets.at(0).subject, QStringLiteral("Images missing"));
        QCOMPARE(tickets.at(0).category, TicketCategory::technical);
        // The new ticket is not resolved, so the "resolved" filter returns the same count as
        // before.
        QCOMPARE(test::runTask(c.getTickets(QStringLiteral("resolved"))).size(), resolved);
        const QString id = tickets.at(0).id;
        test::runTask(c.replyToTicket(QStringLiteral("Any news?"), id));
        const auto ticket = test::runTask(c.getTicket(id));
        QVERIFY(ticket);
        // The ticket's own text is the first message and the reply is the second.
        QCOMPARE(ticket->messages.size(), 2);
        QCOMPARE(ticket->messages.at(1).content, QStringLiteral("Any news?"));
        // An id containing path segments gets 404, so it does not reach the /api/auth/me route.
        QCOMPARE(httpFailure(c.getTicket(QStringLiteral("../../auth/me"))).status(), 404);

        // An empty message is left out of the stored feedback rather than sent as an empty field.
        test::runTask(c.submitFeedback(QString(), 5));
        QVERIFY(!f.backoffice->storedFeedback().at(0).toObject().contains(u"message"));
        test::runTask(c.trackAnalytics(QJsonObject{{QStringLiteral("platform"), QStringLiteral("linux")}}));
        // The client adds source "desktop" to each analytics event it sends.
        QCOMPARE(f.backoffice->storedAnalyticsEvents().at(0).toObject().value(u"source").toString(),
            QStringLiteral("desktop"));
        test::runTask(c.reportErrors(QJsonArray{QJsonObject{{QStringLiteral("message"), QStringLiteral("boom")}}}));
        QCOMPARE(f.backoffice->storedErrorReports().size(), 1);

        test::runTask(c.logout());
        QVERIFY(!c.accessToken());
        QVERIFY(!f.stored(keys::kAccessToken));
        QVERIFY(!f.stored(keys::kUserEmail));
    }

    // Query values travel as data: a "+" is not a blank and a "%" is not an escape.
    void queryValuesAreEncoded()
    {
        BackofficeFixture f;
        BackendApiClient& c = *f.client;
        // Each character here has a meaning in a query: a plus, a slash, an equals sign, an
        // ampersand, a percent sign, a space and an accented letter.
        const QString code = QStringLiteral("ab+cd/e=f&g%h é");
        // The callback must fail because the sandbox never issued this code; only the request the
        // client sent is examined.
        QVERIFY(!test::thrownText([&] {
            test::runTask(c.handleOAuthCallback(code, u"google"_s, u"st+1"_s, u"verifier"_s));
        }).isEmpty()); // not a code the sandbox issued
        // The raw query string exactly as the back-office received it, before any decoding.
        const QString raw = f.backoffice->lastQuery(u"/api/auth/oauth/google/callback"_s);
        // A literal '+' would be read as a space, so pluses and spaces must both arrive
        // percent-encoded.
        QVERIFY2(!raw.contains(u'+'), qPrintable(raw));
        const QUrlQuery received(raw);
        // Fully decoding the received query must give back the exact code and state that were
        // sent.
        QCOMPARE(received.queryItemValue(u"code"_s, QUrl::FullyDecoded), code);
        QCOMPARE(received.queryItemValue(u"state"_s, QUrl::FullyDecoded), u"st+1"_s);
    }

    // A redirect to another host is an answer outside 200..299, not a way to send the session
    // elsewhere.
    void redirectsElsewhereAreNotFollowed()
    {
        BackofficeFixture f;
        BackendApiClient& c = *f.client;
        f.signIn();
        // A server on another port counts incoming connections, so any followed redirect would
        // show up here.
        QTcpServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress::LocalHost));
        int connections = 0;
        connect(&elsewhere, &QTcpServer::newConnection, &elsewhere, [&] {
            ++connections;
            elsewhere.nextPendingConnection()->close();
        });
        sandbox::Backoffice::Fault redirect;
        redirect.status = 302;
        // The redirect points at the same path on the counting server.
        redirect.location = QStringLiteral("http://127.0.0.1:%1/api/auth/me").arg(elsewhere.serverPort()).toLatin1();
        f.backoffice->injectFault(u"/api/auth/me"_s, 1, redirect);
        const QString error = test::thrownText([&] { test::runTask(c.getCurrentUser()); });
        // The error text carries the 302 status, so the redirect surfaced as a failed answer.
        QVERIFY2(error.contains(u"302"_s), qPrintable(error));
        QCOMPARE(connections, 0);
    }

    void unwrapResponse_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        // A JSON list cannot be unwrapped and yields an empty object.
        QTest::newRow("list") << QByteArray("[1,2]") << QByteArray("{}");
        // These rows show that unwrapping depends on the presence of "success", not its value.
        // Without "success", "data" stays nested; with "success":false, the "data" object is
        // returned.
        QTest::newRow("data without success")
            << QByteArray("{\"data\":{\"a\":1}}") << QByteArray("{\"data\":{\"a\":1}}");
        QTest::newRow("success false") << QByteArray("{\"success\":false,\"data\":{\"a\":1}}")
                                       << QByteArray("{\"a\":1}");
        QTest::newRow("plain") << QByteArray("{\"a\":1}") << QByteArray("{\"a\":1}");
    }

    void unwrapResponse()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        const QJsonDocument document = QJsonDocument::fromJson(body);
        // An array body is passed as an array so _unwrapResponse sees a list, not an empty object.
        const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        QCOMPARE(BackendApiClient::_unwrapResponse(value), QJsonDocument::fromJson(expected).object());
    }

    void fieldSchemaAsPlainListIsEmpty()
    {
        BackofficeFixture f;
        f.signIn(0);
        f.backoffice->injectFault(
            QStringLiteral("/api/config/fields"), 1, test::faultAnswer(200, "[{\"name\":\"x\"}]"));
        QVERIFY(test::runTask(f.client->getFieldSchema()).isEmpty());
        f.backoffice->injectFault(QStringLiteral("/api/config/app-version"), 1,
            test::faultAnswer(200, "{\"data\":null,\"version\":\"9.9.9\"}"));
        QCOMPARE(test::runTask(f.client->getLatestVersion()).value(u"version").toString(), QStringLiteral("9.9.9"));
    }

    void concurrentRefusalsRenewOnce()
    {
        BackofficeFixture f;
        f.signIn(0);
        const QString oldRefresh = *f.client->refreshToken();
        // Every current access token will be refused; counts are reset so only the two calls below
        // are measured.
        f.backoffice->expireAccessTokens();
        f.backoffice->resetRequestCounts();

        // Both calls are refused together, yet only one renewal runs and both calls repeat with
        // the new token.
        const auto results = test::runTask(both(f.client->getCurrentUser(), f.client->getConsent()));
        QCOMPARE(results.first.value(u"user").toObject().value(u"email").toString(), BackofficeFixture::email(0));
        QVERIFY(!results.second.required);
        // One renewal; /api/auth/me is hit twice, once refused and once repeated.
        QCOMPARE(f.backoffice->requestCount(QStringLiteral("/api/auth/token/refresh")), 1);
        QCOMPARE(f.backoffice->requestCount(QStringLiteral("/api/auth/me")), 2);
        // The server rotated the refresh token, and the new pair replaced the old one in memory
        // and in the store.
        QVERIFY(*f.client->refreshToken() != oldRefresh);
        QCOMPARE(f.stored(keys::kAccessToken), f.client->accessToken());
        QCOMPARE(f.stored(keys::kRefreshToken), f.client->refreshToken());
    }

    void renewalWithoutRefreshTokenKeepsTheOldOne()
    {
        BackofficeFixture f;
        f.signIn(0);
        // Renewal answers now omit a refresh token.
        f.backoffice->setRotateRefreshTokens(false);
        const QString refresh = *f.client->refreshToken();
        const QString access = *f.client->accessToken();
        f.backoffice->expireAccessTokens();
        test::runTask(f.client->getCurrentUser());
        QVERIFY(*f.client->accessToken() != access);
        // The client keeps the refresh token it had when the renewal answer omits one.
        QCOMPARE(f.client->refreshToken(), refresh);
        QCOMPARE(f.stored(keys::kRefreshToken), refresh);
    }

    void renewalWithoutBearerHeader()
    {
        BackofficeFixture f;
        f.signIn(0);
        // Only the access token is removed, so a new client loads a refresh token and no bearer
        // token.
        f.keychainStore->remove(keys::kAccessToken.toString());
        auto client = f.makeClient();
        test::runTask(client->loadTokens());
        QVERIFY(!client->accessToken());
        // Sent without a bearer header, the call is refused, renewed with the refresh token and
        // repeated.
        const QJsonObject me = test::runTask(client->getCurrentUser());
        QCOMPARE(me.value(u"user").toObject().value(u"email").toString(), BackofficeFixture::email(0));
        QVERIFY(client->accessToken());
    }

    void refusalWithoutRefreshTokenIsPassedOn()
    {
        BackofficeFixture f;
        // The session origin matches this server, so loadTokens accepts the stale token; no
        // refresh token is stored.
        f.keychainStore->insert(keys::kSessionOrigin.toString(), f.server.baseUrl());
        f.keychainStore->insert(keys::kAccessToken.toString(), QStringLiteral("stale"));
        f.keychainStore->insert(keys::kUserEmail.toString(), QStringLiteral("someone@example.com"));
        test::runTask(f.client->loadTokens());
        // With nothing to renew with, the 401 is passed on and neither the token nor the stored
        // user is cleared.
        QCOMPARE(httpFailure(f.client->getCurrentUser()).status(), 401);
        QCOMPARE(f.client->accessToken(), QStringLiteral("stale"));
        QCOMPARE(f.stored(keys::kUserEmail), QStringLiteral("someone@example.com"));
        // No renewal is even attempted.
        QCOMPARE(f.backoffice->requestCount(QStringLiteral("/api/auth/token/refresh")), 0);
    }

    void failedRenewalClearsTokens_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // The renewal is refused, lacks an access token or is not JSON; in the last row the
        // repeated call fails.
        QTest::newRow("renewal refused") << "/api/auth/token/refresh" << 401 << QByteArray("{\"message\":\"no\"}");
        QTest::newRow("renewal without accessToken") << "/api/auth/token/refresh" << 200 << QByteArray("{\"x\":1}");
        QTest::newRow("renewal answer is HTML") << "/api/auth/token/refresh" << 200 << QByteArray("<html></html>");
        QTest::newRow("repetition fails") << "/api/auth/me" << 500 << QByteArray("{\"message\":\"down\"}");
    }

    void failedRenewalClearsTokens()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        BackofficeFixture f;
        f.signIn(0);
        f.backoffice->expireAccessTokens();
        // A distinct first refusal lets the test show that the error passed on is this one, not
        // the renewal's or the repetition's.
        f.backoffice->injectFault(
            QStringLiteral("/api/auth/me"), 1, test::faultAnswer(401, "{\"message\":\"First refusal.\"}"));
        f.backoffice->injectFault(path, 1, test::faultAnswer(status, body));
        const HttpError failure = httpFailure(f.client->getCurrentUser());
        // Whatever failed later, the caller sees the original 401, and the whole session is
        // cleared from memory and from the store.
        QCOMPARE(failure.status(), 401);
        QCOMPARE(failure.body().toObject().value(u"message").toString(), QStringLiteral("First refusal."));
        QVERIFY(!f.client->accessToken());
        QVERIFY(!f.client->refreshToken());
        QVERIFY(!f.stored(keys::kAccessToken));
        QVERIFY(!f.stored(keys::kUserEmail));
    }

    void badAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("textStart");
        // A 200 whose body is not a usable token object is a FormatException; a non-2xx status is
        // an HttpError even when the body is HTML.
        QTest::newRow("html") << 200 << QByteArray("<html><body>Welcome</body></html>") << QByteArray("text/html")
                              << "FormatException";
        QTest::newRow("truncated") << 200 << QByteArray("{\"accessToken\":\"a\",\"refr")
                                   << QByteArray("application/json") << "FormatException";
        QTest::newRow("list") << 200 << QByteArray("[]") << QByteArray("application/json") << "FormatException";
        QTest::newRow("empty 200") << 200 << QByteArray() << QByteArray("application/json") << "FormatException";
        // Both tokens must be present and must be strings.
        QTest::newRow("missing refreshToken")
            << 200 << QByteArray("{\"accessToken\":\"a\"}") << QByteArray("application/json") << "FormatException";
        QTest::newRow("number token") << 200 << QByteArray("{\"accessToken\":5,\"refreshToken\":\"r\"}")
                                      << QByteArray("application/json") << "FormatException";
        QTest::newRow("html 502") << 502 << QByteArray("<html>Bad gateway</html>") << QByteArray("text/html")
                                  << "HttpError";
    }

    void badAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, textStart);
        BackofficeFixture f;
        f.backoffice->injectFault(QStringLiteral("/api/auth/login"), 1, test::faultAnswer(status, body, contentType));
        const QString text = test::thrownText([&] { f.signIn(0); });
        QVERIFY2(text.startsWith(textStart), qPrintable(text));
        QVERIFY(!f.client->accessToken());
        // A bad sign-in answer leaves nothing in memory or in the store.
        QVERIFY(f.keychainStore->isEmpty());
    }

    // Reloading the stored session while a sign-in completes (a slow keychain) keeps the new one.
    void slowReloadDoesNotUndoASignIn()
    {
        BackofficeFixture f;
        // Built directly over the slow keychain instead of the fixture's shared store.
        BackendApiClient client(f.server.baseUrl(), f.nam, std::make_unique<SlowReadingKeychain>());
        test::runTask(loadThenSignIn(&client));
        QVERIFY(client.accessToken());
        // The kept token still works against the server.
        QVERIFY(!test::runTask(client.getCurrentUser()).isEmpty());
    }

    void timeLimitAndRefusedConnection()
    {
        BackofficeFixture f;
        f.signIn(0);
        // The answer is held for 5000 ms while the call allows only 200 ms.
        f.backoffice->injectFault(QStringLiteral("/api/auth/me"), 1, delay(5000));
        const HttpError timeout = httpFailure(f.client->getCurrentUser(200));
        QCOMPARE(timeout.kind(), HttpError::Kind::Timeout);
        QVERIFY(!timeout.hasResponse());
        // A time-out carries no response and leaves the session untouched.
        QVERIFY(f.client->accessToken()); // a time-out is not a refusal

        quint16 closedPort = 0;
        {
            // Port 0 takes any free port; the server is destroyed at the end of this block, so
            // nothing listens on that port afterwards.
            sandbox::SandboxServer gone;
            QVERIFY(gone.start(0));
            closedPort = gone.port();
        }
        BackendApiClient offline(
            QStringLiteral("http://127.0.0.1:%1").arg(closedPort), f.nam, std::make_unique<MemoryKeychain>());
        QCOMPARE(httpFailure(offline.getOAuthProviders()).kind(), HttpError::Kind::Connection);

        // The client's own limit is for connecting and answering: a body adds time to send it,
        // so a product with 7 MB of images still saves over a 64 KB/s upload.
        QCOMPARE(
            BackendApiClient::timeLimitMs(BackendApiClient::kRequestTimeoutMs, 0), BackendApiClient::kRequestTimeoutMs);
        // 7 MB at 64 KB/s takes 7340032 * 1000 / 65536 = 112000 ms, so the limit must exceed the
        // base timeout plus 112 seconds.
        const qsizetype images = 7 * 1024 * 1024;
        QVERIFY(BackendApiClient::timeLimitMs(BackendApiClient::kRequestTimeoutMs, images)
            > BackendApiClient::kRequestTimeoutMs + images * 1000 / (64 * 1024));
    }

    void noSecretInLogDuringSignInAndRenewal()
    {
        BackofficeFixture f;
        QString access;
        QString refresh;
        {
            // The capture covers only this block: the sign-in, the expiry and the renewal.
            test::LogCapture capture;
            f.signIn(0, true);
            access = *f.client->accessToken();
            refresh = *f.client->refreshToken();
            f.backoffice->expireAccessTokens();
            test::runTask(f.client->getCurrentUser());
            // A non-empty capture shows logging was recorded, so the absence checks below mean
            // something.
            QVERIFY(!capture.lines().isEmpty());
            QVERIFY(!capture.contains(BackofficeFixture::password(0)));
            QVERIFY(!capture.contains(access));
            QVERIFY(!capture.contains(refresh));
            // The tokens issued by the renewal must be absent from the log too.
            QVERIFY(!capture.contains(*f.client->accessToken()));
            QVERIFY(!capture.contains(*f.client->refreshToken()));
        }
    }
};

// Expands to the test runner's main function for this class.
QUIVERLY_TEST_CORE_MAIN(TestBackendApiClient)
#include "tst_backend_api_client.moc"
