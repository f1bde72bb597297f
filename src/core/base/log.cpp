/*
 * Defines the ten subsystem logging categories declared in the header, each showing messages from
 * kDefaultLevel upward unless logging rules override it.
 */
#include "base/log.h"

namespace quiverly
{

namespace
{
#ifdef QT_NO_DEBUG
// Release builds (QT_NO_DEBUG) start at info, so a category's debug lines need a logging rule to
// appear.
constexpr QtMsgType kDefaultLevel = QtInfoMsg;
#else
constexpr QtMsgType kDefaultLevel = QtDebugMsg;
#endif
} // namespace

Q_LOGGING_CATEGORY(lcApp, "quiverly.app", kDefaultLevel)
Q_LOGGING_CATEGORY(lcAuth, "quiverly.auth", kDefaultLevel)
Q_LOGGING_CATEGORY(lcBackend, "quiverly.backend", kDefaultLevel)
Q_LOGGING_CATEGORY(lcStorage, "quiverly.storage", kDefaultLevel)
Q_LOGGING_CATEGORY(lcClipboard, "quiverly.clipboard", kDefaultLevel)
Q_LOGGING_CATEGORY(lcExtraction, "quiverly.extraction", kDefaultLevel)
Q_LOGGING_CATEGORY(lcProduct, "quiverly.product", kDefaultLevel)
Q_LOGGING_CATEGORY(lcCrm, "quiverly.crm", kDefaultLevel)
Q_LOGGING_CATEGORY(lcTelemetry, "quiverly.telemetry", kDefaultLevel)
Q_LOGGING_CATEGORY(lcInterface, "quiverly.ui", kDefaultLevel)

} // namespace quiverly
