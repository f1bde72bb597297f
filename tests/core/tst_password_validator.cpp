/*
 * Tests the password checks of localizedPasswordFormValidator. It returns nullopt when a value
 * passes and otherwise one localized message. With its third argument true, the registration rules
 * apply in a fixed order: required, length of at least 12, common password, three identical
 * characters, then four sequential digits. With false, only emptiness is checked. The run helpers
 * are also tested on short values and non-ASCII digits.
 */
#include "auth/password_validator.h"
#include "test_support.h"

using namespace quiverly;

class TestPasswordValidator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void registrationRules_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // English text, empty when the value passes

        const AppLocalizations en;
        QTest::newRow("empty") << QString() << en.passwordRequired();
        // "Abcdefgh-xy" is 11 characters, one short of the 12 the rule needs.
        QTest::newRow("11 characters") << QStringLiteral("Abcdefgh-xy") << en.passwordMin12Chars();
        // Common passwords are matched regardless of case, so "PassWord1234" and "ADMINISTRATOR"
        // are both refused.
        QTest::newRow("common, partly capitals") << QStringLiteral("PassWord1234") << en.passwordTooCommon();
        QTest::newRow("common administrator") << QStringLiteral("ADMINISTRATOR") << en.passwordTooCommon();
        QTest::newRow("three identical") << QStringLiteral("Abc-xxx-defg") << en.passwordRepeatingChars();
        // The value has both "aaa" and "1234". Only the repeating-characters text is returned, so
        // the repetition rule is checked before the sequence rule.
        QTest::newRow("repetition wins over sequence") << QStringLiteral("aaa-1234-bcd") << en.passwordRepeatingChars();
        QTest::newRow("four ascending digits") << QStringLiteral("Quiver-1234x") << en.passwordSequentialNumbers();
        QTest::newRow("four descending digits") << QStringLiteral("Quiver-9876x") << en.passwordSequentialNumbers();
        // In "1212" every step is one (up, down, up), so a change of direction inside the run
        // still counts as sequential.
        QTest::newRow("direction changes in the run")
            << QStringLiteral("Quiver-1212x") << en.passwordSequentialNumbers();
        // In "1235" the steps are 1, 1, 2. The step of two breaks the run at three digits, so the
        // value passes.
        QTest::newRow("run cut by one step of two") << QStringLiteral("Quiver-1235x") << QString();
        QTest::newRow("digits two apart") << QStringLiteral("Quiver-1357x") << QString();
        QTest::newRow("three sequential digits") << QStringLiteral("Quiver-123-x") << QString();
        QTest::newRow("two identical") << QStringLiteral("Quiver-aa-bb") << QString();
        QTest::newRow("12 characters, fine") << QStringLiteral("Demo-User-20") << QString();
    }

    void registrationRules()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // true selects the registration rules. An empty expected text means the value is accepted.
        const auto error = localizedPasswordFormValidator(value, AppLocalizations(), true);
        QCOMPARE(error.value_or(QString()), expected);
    }

    void signInAcceptsAnyNonEmptyValue()
    {
        const AppLocalizations en;
        // In sign-in mode, nullopt and an empty text give the same "please enter" message. Any
        // non-empty value passes, even short or sequential ones like "x" and "1111".
        QCOMPARE(localizedPasswordFormValidator(std::nullopt, en, false), en.pleaseEnterPassword());
        QCOMPARE(localizedPasswordFormValidator(QString(), en, false), en.pleaseEnterPassword());
        QVERIFY(!localizedPasswordFormValidator(QStringLiteral("x"), en, false));
        QVERIFY(!localizedPasswordFormValidator(QStringLiteral("1111"), en, false));
        QCOMPARE(localizedPasswordFormValidator(std::nullopt, en, true), en.passwordRequired());
    }

    void textsFollowTheLanguage()
    {
        // "court" is five characters, so the length rule fires, and its text must differ from the
        // default English one.
        const AppLocalizations fr(QStringLiteral("fr"));
        QCOMPARE(localizedPasswordFormValidator(QStringLiteral("court"), fr, true), fr.passwordMin12Chars());
        QVERIFY(fr.passwordMin12Chars() != AppLocalizations().passwordMin12Chars());
    }

    void shortValuesNeverMatchTheRunRules()
    {
        // These are the exact thresholds: two identical characters or three sequential digits do
        // not match, while three identical characters or four digits do.
        QVERIFY(!_hasRepeatingChars(u"aa"));
        QVERIFY(_hasRepeatingChars(u"aaa"));
        QVERIFY(!_hasSequentialNumbers(u"123"));
        QVERIFY(_hasSequentialNumbers(u"4321"));
        // Only ASCII digits count: Arabic-Indic digits are not a sequence here.
        QVERIFY(!_hasSequentialNumbers(u"\u0661\u0662\u0663\u0664"));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestPasswordValidator)
#include "tst_password_validator.moc"
