#pragma once

#include <QLoggingCategory>

namespace quiverly
{

// One logging category per subsystem, so that one area's debug output can be turned on alone:
//   QT_LOGGING_RULES="quiverly.extraction.debug=true" quiverly
// Debug lines are off by default in release builds and on in debug builds; warnings are always on.
// Write to a category directly (`qCDebug(lcCrm) << ...`): the message is only built when the
// category is enabled. Never write a token, password or API key.
Q_DECLARE_LOGGING_CATEGORY(lcApp) // quiverly.app: start-up, navigation, icons
Q_DECLARE_LOGGING_CATEGORY(lcAuth) // quiverly.auth: sign-in, OAuth, second factor
Q_DECLARE_LOGGING_CATEGORY(lcBackend) // quiverly.backend: the back-office client
Q_DECLARE_LOGGING_CATEGORY(lcStorage) // quiverly.storage: keychain, drafts
Q_DECLARE_LOGGING_CATEGORY(lcClipboard) // quiverly.clipboard
Q_DECLARE_LOGGING_CATEGORY(lcExtraction) // quiverly.extraction: rules, web view, AI
Q_DECLARE_LOGGING_CATEGORY(lcProduct) // quiverly.product: product editing and saving
Q_DECLARE_LOGGING_CATEGORY(lcCrm) // quiverly.crm: direct Odoo and Shopify connections
Q_DECLARE_LOGGING_CATEGORY(lcTelemetry) // quiverly.telemetry: error reports, analytics
Q_DECLARE_LOGGING_CATEGORY(lcInterface) // quiverly.ui: localization, themes, help, settings, tour

} // namespace quiverly
