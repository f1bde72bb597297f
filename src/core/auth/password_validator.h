#pragma once

#include "l10n/app_localizations.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace quiverly
{

// Minimum length of a new password, in UTF-16 code units.
inline constexpr int kMinimumPasswordLength = 12;

// Checks a password field. At sign-in only emptiness is refused (old accounts may have short
// passwords); at registration the first failing rule wins: length, common password, three
// identical characters in a row, four sequential digits. Returns the error text, or nothing when
// the value passes.
std::optional<QString> localizedPasswordFormValidator(
    const std::optional<QString>& value, const AppLocalizations& localizations, bool isRegistration);

// The same character three or more times in a row.
bool _hasRepeatingChars(QStringView value);
// Four or more digits in a row, each one up or down from the one before ("1234", "9876", "1212").
bool _hasSequentialNumbers(QStringView value);

} // namespace quiverly
