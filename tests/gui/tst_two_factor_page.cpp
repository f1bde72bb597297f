/*
 * Tests for the second-factor screen. reachSecondFactor signs in as fixture account 2 through the
 * sign-in screen and waits until a TwoFactorPage is on top of the navigator. The tests then check
 * wrong and right codes, the local six-character check, the icon and text chosen by the method,
 * the code field's font and disabled button colours under the application style sheet, going back,
 * and ending the post-code steps. Each test builds its own SignInHarness, whose sandbox records
 * requests and the last code it sent. The style-sheet tests restore the previous application style
 * sheet when they finish.
 */
#include "base/task_scope.h"
#include "gui/auth/two_factor_page.h"
#include "gui/common/style_sheet.h"
#include "gui/common/themed_icon.h"
#include "sign_in_harness.h"
#include "theme/theme_provider.h"

using namespace quiverly;
using test::BackofficeFixture;
using test::SignInHarness;

class TestTwoFactorPage : public QObject
{
    Q_OBJECT

    // Signs in as the second-factor account through the sign-in screen and returns the page on top.
    static TwoFactorPage* reachSecondFactor(SignInHarness& h)
    {
        // On any failure the helper returns nullptr, so the caller's QVERIFY(page) fails the test.
        if (!h.openSignIn()) {
            return nullptr;
        }
        h.find<QLineEdit>(QStringLiteral("emailField"))->setText(BackofficeFixture::email(2));
        h.find<QLineEdit>(QStringLiteral("passwordField"))->setText(BackofficeFixture::password(2));
        h.find<QPushButton>(QStringLiteral("submitButton"))->click();
        // qWaitFor polls until the current screen casts to TwoFactorPage and returns false on
        // timeout.
        if (!QTest::qWaitFor([&h] { return qobject_cast<TwoFactorPage*>(h.window->navigator()->currentScreen()); })) {
            return nullptr;
        }
        return qobject_cast<TwoFactorPage*>(h.window->navigator()->currentScreen());
    }

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    void cleanup() { test::resetServices(); }

    void wrongThenRightCode()
    {
        SignInHarness h;
        TwoFactorPage* page = reachSecondFactor(h);
        QVERIFY(page);
        QCOMPARE(h.find<QLabel>(QStringLiteral("twoFactorText"))->text(),
            QStringLiteral("A verification code has been sent to your email"));
        auto* code = h.find<QLineEdit>(QStringLiteral("twoFactorCodeField"));
        QTRY_VERIFY(code->hasFocus());
        // The code the sandbox last issued; it is six characters long.
        const QString right = h.fixture.backoffice->lastTwoFactorCode();
        QCOMPARE(right.size(), 6);
        // Picks a six-character code that is certain to differ from the right one: "111111" if the
        // right code is "000000", otherwise "000000".
        const QString wrong = right == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");

        code->setText(wrong);
        // Return submits the code, like the verify button.
        QTest::keyClick(code, Qt::Key_Return);
        QTRY_VERIFY(!h.noticeText().isEmpty());
        // Waits for loading to end after the refusal, so the retry below is not blocked by a
        // request still running.
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(h.route(), QString()); // still on the second-factor screen

        code->setText(right);
        h.find<QPushButton>(QStringLiteral("twoFactorVerifyButton"))->click();
        QTRY_COMPARE(h.route(), QStringLiteral("/home"));
        // The landing callback ran exactly once and received a schema.
        QCOMPARE(h.landing->count, 1);
        QVERIFY(h.landing->schema); // the demo company has a CRM
        // The sign-in screen stays below the product page; no consent question after a second factor.
        QCOMPARE(h.window->navigator()->count(), 2);
        QVERIFY(!h.find<QWidget>(QStringLiteral("consentDialog")));
    }

    void codeLengthIsCheckedLocally_data()
    {
        // Rows: five characters is refused. Six characters with a leading blank is also refused.
        // Six letters pass, so the check does not require digits. Seven typed characters are cut
        // to six by the field's maximum length and sent.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("sent");
        QTest::newRow("five digits") << QStringLiteral("12345") << false;
        QTest::newRow("blank and five digits") << QStringLiteral(" 12345") << false;
        QTest::newRow("six letters") << QStringLiteral("abcdef") << true;
        QTest::newRow("longer input is cut to six") << QStringLiteral("1234567") << true;
    }

    void codeLengthIsCheckedLocally()
    {
        QFETCH(QString, typed);
        QFETCH(bool, sent);
        SignInHarness h;
        TwoFactorPage* page = reachSecondFactor(h);
        QVERIFY(page);
        auto* code = h.find<QLineEdit>(QStringLiteral("twoFactorCodeField"));
        // Starts from an empty field so that only the typed characters decide the outcome.
        code->clear();
        QTest::keyClicks(code, typed);
        QVERIFY(code->text().size() <= 6);
        h.find<QPushButton>(QStringLiteral("twoFactorVerifyButton"))->click();
        if (sent) {
            // A sent code produces exactly one verify request. Waiting for loading to end keeps
            // the test from finishing while that request runs.
            QTRY_COMPARE(h.fixture.backoffice->requestCount(QStringLiteral("/api/auth/2fa/verify")), 1);
            QTRY_VERIFY(!page->isLoading());
        } else {
            QCOMPARE(h.noticeText(), QStringLiteral("Invalid verification code. Please try again."));
            // After pending events run, a count of zero shows that no verify request was even
            // queued.
            QCoreApplication::processEvents(); // let anything already posted run
            QCOMPARE(h.fixture.backoffice->requestCount(QStringLiteral("/api/auth/2fa/verify")), 0);
        }
    }

    void methodChoosesIconAndText_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("text");
        QTest::newRow("authenticator") << QStringLiteral("authenticator") << QStringLiteral("phone_android")
                                       << QStringLiteral("Enter the code from your authenticator app");
        QTest::newRow("email") << QStringLiteral("email") << QStringLiteral("email")
                               << QStringLiteral("A verification code has been sent to your email");
    }

    void methodChoosesIconAndText()
    {
        QFETCH(QString, method);
        QFETCH(QString, icon);
        QFETCH(QString, text);
        // Built without the sign-in flow, from an empty SignInServices; only the method string
        // chooses the icon and the text, and the field length is six for both methods.
        TwoFactorPage page(SignInServices{}, QStringLiteral("token"), method);
        QCOMPARE(page.findChild<QLabel*>(QStringLiteral("twoFactorText"))->text(), text);
        QCOMPARE(page.findChild<ThemedIcon*>(QStringLiteral("twoFactorIcon"))->iconName(), icon);
        QCOMPARE(page.findChild<QLineEdit*>(QStringLiteral("twoFactorCodeField"))->maxLength(), 6);
    }

    // The code is set large and spaced out; the application's style sheet, which sizes every
    // field, must not shrink it.
    void codeKeepsItsLargeFontUnderTheStyleSheet()
    {
        // The application style sheet is saved and restored at the end, so later tests see the one
        // they had.
        const QString before = qApp->styleSheet();
        qApp->setStyleSheet(StyleSheet::generate(ThemeProvider::currentTheme()));
        {
            TwoFactorPage page(SignInServices{}, QStringLiteral("token"), QStringLiteral("email"));
            auto* code = page.findChild<QLineEdit*>(QStringLiteral("twoFactorCodeField"));
            // ensurePolished applies the style sheet before the font is read. QFontInfo then gives
            // the resolved pixel size, not the requested one.
            code->ensurePolished();
            QCOMPARE(QFontInfo(code->font()).pixelSize(), TwoFactorPage::kCodeFontSize);
            QCOMPARE(code->font().letterSpacing(), qreal(TwoFactorPage::kCodeLetterSpacing));
        }
        qApp->setStyleSheet(before);
    }

    // Buttons disabled while a sign-in or a verification runs look disabled, whatever their
    // colour variant.
    void disabledButtonsLookDisabled_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::newRow("filled") << QStringLiteral("filled");
        QTest::newRow("tonal") << QStringLiteral("tonal");
        QTest::newRow("danger") << QStringLiteral("danger");
    }

    void disabledButtonsLookDisabled()
    {
        QFETCH(QString, variant);
        const QString before = qApp->styleSheet();
        qApp->setStyleSheet(StyleSheet::generate(ThemeProvider::currentTheme()));
        {
            QWidget holder;
            auto* button = new QPushButton(QStringLiteral("Verify"), &holder);
            button->setProperty("variant", variant);
            button->resize(160, 44);
            button->setEnabled(false);
            const QImage image = button->grab().toImage();
            // Samples a pixel at the horizontal centre, four pixels below the top edge, which is
            // inside the button background rather than the label.
            QCOMPARE(image.pixelColor(image.width() / 2, 4).rgb(),
                ThemeProvider::currentTheme().components.disabledButtonBackground.rgb());
        }
        qApp->setStyleSheet(before);
    }

    void backReturnsToSignIn()
    {
        SignInHarness h;
        TwoFactorPage* page = reachSecondFactor(h);
        QVERIFY(page);
        h.find<QPushButton>(QStringLiteral("twoFactorBackButton"))->click();
        // Going back removes the second-factor screen, leaving only the sign-in screen, with the
        // email still filled in.
        QCOMPARE(h.route(), QStringLiteral("/login"));
        QCOMPARE(h.window->navigator()->count(), 1);
        QCOMPARE(h.find<QLineEdit>(QStringLiteral("emailField"))->text(), BackofficeFixture::email(2));
    }

    // Leaving the screen while the steps after the code run ends them: no product page opens and
    // the steps not yet begun (analytics, the AI service) are not taken.
    void backDuringTheStepsAfterTheCodeEndsThem()
    {
        SignInHarness h;
        TwoFactorPage* page = reachSecondFactor(h);
        QVERIFY(page);
        const QString fields = QStringLiteral("/api/config/fields");
        // A 1500 ms delay is injected on the fields endpoint, so the steps after verification
        // stall there long enough for the back button to be pressed mid-way.
        sandbox::Backoffice::Fault slow;
        slow.delayMs = 1500;
        h.fixture.backoffice->injectFault(fields, 1, slow);
        // Request counts are taken before verifying, so only requests made after the code count.
        const int fieldsBefore = h.fixture.backoffice->requestCount(fields);
        const int aiBefore = h.fixture.backoffice->requestCount(QStringLiteral("/api/config/ai"));
        const int trackedBefore = h.fixture.backoffice->requestCount(QStringLiteral("/api/analytics/track"));
        h.find<QLineEdit>(QStringLiteral("twoFactorCodeField"))->setText(h.fixture.backoffice->lastTwoFactorCode());
        h.find<QPushButton>(QStringLiteral("twoFactorVerifyButton"))->click();
        // Waits until the slow fields request has started before going back.
        QTRY_COMPARE(h.fixture.backoffice->requestCount(fields), fieldsBefore + 1);

        h.find<QPushButton>(QStringLiteral("twoFactorBackButton"))->click();
        QCOMPARE(h.route(), QStringLiteral("/login"));
        // Waits up to 15 s until no TaskScope task is running anywhere. Only then are the route,
        // the landing count and the untouched endpoints checked.
        QTRY_COMPARE_WITH_TIMEOUT(TaskScope::runningEverywhere(), 0, 15'000);
        QCOMPARE(h.route(), QStringLiteral("/login"));
        QCOMPARE(h.landing->count, 0);
        QCOMPARE(h.fixture.backoffice->requestCount(QStringLiteral("/api/config/ai")), aiBefore);
        QCOMPARE(h.fixture.backoffice->requestCount(QStringLiteral("/api/analytics/track")), trackedBefore);
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestTwoFactorPage)
#include "tst_two_factor_page.moc"
