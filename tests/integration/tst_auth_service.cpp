/*
 * Integration tests of OAuthService against a BackofficeFixture server. They cover email sign-in,
 * registration, the second factor, the provider list, OAuth sign-in through ScriptedBrowser or
 * through SystemBrowserAuthSession fed by AuthCallbackRouter, and the mapping of HTTP and other
 * failures to user-facing texts. Each test builds its own fixture, so the browser and the service
 * share that fixture's client and network manager. Results are read from AuthResult fields. The
 * fixture's request counters and stored keys show whether a failing path stopped before the code
 * exchange or left tokens behind. Coroutines are driven to completion with test::runTask, and
 * thrown errors are turned into text with test::thrownText.
 */
#include "auth/auth_callback_router.h"
#include "auth/auth_view_model.h"
#include "auth/error_messages.h"
#include "auth/oauth_service.h"
#include "auth/system_browser_auth_session.h"
#include "backoffice_fixture.h"
#include "net/http_error.h"
#include "scripted_browser.h"
#include "storage/secure_storage_keys.h"

#include <QSignalSpy>
#include <QUrlQuery>

using namespace quiverly;
using test::BackofficeFixture;
using test::ScriptedBrowser;
using test::SilentOpener;

namespace
{

// Builds a consent object in which technical is always true and marketing always false, so only
// analytics varies between callers.
QJsonObject consent(bool analytics)
{
    return QJsonObject{{QStringLiteral("technical"), true}, {QStringLiteral("analytics"), analytics},
        {QStringLiteral("marketing"), false}};
}

// The code exchange endpoint. Failing sign-ins are checked to have sent it zero requests.
const QString kCallbackPath = QStringLiteral("/api/auth/oauth/google/callback");

// Builds an authorize URL carrying the given state. The tests below pair each callback's state
// with the sign-in it belongs to.
QUrl authorizeUrl(const QString& state)
{
    return QUrl(QStringLiteral("https://idp.example/authorize?state=") + state);
}

void deliverCallback(const QString& code, const QString& state)
{
    // The router is fed the URL directly, as a launch with a callback argument would feed it.
    AuthCallbackRouter::instance().deliver(
        QUrl(QStringLiteral("quiverly://oauth/callback?code=%1&state=%2").arg(code, state)));
}

// The code of a finished browser session, or the text of its failure.
QString outcomeOf(QCoro::Task<QUrl> task)
{
    // The result mixes two kinds of text: the code on success and the exception text on failure.
    // Callers tell them apart by the value they expect, for example "1" against "CANCELED".
    QString code;
    const QString error = test::thrownText(
        [&] { code = QUrlQuery(test::runTask(std::move(task))).queryItemValue(QStringLiteral("code")); });
    return error.isEmpty() ? code : error;
}

} // namespace

class TestAuthService : public QObject
{
    Q_OBJECT

    struct Setup {
        // Members are initialized in declaration order, so the fixture must come first: the
        // browser uses f.nam and the service uses f.client.
        BackofficeFixture f;
        std::shared_ptr<ScriptedBrowser> browser = std::make_shared<ScriptedBrowser>(f.nam);
        OAuthService service{f.client, browser};
    };

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void emailSignIn()
    {
        Setup s;
        const AuthResult result = test::runTask(
            s.service.signInWithEmailPassword(BackofficeFixture::email(0), BackofficeFixture::password(0), true));
        QVERIFY(result.success);
        QCOMPARE(result.user->email, BackofficeFixture::email(0));
        QCOMPARE(result.user->role, QStringLiteral("admin"));
        QVERIFY(result.user->lastLogin.has_value());
        QCOMPARE(result.company->name, QStringLiteral("Demo Outfitters"));
        QVERIFY(result.company->isCrmConfigured);
        // Serializing a user to JSON and reading it back keeps the email.
        QCOMPARE(AuthUser::fromJson(result.user->toJson()).email, result.user->email);
        QCOMPARE(test::runTask(s.f.client->getRememberedEmail()), BackofficeFixture::email(0));

        const AuthResult wrong = test::runTask(
            s.service.signInWithEmailPassword(BackofficeFixture::email(0), QStringLiteral("nope"), false));
        QVERIFY(!wrong.success);
        QCOMPARE(wrong.error, QStringLiteral("Invalid email or password."));
        // The backend's status code is carried into the result alongside the text.
        QCOMPARE(wrong.httpStatus, 401);
    }

    void registration()
    {
        Setup s;
        const AuthResult result = test::runTask(s.service.registerWithEmailPassword(consent(true),
            QStringLiteral("fresh@example.com"), QStringLiteral("Fresh Face"), QStringLiteral("Long-enough-pass-1")));
        QVERIFY(result.success);
        QCOMPARE(result.user->name, QStringLiteral("Fresh Face"));
        QVERIFY(!result.company->isCrmConfigured);

        const AuthResult again = test::runTask(s.service.registerWithEmailPassword(
            consent(true), BackofficeFixture::email(1), QStringLiteral("Copy"), QStringLiteral("Long-enough-pass-1")));
        QCOMPARE(again.error, QStringLiteral("This email is already registered."));
        QCOMPARE(again.httpStatus, 409);
    }

    void secondFactor()
    {
        Setup s;
        const AuthResult first = test::runTask(
            s.service.signInWithEmailPassword(BackofficeFixture::email(2), BackofficeFixture::password(2), false));
        QVERIFY(!first.success);
        // The password is correct, but this account has a second factor. The result is neither a
        // success nor an error, no access token is set yet, and tempToken is what verify2FA needs
        // next.
        QVERIFY(first.requiresTwoFactor);
        QCOMPARE(first.method, QStringLiteral("email"));
        QVERIFY(!first.error);
        QVERIFY(!s.f.client->accessToken());

        const AuthResult wrong = test::runTask(s.service.verify2FA(QStringLiteral("xx"), *first.tempToken));
        QCOMPARE(wrong.error, QStringLiteral("The code is not correct. Please check it and try again."));
        const AuthResult verified
            = test::runTask(s.service.verify2FA(s.f.backoffice->lastTwoFactorCode(), *first.tempToken));
        QVERIFY(verified.success);
        QCOMPARE(verified.user->email, BackofficeFixture::email(2));
    }

    void unreadableSignInAnswerLeavesNoSession_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Both bodies arrive with status 200 but lack a required part: the user's email in the
        // first, the company in the second.
        QTest::newRow("user without email")
            << QByteArray("{\"accessToken\":\"a\",\"refreshToken\":\"r\",\"user\":{\"id\":\"1\",\"role\":\"admin\"},"
                          "\"company\":{\"id\":\"c\",\"name\":\"C\",\"crmType\":\"odoo\"}}");
        QTest::newRow("no company") << QByteArray(
            "{\"accessToken\":\"a\",\"refreshToken\":\"r\",\"user\":{\"id\":\"1\",\"email\":\"x@y.z\","
            "\"role\":\"admin\"}}");
    }

    void unreadableSignInAnswerLeavesNoSession()
    {
        QFETCH(QByteArray, body);
        Setup s;
        // The login endpoint is made to answer with the row's body.
        s.f.backoffice->injectFault(QStringLiteral("/api/auth/login"), 1, test::faultAnswer(200, body));
        const AuthResult result = test::runTask(
            s.service.signInWithEmailPassword(BackofficeFixture::email(0), BackofficeFixture::password(0), false));
        QVERIFY(!result.success);
        QCOMPARE(result.error, QStringLiteral("An unexpected error occurred. Please try again."));
        QVERIFY(!s.f.client->accessToken());
        QVERIFY(!s.f.stored(keys::kAccessToken));
        QVERIFY(!s.f.stored(keys::kRefreshToken));
        // A fresh client loading from the same storage must find no access token, so nothing from
        // the unreadable answer survived.
        auto restarted = s.f.makeClient();
        test::runTask(restarted->loadTokens());
        QVERIFY(!restarted->accessToken());
    }

    void oauthSignInOfAKnownAccount()
    {
        Setup s;
        s.browser->setEmail(BackofficeFixture::email(1));
        const AuthResult result = test::runTask(s.service.signInWithOAuth(QStringLiteral("google")));
        QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
        QCOMPARE(result.user->email, BackofficeFixture::email(1));
        QCOMPARE(s.f.stored(keys::kUserEmail), BackofficeFixture::email(1));
        const QUrlQuery opened(s.browser->lastOpened());
        QCOMPARE(s.browser->lastOpened().path(), QStringLiteral("/api/auth/oauth/google/authorize"));
        // The test pins the lengths of state and code_challenge to 43 characters and the method to
        // S256.
        QCOMPARE(opened.queryItemValue(QStringLiteral("state")).size(), 43);
        QCOMPARE(opened.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
        QCOMPARE(opened.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    }

    // PKCE: a code is exchanged only with the verifier of the challenge its request carried, so a
    // code read elsewhere (a process list, a log) is useless; a request without a challenge is refused.
    void pkceAcceptedAndRefused_data()
    {
        QTest::addColumn<bool>("withChallenge");
        QTest::addColumn<QString>("verifier");
        QTest::addColumn<bool>("accepted");
        // The right verifier is 43 'v' characters. The challenge below is always computed from
        // that same string, so only the first row matches it.
        const QString verifier = QString(43, QLatin1Char('v'));
        QTest::newRow("right verifier") << true << verifier << true;
        QTest::newRow("another verifier") << true << QString(43, QLatin1Char('w')) << false;
        QTest::newRow("no verifier") << true << QString() << false;
        QTest::newRow("no challenge") << false << verifier << false;
    }

    void pkceAcceptedAndRefused()
    {
        QFETCH(bool, withChallenge);
        QFETCH(QString, verifier);
        QFETCH(bool, accepted);
        BackofficeFixture f;
        const QString state = QStringLiteral("state-1");
        QUrlQuery request{{QStringLiteral("state"), state}};
        if (withChallenge) {
            request.addQueryItem(QStringLiteral("code_challenge"), OAuthService::codeChallengeOf(QString(43, u'v')));
            request.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        }
        QUrl authorize(f.server.baseUrl() + QStringLiteral("/api/auth/oauth/google/authorize"));
        authorize.setQuery(request);
        auto browser = std::make_shared<ScriptedBrowser>(f.nam);
        browser->setEmail(BackofficeFixture::email(1));
        QString code;
        // authenticate drives the fixture's provider page. When the request carries no challenge,
        // the page refuses and this call throws.
        const QString failure = test::thrownText([&] {
            code = QUrlQuery(test::runTask(browser->authenticate(authorize, QStringLiteral("quiverly"))))
                       .queryItemValue(QStringLiteral("code"));
        });
        if (!withChallenge) {
            QVERIFY2(!failure.isEmpty(), "the provider page opened without a challenge");
            return;
        }
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString exchange = test::thrownText(
            [&] { test::runTask(f.client->handleOAuthCallback(code, QStringLiteral("google"), state, verifier)); });
        // The exchange succeeds exactly when the verifier fits the challenge, and only then is an
        // access token held.
        QCOMPARE(exchange.isEmpty(), accepted);
        QCOMPARE(f.client->accessToken().has_value(), accepted);
    }

    void oauthUnknownAccount()
    {
        Setup s;
        s.browser->setEmail(QStringLiteral("stranger@example.com"));
        s.browser->setName(QStringLiteral("Stan Stranger"));
        const AuthResult refused = test::runTask(s.service.signInWithOAuth(QStringLiteral("google")));
        // An unknown account is refused with a message naming the email and the provider, and no
        // token is set.
        QCOMPARE(refused.error,
            QStringLiteral("No account found for stranger@example.com. Please register first, "
                           "then sign in with google."));
        QVERIFY(!s.f.client->accessToken());

        const AuthResult registered
            = test::runTask(s.service.signInWithOAuth(QStringLiteral("microsoft"), consent(false)));
        QVERIFY2(registered.success, qPrintable(registered.error.value_or(QString())));
        QCOMPARE(registered.user->email, QStringLiteral("stranger@example.com"));
        QCOMPARE(registered.user->name, QStringLiteral("Stan Stranger"));
        QCOMPARE(s.f.backoffice->requestCount(QStringLiteral("/api/auth/register/oauth")), 1);
        QVERIFY(s.f.client->accessToken());
        // The new account now signs in through the provider.
        const AuthResult again = test::runTask(s.service.signInWithOAuth(QStringLiteral("microsoft")));
        QVERIFY(again.success);
    }

    void oauthCallbackChecks_data()
    {
        QTest::addColumn<QString>("tamperedState");
        QTest::addColumn<bool>("dropsCode");
        QTest::addColumn<bool>("cancels");
        QTest::addColumn<QString>("error");
        // Each row bends one step of the scripted browser: a forged state, a callback without a
        // code, or a cancellation.
        QTest::newRow("state mismatch") << "forged" << false << false
                                        << "OAuthException: State mismatch - possible CSRF attack";
        QTest::newRow("no code") << "" << true << false << "OAuthException: No authorization code received";
        QTest::newRow("cancelled") << "" << false << true << "Authentication cancelled";
    }

    void oauthCallbackChecks()
    {
        QFETCH(QString, tamperedState);
        QFETCH(bool, dropsCode);
        QFETCH(bool, cancels);
        QFETCH(QString, error);
        Setup s;
        s.browser->setTamperedState(tamperedState);
        s.browser->setDropsCode(dropsCode);
        s.browser->setCancels(cancels);
        const AuthResult result = test::runTask(s.service.signInWithOAuth(QStringLiteral("google")));
        QVERIFY(!result.success);
        QCOMPARE(result.error, error);
        // None of these failures reach the code exchange.
        QCOMPARE(s.f.backoffice->requestCount(kCallbackPath), 0);
        QVERIFY(!s.f.client->accessToken());
    }

    void systemBrowserSessionAcceptsOnlyItsOwnCallback()
    {
        BackofficeFixture f;
        auto browser = std::make_shared<ScriptedBrowser>(f.nam);
        auto session = std::make_shared<SystemBrowserAuthSession>(browser);
        OAuthService service(f.client, session);
        QSignalSpy started(session.get(), &SystemBrowserAuthSession::sessionStarted);
        QSignalSpy ended(session.get(), &SystemBrowserAuthSession::sessionEnded);
        // A stray callback of some other sign-in arrives first and is ignored.
        QTimer::singleShot(0, [] {
            AuthCallbackRouter::instance().deliver(
                QUrl(QStringLiteral("quiverly://oauth/callback?code=x&state=other")));
        });
        const AuthResult result = test::runTask(service.signInWithOAuth(QStringLiteral("google")));
        QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
        QCOMPARE(started.count(), 1);
        QCOMPARE(ended.count(), 1);
        // Once the session has ended, deliver reports false for this https URL.
        QVERIFY(!AuthCallbackRouter::instance().deliver(QUrl(QStringLiteral("https://example.com/?code=1"))));

        // Cancel on the sheet.
        browser->setCancels(true);
        // The cancel is queued on the event loop, so it runs after the sign-in has started, as a
        // click on the sheet would.
        QTimer::singleShot(0, session.get(), &SystemBrowserAuthSession::cancel);
        const AuthResult cancelled = test::runTask(service.signInWithOAuth(QStringLiteral("google")));
        QCOMPARE(cancelled.error, QStringLiteral("Authentication cancelled"));
        QVERIFY(!session->isActive());
    }

    // A session ends once, with whatever settles it first; anything arriving before the waiting
    // code runs is ignored, and a new sign-in replaces a running one.
    void browserSessionSettlesOnce_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("first");
        // Each row lists events in order, together with the expected outcome of the first sign-in:
        // the code "1", or a text containing CANCELED.
        QTest::newRow("two callbacks") << QStringLiteral("callback callback2") << QStringLiteral("1");
        QTest::newRow("two cancels") << QStringLiteral("cancel cancel") << QStringLiteral("CANCELED");
        QTest::newRow("callback then cancel") << QStringLiteral("callback cancel") << QStringLiteral("1");
        QTest::newRow("cancel then callback") << QStringLiteral("cancel callback") << QStringLiteral("CANCELED");
        QTest::newRow("second sign-in") << QStringLiteral("restart callback") << QStringLiteral("CANCELED");
    }

    void browserSessionSettlesOnce()
    {
        QFETCH(QString, events);
        QFETCH(QString, first);
        auto session = std::make_shared<SystemBrowserAuthSession>(std::make_shared<SilentOpener>());
        QSignalSpy ended(session.get(), &SystemBrowserAuthSession::sessionEnded);
        QCoro::Task<QUrl> firstTask
            = session->authenticate(authorizeUrl(QStringLiteral("s1")), QStringLiteral("quiverly"));
        std::optional<QCoro::Task<QUrl>> secondTask;
        for (const QString& event : events.split(u' ')) {
            if (event == QStringLiteral("callback")) {
                // A plain callback uses the second sign-in's state if one was started, otherwise
                // the first sign-in's state.
                deliverCallback(QStringLiteral("1"), secondTask ? QStringLiteral("s2") : QStringLiteral("s1"));
            } else if (event == QStringLiteral("callback2")) {
                // This callback carries code 2 with the first state. In "two callbacks" the first
                // task still yields 1, because only the first settlement counts.
                deliverCallback(QStringLiteral("2"), QStringLiteral("s1"));
            } else if (event == QStringLiteral("cancel")) {
                session->cancel();
            } else if (event == QStringLiteral("restart")) {
                // Starting another authenticate replaces the running one, and the replaced task
                // ends with CANCELED.
                secondTask = session->authenticate(authorizeUrl(QStringLiteral("s2")), QStringLiteral("quiverly"));
            }
        }
        QVERIFY(!session->isActive());
        const QString firstOutcome = outcomeOf(std::move(firstTask));
        // A cancellation may come back as exactly the expected word or with further text after it,
        // so "CANCELED:" is also accepted.
        QVERIFY2(firstOutcome == first || firstOutcome.contains(first + u':'), qPrintable(firstOutcome));
        if (secondTask) {
            QCOMPARE(outcomeOf(std::move(*secondTask)), QStringLiteral("1"));
        }
        // sessionEnded is emitted once for each authenticate call, never once per event.
        QCOMPARE(ended.count(), secondTask ? 2 : 1);
        // Queued events get a chance to run before the session and the spy are destroyed.
        QCoreApplication::processEvents();
    }

    void errorTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("401 with message")
            << 401 << QByteArray("{\"message\":\"Account locked.\"}") << "Account locked.";
        QTest::newRow("401 plain") << 401 << QByteArray() << "Invalid email or password. Please try again.";
        QTest::newRow("409 plain") << 409 << QByteArray("{}") << "This email is already registered.";
        QTest::newRow("error key") << 400 << QByteArray("{\"error\":\"Bad email\"}") << "Bad email";
        QTest::newRow("418 plain") << 418 << QByteArray("<html>teapot</html>") << "Invalid response from server.";
        QTest::newRow("502 with message")
            << 502 << QByteArray("{\"message\":\"Upstream down\"}") << "Server error. Please try again later.";
        QTest::newRow("429") << 429 << QByteArray("[]") << "Too many attempts. Please wait a moment.";
    }

    void errorTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        Setup s;
        s.f.backoffice->injectFault(QStringLiteral("/api/auth/login"), 1, test::faultAnswer(status, body));
        const AuthResult result = test::runTask(
            s.service.signInWithEmailPassword(BackofficeFixture::email(0), BackofficeFixture::password(0), false));
        QCOMPARE(result.error, message);
        QCOMPARE(result.httpStatus, status);
    }

    void errorTextsWithoutAnswer()
    {
        auto message
            = [](const HttpError& error) { return getUserFriendlyErrorMessage(std::make_exception_ptr(error)); };
        QCOMPARE(message(HttpError(HttpError::Kind::Timeout, QStringLiteral("t"))),
            QStringLiteral("Connection timed out. Please check your internet."));
        QCOMPARE(message(HttpError(HttpError::Kind::Certificate, QStringLiteral("c"))),
            QStringLiteral("Security certificate error."));
        QCOMPARE(message(HttpError(HttpError::Kind::Cancelled, QStringLiteral("c"))),
            QStringLiteral("Request was cancelled."));
        QCOMPARE(message(HttpError(HttpError::Kind::Other, QStringLiteral("o"))),
            QStringLiteral("Connection error. Please try again."));
        QCOMPARE(getUserFriendlyErrorMessage(std::make_exception_ptr(AppException(QStringLiteral("Plain words")))),
            QStringLiteral("Plain words"));
        QCOMPARE(getUserFriendlyErrorMessage(std::make_exception_ptr(std::runtime_error("x"))), QStringLiteral("x"));
        // An AppException or runtime_error shows its own text, but an OAuthException falls back to
        // the generic message.
        QCOMPARE(getUserFriendlyErrorMessage(std::make_exception_ptr(OAuthException(QStringLiteral("y")))),
            QStringLiteral("An unexpected error occurred. Please try again."));

        // A real refused connection, through the service.
        quint16 closedPort = 0;
        {
            // Port 0 lets the server pick a free port. The server is destroyed at the end of the
            // block, which leaves a port that refuses connections.
            sandbox::SandboxServer gone;
            QVERIFY(gone.start(0));
            closedPort = gone.port();
        }
        auto offline = std::make_shared<BackendApiClient>(QStringLiteral("http://127.0.0.1:%1").arg(closedPort),
            std::make_shared<QNetworkAccessManager>(), std::make_unique<MemoryKeychain>());
        // No browser session is given, since this test only uses email sign-in.
        OAuthService service(offline, nullptr);
        const AuthResult result
            = test::runTask(service.signInWithEmailPassword(QStringLiteral("a@b.c"), QStringLiteral("p"), false));
        QCOMPARE(result.error, QStringLiteral("Unable to connect. Please check your internet."));
        // The connection was refused, so there is no HTTP status.
        QVERIFY(!result.httpStatus);
    }

    void providerList()
    {
        Setup s;
        const auto providers = test::runTask(s.service.getAvailableProviders());
        QCOMPARE(providers.size(), 2);
        // The second provider prints its id and its display name.
        QCOMPARE(providers.at(1).toString(), QStringLiteral("OAuthProvider(microsoft: Microsoft)"));
        s.f.backoffice->injectFault(QStringLiteral("/api/auth/providers"), 1,
            test::faultAnswer(200, "{\"providers\":[{\"id\":\"google\",\"name\":\"Google\"},{\"id\":\"x\"}]}"));
        // One entry lacks a name, and the whole list comes back empty rather than partial.
        QVERIFY(test::runTask(s.service.getAvailableProviders()).isEmpty());
    }

    void generatedStateIsUrlSafe()
    {
        QSet<QString> seen;
        // Each of 50 states is 43 characters long and free of '=', '+' and '/'. The set proves
        // that all 50 differ.
        for (int i = 0; i < 50; ++i) {
            const QString state = OAuthService::_generateState();
            QCOMPARE(state.size(), 43);
            QVERIFY(!state.contains(u'=') && !state.contains(u'+') && !state.contains(u'/'));
            seen.insert(state);
        }
        QCOMPARE(seen.size(), 50);
    }

    void viewModelNotifiesOnSuccessOnly()
    {
        Setup s;
        AuthViewModel viewModel(std::make_shared<OAuthService>(s.f.client, s.browser));
        QSignalSpy changed(&viewModel, &AuthViewModel::changed);
        test::runTask(viewModel.signInWithEmailPassword(BackofficeFixture::email(0), QStringLiteral("bad"), false));
        // A failed sign-in leaves the view model silent. Success and a provider load each emit
        // changed once.
        QCOMPARE(changed.count(), 0);
        test::runTask(
            viewModel.signInWithEmailPassword(BackofficeFixture::email(0), BackofficeFixture::password(0), false));
        QCOMPARE(changed.count(), 1);
        test::runTask(viewModel.loadOAuthProviders());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(viewModel.providers().size(), 2);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestAuthService)
#include "tst_auth_service.moc"
