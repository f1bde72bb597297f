#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringView>

namespace quiverly
{

// One logging category per subsystem, so that one area's debug output can be turned on alone:
//   QT_LOGGING_RULES="quiverly.extraction.debug=true" quiverly
// Debug lines are off by default in release builds and on in debug builds; warnings are always on.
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

// The category that lines tagged `tag` go to (lcApp for a tag no subsystem claims).
const QLoggingCategory& logCategoryForTag(QStringView tag);

// The one way diagnostic lines are written: "[Tag] message", in the tag's subsystem category.
// Never pass a token, password or API key in `message`.
void logDebug(QStringView tag, const QString& message);
// A line shown even where debug lines are off (a notable decision, not a problem).
void logInfo(QStringView tag, const QString& message);
void logWarning(QStringView tag, const QString& message);

} // namespace quiverly
