#pragma once

#include <QString>
#include <QStringView>

namespace quiverly {

// The one way diagnostic lines are written: "[Tag] message" on the debug console.
// Never pass a token, password or API key in `message`.
void logDebug(QStringView tag, const QString& message);
void logWarning(QStringView tag, const QString& message);

} // namespace quiverly
