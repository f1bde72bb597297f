/*
 * Checks password fields. A run counter finds identical characters and another finds digits that
 * step by one; the form validator applies these after the length rule and the common-password
 * rule.
 */
#include "auth/password_validator.h"

#include <array>

namespace quiverly
{

namespace
{

// Runs longer than these are refused, so three identical characters or four stepping digits fail.
constexpr int kMaxIdenticalInARow = 2;
constexpr int kMaxSequentialDigits = 3;

// Compared with the lower-cased value; long enough to pass the length rule, too obvious to allow.
constexpr std::array<QStringView, 2> kCommonPasswords = {u"password1234", u"administrator"};

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

bool _hasRepeatingChars(QStringView value)
{
    // The first character counts as a run of 1, so empty and one-character values pass. For
    // example, "xaaa" reaches 3 at its last 'a' and is refused.
    int run = 1;
    for (qsizetype i = 1; i < value.size(); ++i) {
        run = value[i] == value[i - 1] ? run + 1 : 1;
        if (run > kMaxIdenticalInARow) {
            return true;
        }
    }
    return false;
}

bool _hasSequentialNumbers(QStringView value)
{
    int run = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (!isAsciiDigit(value[i])) {
            run = 0;
            continue;
        }
        // The step is measured only when the previous character was a digit (run > 0). A step of 0
        // or ±2 restarts the run at 1: "1357" never passes 1, while "1212" reaches 4.
        if (run > 0) {
            const int step = value[i].unicode() - value[i - 1].unicode();
            run = (step == 1 || step == -1) ? run + 1 : 1;
        } else {
            run = 1;
        }
        if (run > kMaxSequentialDigits) {
            return true;
        }
    }
    return false;
}

std::optional<QString> localizedPasswordFormValidator(
    const std::optional<QString>& value, const AppLocalizations& localizations, bool isRegistration)
{
    const bool empty = !value || value->isEmpty();
    if (!isRegistration) {
        return empty ? std::optional<QString>(localizations.pleaseEnterPassword()) : std::nullopt;
    }
    if (empty) {
        return localizations.passwordRequired();
    }
    if (value->size() < kMinimumPasswordLength) {
        return localizations.passwordMin12Chars();
    }
    const QString lower = value->toLower();
    for (QStringView common : kCommonPasswords) {
        if (lower == common) {
            return localizations.passwordTooCommon();
        }
    }
    if (_hasRepeatingChars(*value)) {
        return localizations.passwordRepeatingChars();
    }
    if (_hasSequentialNumbers(*value)) {
        return localizations.passwordSequentialNumbers();
    }
    return std::nullopt;
}

} // namespace quiverly
