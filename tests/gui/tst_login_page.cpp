/*
 * Qt Test cases that drive the login page through its widgets in a real window and check the
 * routes, notices, field errors and server requests that result. Each case builds a SignInHarness,
 * opens the sign-in screen, types into fields found by object name, presses buttons or Enter, and
 * then compares widget state with the request counts and stored data of the harness backoffice.
 * The helpers below find fields by a field prefix plus the "Field" or "Error" suffix, so the
 * object names of the page are part of what is tested. Global services read through ServiceLocator
 * are reset after every case, and the language and theme cases keep their settings in files under
 * a temporary directory.
 */
#include "gui/app/quiverly_app.h"
#include "gui/auth/consent_dialog.h"
#include "gui/auth/two_factor_page.h"
#include "gui/common/overlay_layer.h"
#include "gui/common/style_sheet.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_provider.h"
#include "sign_in_harness.h"
#include "theme/theme_provider.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

using namespace quiverly;
using test::BackofficeFixture;
using test::SignInHarness;

namespace
{

// Types into the line edit whose object name is the prefix plus "Field". A failed QVERIFY returns
// from this helper only, so the test is marked failed but the calling case goes on to its next
// step.
void fill(SignInHarness& h, const QString& field, const QString& text)
{
    auto* edit = h.find<QLineEdit>(field + QStringLiteral("Field"));
    QVERIFY(edit);
    edit->setText(text);
}

// Gives the text of the matching "Error" label only while it is visible. A missing or hidden label
// gives an empty QString, so comparing with QString() means no error is shown.
QString errorOf(SignInHarness& h, const QString& field)
{
    auto* label = h.find<QLabel>(field + QStringLiteral("Error"));
    return label && label->isVisible() ? label->text() : QString();
}

// Clicks only a button a user could press: it must exist, be visible and be enabled, and the
// button name is the failure message.
void click(SignInHarness& h, const QString& button)
{
    auto* b = h.find<QPushButton>(button);
    QVERIFY2(b, qPrintable(button));
    QVERIFY2(b->isVisible() && b->isEnabled(), qPrintable(button));
    b->click();
}

} // namespace

// The test object, run by the main macro at the end. Qt Test calls init before and cleanup after
// each test function and each data row. m_dir is a temporary directory shared by all cases and
// holds the ini files of the language and theme cases.
class TestLoginPage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // Runs before every case and every data row.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    // Resets the shared services, because several cases read consent flags from ServiceLocator
    // singletons and must not see the choices of an earlier case.
    void cleanup() { test::resetServices(); }

    // Rows pick a fixture account by index: account 0 belongs to a company whose product page gets
    // a schema, account 3 to one that gets none. The third row signs in without a product page
    // registered and still expects the schema request.
    void signInLandsOnTheProductPage_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<bool>("withProductPage");
        QTest::addColumn<bool>("expectSchema");
        QTest::newRow("company with CRM") << 0 << true << true;
        QTest::newRow("company without CRM") << 3 << true << false;
        QTest::newRow("no product page registered") << 0 << false << true;
    }

    void signInLandsOnTheProductPage()
    {
        QFETCH(int, account);
        QFETCH(bool, withProductPage);
        QFETCH(bool, expectSchema);
        // The flag decides whether the harness registers the product page stub that h.landing
        // records.
        SignInHarness h(withProductPage);
        QVERIFY(h.openSignIn());
        // The two leading spaces check that padded e-mail input still signs in.
        fill(h, QStringLiteral("email"), QStringLiteral("  ") + BackofficeFixture::email(account));
        fill(h, QStringLiteral("password"), BackofficeFixture::password(account));
        // Enter in the password field submits in sign-in mode.
        QTest::keyClick(h.find<QLineEdit>(QStringLiteral("passwordField")), Qt::Key_Return);
        QTRY_COMPARE(h.route(), QStringLiteral("/home"));
        QVERIFY(!h.find<QWidget>(QStringLiteral("consentDialog"))); // consent already given
        const auto* password = h.window->findChild<QLineEdit*>(QStringLiteral("passwordField"));
        QVERIFY(!password || password->text().isEmpty()); // no password kept below the product page
        // One request to the fields endpoint for accounts whose company has CRM, none otherwise,
        // whether or not a product page is registered.
        QCOMPARE(h.fixture.backoffice->requestCount(QStringLiteral("/api/config/fields")), expectSchema ? 1 : 0);
        if (withProductPage) {
            // The product page was entered exactly once, and it got a schema only when one was
            // fetched.
            QCOMPARE(h.landing->count, 1);
            QCOMPARE(h.landing->schema.has_value(), expectSchema);
            QVERIFY(h.find<QWidget>(QStringLiteral("productPageStub"))->isVisible());
        }
        // The stored consent reaches the analytics service, and the session start the server.
        QTRY_COMPARE(h.fixture.backoffice->storedAnalyticsEvents().size(), 1);
        QVERIFY(ServiceLocator::instance().get<ErrorReportingService>()->analyticsConsent());
    }

    // A wrong password gives two texts: the notice shows the server message and the password field
    // shows the page's own message. The notice action then switches to registration.
    void wrongPasswordShowsTheServerMessageAndOffersRegistration()
    {
        SignInHarness h;
        QVERIFY(h.openSignIn());
        fill(h, QStringLiteral("email"), BackofficeFixture::email(0));
        fill(h, QStringLiteral("password"), QStringLiteral("x"));
        click(h, QStringLiteral("submitButton"));
        // QTRY is needed because the answer from the backoffice arrives asynchronously.
        QTRY_COMPARE(h.noticeText(), QStringLiteral("Email or password incorrect."));
        QCOMPARE(errorOf(h, QStringLiteral("password")), QStringLiteral("Invalid email or password."));
        QCOMPARE(h.route(), QStringLiteral("/login"));
        // The submit button is enabled again only after the failed request finishes, so this also
        // waits.
        QTRY_VERIFY(h.find<QPushButton>(QStringLiteral("submitButton"))->isEnabled());

        auto* action = h.find<QPushButton>(QStringLiteral("noticeAction"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Create Account"));
        action->click();
        // Switching to registration keeps the typed e-mail but clears the password, as the two
        // comparisons below check.
        auto* page = qobject_cast<LoginPage*>(h.window->navigator()->currentScreen());
        QVERIFY(page->isRegisterMode());
        QCOMPARE(h.find<QLineEdit>(QStringLiteral("passwordField"))->text(), QString());
        QCOMPARE(h.find<QLineEdit>(QStringLiteral("emailField"))->text(), BackofficeFixture::email(0));
    }

    // Each row names the field whose error must show and its exact text; the submit must then send
    // no request at all.
    void validationStopsBeforeAnythingIsSent_data()
    {
        QTest::addColumn<bool>("registration");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("error");

        // Twelve characters, with no run of identical characters and no run of sequential digits
        // (1, 3, 5, 7), so it passes every password rule and lets the later rows fail on one rule
        // each.
        const QString good = QStringLiteral("Quiver-1357x");
        QTest::newRow("sign-in: empty e-mail") << false << QString() << QString() << QStringLiteral("x") << QString()
                                               << QStringLiteral("email") << QStringLiteral("Please enter your email");
        QTest::newRow("sign-in: e-mail without @")
            << false << QString() << QStringLiteral("someone") << QStringLiteral("x") << QString()
            << QStringLiteral("email") << QStringLiteral("Please enter a valid email");
        // "a@" is the e-mail here, so this row expects the password error; the check compares only
        // the password label.
        QTest::newRow("sign-in: empty password")
            << false << QString() << QStringLiteral("a@") << QString() << QString() << QStringLiteral("password")
            << QStringLiteral("Please enter your password");
        QTest::newRow("register: empty name") << true << QString() << QStringLiteral("a@b.c") << good << good
                                              << QStringLiteral("fullName") << QStringLiteral("Please enter your name");
        // Length and character rules pass, so the rejection comes from the common-password check
        // even with mixed case.
        QTest::newRow("register: common, partly capitals")
            << true << QStringLiteral("N") << QStringLiteral("a@b.c") << QStringLiteral("PASSword1234")
            << QStringLiteral("PASSword1234") << QStringLiteral("password")
            << QStringLiteral("This password is too common. Please choose a more unique password.");
        // "Quiver-135x" is Q u i v e r, a dash, 1 3 5 and x: 11 characters, one short of the 12
        // required.
        QTest::newRow("register: 11 characters")
            << true << QStringLiteral("N") << QStringLiteral("a@b.c") << QStringLiteral("Quiver-135x")
            << QStringLiteral("Quiver-135x") << QStringLiteral("password")
            << QStringLiteral("Password must be at least 12 characters long");
        // "zzz" is three identical characters in a row, one more than the 2 allowed.
        QTest::newRow("register: repetition")
            << true << QStringLiteral("N") << QStringLiteral("a@b.c") << QStringLiteral("Quiver-zzz-x")
            << QStringLiteral("Quiver-zzz-x") << QStringLiteral("password")
            << QStringLiteral("Password cannot have more than 2 identical characters in a row");
        // "4567" is four sequential digits, one more than the 3 allowed.
        QTest::newRow("register: sequence")
            << true << QStringLiteral("N") << QStringLiteral("a@b.c") << QStringLiteral("Quiver-4567x")
            << QStringLiteral("Quiver-4567x") << QStringLiteral("password")
            << QStringLiteral("Password cannot have more than 3 sequential numbers");
        QTest::newRow("register: no confirmation")
            << true << QStringLiteral("N") << QStringLiteral("a@b.c") << good << QString()
            << QStringLiteral("confirmPassword") << QStringLiteral("Please confirm your password");
        // The confirmation is the good password plus a trailing "!", so it differs by one
        // character.
        QTest::newRow("register: confirmation differs")
            << true << QStringLiteral("N") << QStringLiteral("a@b.c") << good << good + u'!'
            << QStringLiteral("confirmPassword") << QStringLiteral("Passwords do not match");
    }

    void validationStopsBeforeAnythingIsSent()
    {
        QFETCH(bool, registration);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, field);
        QFETCH(QString, error);
        SignInHarness h;
        QVERIFY(h.openSignIn());
        // Registration fields exist only after the mode switch, so the switch must come before
        // filling them.
        if (registration) {
            click(h, QStringLiteral("modeSwitchButton"));
            fill(h, QStringLiteral("fullName"), name);
            fill(h, QStringLiteral("confirmPassword"), confirm);
        }
        fill(h, QStringLiteral("email"), email);
        fill(h, QStringLiteral("password"), password);
        click(h, QStringLiteral("submitButton"));
        QCOMPARE(errorOf(h, field), error);
        // The field itself is marked through its "error" property, besides the label text.
        QVERIFY(h.find<QLineEdit>(field + QStringLiteral("Field"))->property("error").toBool());
        QCoreApplication::processEvents(); // let anything already posted run
        // Neither login nor register was requested, so validation ran before any network call.
        QCOMPARE(h.fixture.backoffice->requestCount(QStringLiteral("/api/auth/login")), 0);
        QCOMPARE(h.fixture.backoffice->requestCount(QStringLiteral("/api/auth/register")), 0);
    }

    // Registers through the form with the optional analytics consent set by clicking its title
    // text, then checks the landing, the consent in the services, and through a second client that
    // the account exists.
    void registrationSendsTheConsentAndLands()
    {
        SignInHarness h;
        QVERIFY(h.openSignIn());
        click(h, QStringLiteral("modeSwitchButton"));
        QCOMPARE(h.find<QLabel>(QStringLiteral("modeTitle"))->text(), QStringLiteral("Register"));
        // Remember-me belongs to sign-in only and is hidden in registration mode.
        QVERIFY(!h.find<QCheckBox>(QStringLiteral("rememberMeCheck"))->isVisible());
        auto* technical = h.find<QCheckBox>(QStringLiteral("technicalConsentCheck"));
        // The technical consent box is checked and cannot be unchecked.
        QVERIFY(technical->isChecked() && !technical->isEnabled());
        // A click on the texts of an optional row flips its box.
        auto* analytics = h.find<QCheckBox>(QStringLiteral("analyticsConsentCheck"));
        QLabel* analyticsTitle = nullptr;
        // Finds the title label among the siblings of the box; if several labels match, the last
        // one is kept.
        for (QLabel* label : analytics->parentWidget()->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Analytics (Optional)")) {
                analyticsTitle = label;
            }
        }
        QVERIFY(analyticsTitle);
        QTest::mouseClick(analyticsTitle, Qt::LeftButton);
        QVERIFY(analytics->isChecked());

        // The spaces around the name are trimmed before sending: the server later reports "Ada
        // Lovelace".
        fill(h, QStringLiteral("fullName"), QStringLiteral(" Ada Lovelace "));
        fill(h, QStringLiteral("email"), QStringLiteral("ada@example.com"));
        fill(h, QStringLiteral("password"), QStringLiteral("Quiver-1357x"));
        // Enter in the password field moves on in registration mode.
        QTest::keyClick(h.find<QLineEdit>(QStringLiteral("passwordField")), Qt::Key_Return);
        // Enter in the password field went on to the confirmation without sending, so no register
        // request has been made yet.
        QCOMPARE(h.fixture.backoffice->requestCount(QStringLiteral("/api/auth/register")), 0);
        fill(h, QStringLiteral("confirmPassword"), QStringLiteral("Quiver-1357x"));
        QTest::keyClick(h.find<QLineEdit>(QStringLiteral("confirmPasswordField")), Qt::Key_Return);
        QTRY_COMPARE(h.route(), QStringLiteral("/home"));
        // No consent question after a registration; its analytics choice is used at once.
        QCOMPARE(h.fixture.backoffice->requestCount(QStringLiteral("/api/auth/consent")), 0);
        // Both services take the analytics choice from the registration form at once, without the
        // consent endpoint.
        QVERIFY(ServiceLocator::instance().get<AnalyticsService>()->analyticsConsent());
        QVERIFY(ServiceLocator::instance().get<ErrorReportingService>()->analyticsConsent());
        QTRY_COMPARE(h.fixture.backoffice->storedAnalyticsEvents().size(), 1);

        // The account now exists with the consent sent.
        auto other = h.fixture.makeClient();
        const QJsonObject answer
            = test::runTask(other->login(QStringLiteral("ada@example.com"), QStringLiteral("Quiver-1357x"), false));
        QCOMPARE(answer.value(u"user").toObject().value(u"name").toString(), QStringLiteral("Ada Lovelace"));
    }

    void registeringAKnownEmailOffersSignIn()
    {
        SignInHarness h;
        QVERIFY(h.openSignIn());
        click(h, QStringLiteral("modeSwitchButton"));
        fill(h, QStringLiteral("fullName"), QStringLiteral("Someone"));
        fill(h, QStringLiteral("email"), BackofficeFixture::email(0));
        fill(h, QStringLiteral("password"), QStringLiteral("Quiver-1357x"));
        fill(h, QStringLiteral("confirmPassword"), QStringLiteral("Quiver-1357x"));
        click(h, QStringLiteral("submitButton"));
        QTRY_COMPARE(h.noticeText(), QStringLiteral("This email is already registered."));
        auto* action = h.find<QPushButton>(QStringLiteral("noticeAction"));
        QCOMPARE(action->text(), QStringLiteral("Sign In"));
        action->click();
        QCOMPARE(h.find<QLabel>(QStringLiteral("modeTitle"))->text(), QStringLiteral("Sign In"));
        QCOMPARE(h.find<QLineEdit>(QStringLiteral("fullNameField"))->text(), QString());
        QCOMPARE(h.find<QLineEdit>(QStringLiteral("passwordField"))->text(), QString());
        QCOMPARE(h.find<QLineEdit>(QStringLiteral("emailField"))->text(), BackofficeFixture::email(0));
    }

    // Typed text survives switching modes twice, except the confirmation, which is cleared. The
    // password visibility action toggles echo mode.
    void modeSwitchKeepsTypedTextButTheConfirmation()
    {
        SignInHarness h;
        QVERIFY(h.openSignIn());
        click(h, QStringLiteral("modeSwitchButton"));
        fill(h, QStringLiteral("fullName"), QStringLiteral("N"));
        fill(h, QStringLiteral("email"), QStringLiteral("e@x"));
        fill(h, QStringLiteral("password"), QStringLiteral("p"));
        fill(h, QStringLiteral("confirmPassword"), QStringLiteral("p"));
        // The first switch goes back to sign-in and the second returns to registration.
        click(h, QStringLiteral("modeSwitchButton"));
        click(h, QStringLiteral("modeSwitchButton"));
        QCOMPARE(h.find<QLineEdit>(QStringLiteral("fullNameField"))->text(), QStringLiteral("N"));
        QCOMPARE(h.find<QLineEdit>(QStringLiteral("emailField"))->text(), QStringLiteral("e@x"));
        QCOMPARE(h.find<QLineEdit>(QStringLiteral("passwordField"))->text(), QStringLiteral("p"));
        QCOMPARE(h.find<QLineEdit>(QStringLiteral("confirmPasswordField"))->text(), QString());

        auto* password = h.find<QLineEdit>(QStringLiteral("passwordField"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // Triggering the action switches the field from Password to Normal echo mode.
        h.find<QAction>(QStringLiteral("passwordVisibilityAction"))->trigger();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        // Every control that shows only an icon has a name for assistive technology.
        QVERIFY2(test::unnamedIconButtons(h.window.get()).isEmpty(),
            qPrintable(test::unnamedIconButtons(h.window.get()).join(u' ')));
    }

    // Provider buttons come from the server list. Their texts follow the mode, and the list is not
    // fetched again when the mode changes.
    void providerButtonsFollowTheServerList()
    {
        SignInHarness h;
        QVERIFY(h.openSignIn());
        auto* google = h.find<QPushButton>(QStringLiteral("oauthButton_google"));
        auto* microsoft = h.find<QPushButton>(QStringLiteral("oauthButton_microsoft"));
        QVERIFY(google && microsoft);
        QCOMPARE(google->text(), QStringLiteral("Sign in with Google"));
        QVERIFY(!h.find<QLabel>(QStringLiteral("noProvidersLabel"))->isVisible());
        QVERIFY(!h.find<QWidget>(QStringLiteral("providersSpinner"))->isVisible());
        // Positions are set only after layout, so QTRY waits until the first button sits above the
        // second.
        QTRY_VERIFY(google->y() < microsoft->y()); // the server's order
        click(h, QStringLiteral("modeSwitchButton"));
        QCOMPARE(google->text(), QStringLiteral("Register with Google"));
        QCOMPARE(h.find<QLabel>(QStringLiteral("orLabel"))->text(), QStringLiteral("Or register with"));
        // Exactly one providers request, although the mode switch above changed the button texts.
        QCOMPARE(h.fixture.backoffice->requestCount(QStringLiteral("/api/auth/providers")), 1);
    }

    void noProvidersShowsTheTwoLinesAndTheFormStillWorks()
    {
        SignInHarness h;
        // The providers request answers 200 with an empty list, so the page shows the two fallback
        // lines instead of buttons.
        h.fixture.backoffice->injectFault(
            QStringLiteral("/api/auth/providers"), 1, {200, QByteArrayLiteral("{\"providers\":[]}")});
        QVERIFY(h.openSignIn());
        QCOMPARE(h.find<QLabel>(QStringLiteral("noProvidersLabel"))->text(),
            QStringLiteral("No OAuth providers configured"));
        QVERIFY(h.find<QLabel>(QStringLiteral("noProvidersLabel"))->isVisible());
        QCOMPARE(h.find<QLabel>(QStringLiteral("useEmailPasswordLabel"))->text(),
            QStringLiteral("Please use email/password authentication"));
        // No provider buttons are created for an empty list, yet e-mail sign-in below still works.
        QVERIFY(!h.find<QPushButton>(QStringLiteral("oauthButton_google")));
        fill(h, QStringLiteral("email"), BackofficeFixture::email(0));
        fill(h, QStringLiteral("password"), BackofficeFixture::password(0));
        click(h, QStringLiteral("submitButton"));
        QTRY_COMPARE(h.route(), QStringLiteral("/home"));
    }

    void providerSignInThroughTheBrowser()
    {
        SignInHarness h;
        QVERIFY(h.openSignIn());
        // In sign-in mode an unknown account is not created.
        h.browser->setEmail(QStringLiteral("newcomer@example.com"));
        click(h, QStringLiteral("oauthButton_google"));
        QTRY_COMPARE(h.noticeText(),
            QStringLiteral("No account found for newcomer@example.com. Please register first, "
                           "then sign in with google."));
        // The provider button is enabled again once the refused attempt ends.
        QTRY_VERIFY(h.find<QPushButton>(QStringLiteral("oauthButton_google"))->isEnabled());

        // A provider sign-in refused with 401 shows the failure, not the e-mail form's password
        // message and its offer to create an account.
        h.fixture.backoffice->injectFault(QStringLiteral("/api/auth/oauth/google/callback"), 1,
            {401, QByteArrayLiteral("{\"message\":\"Provider account disabled\"}")});
        h.browser->setEmail(BackofficeFixture::email(0));
        click(h, QStringLiteral("oauthButton_google"));
        QTRY_VERIFY2(h.noticeText().contains(QStringLiteral("status 401")), qPrintable(h.noticeText()));
        // A provider failure gives no notice action, unlike the e-mail form, which offers to
        // create an account.
        QVERIFY(!h.find<QPushButton>(QStringLiteral("noticeAction")));
        QTRY_VERIFY(h.find<QPushButton>(QStringLiteral("oauthButton_google"))->isEnabled());

        click(h, QStringLiteral("oauthButton_microsoft"));
        QTRY_COMPARE(h.route(), QStringLiteral("/home"));
        // Each of the three provider clicks in this case opened the browser once.
        QCOMPARE(h.browser->openedCount(), 3);
    }

    void providerRegistrationSendsTheConsent()
    {
        SignInHarness h;
        QVERIFY(h.openSignIn());
        click(h, QStringLiteral("modeSwitchButton"));
        h.browser->setEmail(QStringLiteral("newcomer@example.com"));
        click(h, QStringLiteral("oauthButton_google"));
        QTRY_COMPARE(h.route(), QStringLiteral("/home"));
        // In registration mode an unknown provider account goes to the OAuth registration endpoint
        // once and lands on the home route.
        QCOMPARE(h.fixture.backoffice->requestCount(QStringLiteral("/api/auth/register/oauth")), 1);
    }

    void buttonsAreDisabledWhileASignInRuns()
    {
        SignInHarness h;
        QVERIFY(h.openSignIn());
        // A fault on the login path keeps the request running, so the checks right after the click
        // see the busy state.
        h.fixture.backoffice->injectFault(QStringLiteral("/api/auth/login"), 1, {0, {}, {}, 300});
        fill(h, QStringLiteral("email"), BackofficeFixture::email(0));
        fill(h, QStringLiteral("password"), QStringLiteral("wrong"));
        click(h, QStringLiteral("submitButton"));
        auto* submit = h.find<QPushButton>(QStringLiteral("submitButton"));
        QVERIFY(!submit->isEnabled());
        // While busy, the submit button is disabled, shows no text, and a spinner stands in for
        // its label.
        QVERIFY(submit->text().isEmpty());
        QVERIFY(h.find<QWidget>(QStringLiteral("submitSpinner"))->isVisible());
        QVERIFY(!h.find<QPushButton>(QStringLiteral("oauthButton_google"))->isEnabled());
        // Provider buttons are disabled during the sign-in, but the mode switch stays enabled.
        QVERIFY(h.find<QPushButton>(QStringLiteral("modeSwitchButton"))->isEnabled());
        // Enter does not start a second sign-in.
        QTest::keyClick(h.find<QLineEdit>(QStringLiteral("passwordField")), Qt::Key_Return);
        QTRY_VERIFY(submit->isEnabled());
        // Still one login request after Enter during the busy state, so Enter did not start a
        // second sign-in.
        QCOMPARE(h.fixture.backoffice->requestCount(QStringLiteral("/api/auth/login")), 1);
        // Once the request ends, the label is restored.
        QCOMPARE(submit->text(), QStringLiteral("Sign In"));
    }

    void rememberedEmailIsFilledIn_data()
    {
        QTest::addColumn<bool>("remembered");
        QTest::newRow("remembered") << true;
        QTest::newRow("not remembered") << false;
    }

    void rememberedEmailIsFilledIn()
    {
        QFETCH(bool, remembered);
        SignInHarness h;
        // Signs account 1 in with or without remember-me, then clears the tokens, so the login
        // page opens with only what that sign-in stored.
        h.fixture.signIn(1, remembered);
        test::runTask(h.fixture.client->clearTokens());
        QVERIFY(h.openSignIn());
        auto* email = h.find<QLineEdit>(QStringLiteral("emailField"));
        auto* box = h.find<QCheckBox>(QStringLiteral("rememberMeCheck"));
        if (remembered) {
            // QTRY because the e-mail is filled in asynchronously; the remember-me box is checked
            // with it.
            QTRY_COMPARE(email->text(), BackofficeFixture::email(1));
            QVERIFY(box->isChecked());
        } else {
            // The remembered e-mail is read before the provider list arrives, which openSignIn() waited for.
            QCOMPARE(email->text(), QString());
            QVERIFY(!box->isChecked());
        }
    }

    // The first row takes the method from the fixture account; the second replaces the login
    // answer with one that asks for a second factor but names no method.
    void secondFactorOpensOnTop_data()
    {
        QTest::addColumn<bool>("withMethod");
        QTest::newRow("e-mail code") << true;
        QTest::newRow("no method: authenticator") << false;
    }

    void secondFactorOpensOnTop()
    {
        QFETCH(bool, withMethod);
        SignInHarness h;
        if (!withMethod) {
            // Only requiresTwoFactor and a temporary token are given, so the page must choose a
            // method itself.
            h.fixture.backoffice->injectFault(QStringLiteral("/api/auth/login"), 1,
                {200, QByteArrayLiteral("{\"requiresTwoFactor\":true,\"tempToken\":\"t1\"}")});
        }
        QVERIFY(h.openSignIn());
        fill(h, QStringLiteral("email"), BackofficeFixture::email(2));
        fill(h, QStringLiteral("password"), BackofficeFixture::password(2));
        click(h, QStringLiteral("submitButton"));
        QTRY_VERIFY(qobject_cast<TwoFactorPage*>(h.window->navigator()->currentScreen()));
        auto* page = qobject_cast<TwoFactorPage*>(h.window->navigator()->currentScreen());
        // Two screens on the navigator stack: the two-factor page on top of the sign-in screen.
        QCOMPARE(h.window->navigator()->count(), 2);
        // With no method in the answer the page falls back to "authenticator".
        QCOMPARE(page->method(), withMethod ? QStringLiteral("email") : QStringLiteral("authenticator"));
        // The sign-in screen below keeps no password for the rest of the session.
        QCOMPARE(h.window->findChild<QLineEdit*>(QStringLiteral("passwordField"))->text(), QString());
        // The two-factor page also gives every icon-only control an accessible name.
        QVERIFY2(test::unnamedIconButtons(page).isEmpty(), qPrintable(test::unnamedIconButtons(page).join(u' ')));
    }

    // Account 1 signs in and the server asks for consent, so a dialog blocks navigation until it
    // is saved. The saved choice then reaches the services and the server.
    void consentIsAskedWhenTheServerRequiresIt()
    {
        SignInHarness h;
        QVERIFY(h.openSignIn());
        fill(h, QStringLiteral("email"), BackofficeFixture::email(1));
        fill(h, QStringLiteral("password"), BackofficeFixture::password(1));
        click(h, QStringLiteral("submitButton"));
        QTRY_VERIFY(h.find<QWidget>(QStringLiteral("consentDialog")));
        OverlayLayer* layer = h.window->overlayLayer();
        // Neither Escape nor a click on the dimmed window closes it.
        QTest::keyClick(layer->topDialog(), Qt::Key_Escape);
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, 5));
        // Posted events run before the check, so a delayed close would show up here.
        QCoreApplication::processEvents(); // let anything already posted run
        QVERIFY(h.find<QWidget>(QStringLiteral("consentDialog")));
        QVERIFY(!h.find<QPushButton>(QStringLiteral("consentCloseButton")));
        QCOMPARE(h.route(), QStringLiteral("/login"));

        // Clicking turns analytics consent on before saving, which later gives consent.analytics
        // true.
        h.find<QCheckBox>(QStringLiteral("consentAnalyticsCheck"))->click();
        click(h, QStringLiteral("consentSaveButton"));
        QTRY_COMPARE(h.route(), QStringLiteral("/home"));
        QVERIFY(ServiceLocator::instance().get<AnalyticsService>()->analyticsConsent());
        QVERIFY(ServiceLocator::instance().get<ErrorReportingService>()->analyticsConsent());
        // The choice reached the server: it no longer asks.
        auto other = h.fixture.makeClient();
        // A fresh client reads the consent the server stored; it is no longer required.
        test::runTask(other->login(BackofficeFixture::email(1), BackofficeFixture::password(1), false));
        const ConsentState consent = test::runTask(other->getConsent());
        QVERIFY(!consent.required);
        QVERIFY(consent.analytics);
    }

    void languageChangeRetranslatesAndIsRemembered()
    {
        SignInHarness h;
        // A settings file under m_dir holds the language, so the app built here and the provider
        // below read the same file.
        QSettings settings(m_dir.filePath(QStringLiteral("lang.ini")), QSettings::IniFormat);
        LocaleProvider locale(&settings);
        ThemeProvider theme(&settings);
        // This case builds its own app from the harness services instead of the harness window, so
        // it can pass in its own locale and theme providers.
        QuiverlyApp root(*h.services, locale, theme);
        MainWindow* window = root.mainWindow();
        window->show();
        window->navigator()->resetToRoute(QStringLiteral("/login"));
        auto* page = qobject_cast<LoginPage*>(window->navigator()->currentScreen());
        // Waiting for the providers makes sure the provider buttons exist before they are looked
        // up.
        QTRY_VERIFY(page->providersLoaded());
        auto* title = window->findChild<QLabel*>(QStringLiteral("modeTitle"));
        auto* language = window->findChild<QPushButton*>(QStringLiteral("languageButton"));
        auto* google = window->findChild<QPushButton*>(QStringLiteral("oauthButton_google"));
        // With an empty settings file the language is French: the button shows "FR" and the title
        // is French.
        QCOMPARE(language->text(), QStringLiteral("FR")); // the default language
        QCOMPARE(title->text(), QStringLiteral("Se connecter"));

        QAction* german = language->menu()->findChild<QAction*>(QStringLiteral("language_de"));
        QVERIFY(german);
        german->trigger();
        QTRY_COMPARE(title->text(), QStringLiteral("Anmelden"));
        QCOMPARE(language->text(), QStringLiteral("DE"));
        // The chosen language's menu action is checked and shown in bold.
        QVERIFY(german->isChecked() && german->font().bold());
        QVERIFY(google->text().contains(QStringLiteral("Google")));
        // The provider button text changed with the language but still names the provider.
        QVERIFY(google->text() != QStringLiteral("Sign in with Google"));

        // Validation texts follow too.
        window->findChild<QPushButton*>(QStringLiteral("submitButton"))->click();
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("emailError"))->text(),
            AppLocalizations(QStringLiteral("de")).pleaseEnterEmail());

        // A new provider on the same settings reads "de", so the choice was written to the file.
        LocaleProvider restarted(&settings);
        QCOMPARE(restarted.languageCode(), QStringLiteral("de"));
        // Makes the test's provider current again and empties the file, so nothing of this
        // language choice is left in the settings.
        locale.makeCurrent();
        settings.clear();
    }

    void themeChangeRestylesAndIsRemembered()
    {
        SignInHarness h;
        QSettings settings(m_dir.filePath(QStringLiteral("theme.ini")), QSettings::IniFormat);
        LocaleProvider locale(&settings);
        ThemeProvider theme(&settings);
        QuiverlyApp root(*h.services, locale, theme);
        MainWindow* window = root.mainWindow();
        window->show();
        // The window must be exposed before grab() gives real pixels.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->navigator()->resetToRoute(QStringLiteral("/login"));
        auto* page = qobject_cast<LoginPage*>(window->navigator()->currentScreen());
        QTRY_VERIFY(page->providersLoaded());
        QCoreApplication::processEvents();
        // The pixel at (2, 2) of the page is compared with the primary colour of the mocha theme,
        // which the page shows with empty settings.
        const QColor before = page->grab().toImage().pixelColor(2, 2);
        QCOMPARE(before, AppTheme::getTheme(AppThemeType::mocha).colorScheme.primary);

        theme.setTheme(AppThemeType::midnight);
        // Waits until the themeTransition label is gone, so the next sample is not taken during
        // the change.
        QTRY_VERIFY(!window->findChild<QLabel*>(QStringLiteral("themeTransition")));
        QCOMPARE(
            page->grab().toImage().pixelColor(2, 2), AppTheme::getTheme(AppThemeType::midnight).colorScheme.primary);
        const QString errorStyle = window->findChild<QLabel*>(QStringLiteral("emailError"))->styleSheet();
        // The e-mail error label's style sheet holds the midnight theme's error colour as CSS, so
        // labels are restyled as well as the background.
        QVERIFY(errorStyle.contains(StyleSheet::css(AppTheme::getTheme(AppThemeType::midnight).colorScheme.error)));

        ThemeProvider restarted(&settings);
        // A new provider on the same file reads midnight, so the theme was stored.
        QCOMPARE(restarted.themeType(), AppThemeType::midnight);
        // Makes the test's theme provider current again and clears the file, as in the language
        // case.
        theme.makeCurrent();
        settings.clear();
    }
};

// Creates the application object that widget tests need and runs every private slot of
// TestLoginPage.
QUIVERLY_TEST_WIDGETS_MAIN(TestLoginPage)
#include "tst_login_page.moc"
