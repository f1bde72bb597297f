#include "gui/settings/settings_flow.h"

#include "app/app_exception.h"
#include "app/log.h"
#include "backend/backend_api_client.h"
#include "gui/auth/consent_dialog.h"
#include "gui/settings/about_dialog.h"
#include "gui/settings/settings_dialog.h"
#include "gui/settings/theme_picker_dialog.h"
#include "l10n/app_localizations.h"
#include "telemetry/analytics_service.h"
#include "telemetry/error_reporting_service.h"
#include "updates/auto_update_service.h"

#include <QJsonObject>
#include <QPointer>

namespace quiverly
{

namespace
{

constexpr QStringView kTag = u"Settings";
const QString kUnknownVersion = QStringLiteral("0.0.0");

bool isShown(const QPointer<QWidget>& context)
{
    return context && context->isVisible();
}

bool acceptedIn(const QJsonObject& consent, QStringView kind)
{
    const QJsonValue accepted = consent.value(kind).toObject().value(u"accepted");
    return accepted.isBool() && accepted.toBool();
}

} // namespace

SettingsFlow::SettingsFlow(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

QString SettingsFlow::versionText() const
{
    if (m_services.updates && m_services.updates->currentVersion()) {
        return *m_services.updates->currentVersion();
    }
    return kUnknownVersion;
}

QString SettingsFlow::versionLabel() const
{
    return AppLocalizations::of().versionLabel(versionText());
}

QCoro::Task<> SettingsFlow::_showSettingsDialog(QWidget* context)
{
    QPointer<SettingsFlow> self(this);
    QPointer<QWidget> page(context);
    auto* dialog = new SettingsDialog(context, m_services.theme, versionLabel());
    const QVariant choice = co_await dialog->exec();
    if (!self || !isShown(page)) {
        co_return;
    }
    const QString entry = choice.toString();
    if (entry == SettingsDialog::kTheme) {
        self->_showThemePicker(page);
    } else if (entry == SettingsDialog::kConsent) {
        co_await self->_showConsentSettings(page);
    } else if (entry == SettingsDialog::kAbout) {
        self->_showAboutBox(page);
    }
}

ThemePickerDialog* SettingsFlow::_showThemePicker(QWidget* context)
{
    if (!m_services.theme || !context || !context->isVisible()) {
        return nullptr;
    }
    auto* picker = new ThemePickerDialog(context, *m_services.theme);
    picker->open();
    return picker;
}

AboutDialog* SettingsFlow::_showAboutBox(QWidget* context)
{
    if (!context || !context->isVisible()) {
        return nullptr;
    }
    auto* about = new AboutDialog(context, versionText());
    about->open();
    return about;
}

QCoro::Task<> SettingsFlow::_showConsentSettings(QWidget* context)
{
    // The flow may outlive this object (the page closes meanwhile): it keeps its own services.
    const std::shared_ptr<BackendApiClient> client = m_services.client;
    const std::shared_ptr<AnalyticsService> analytics = m_services.analytics;
    const std::shared_ptr<ErrorReportingService> errorReporting = m_services.errorReporting;
    QPointer<QWidget> page(context);
    if (!client) {
        co_return;
    }
    bool analyticsAccepted = false;
    bool marketingAccepted = false;
    try {
        const QJsonObject answer = co_await client->getConsent();
        const QJsonObject consent = answer.value(u"consent").toObject();
        analyticsAccepted = acceptedIn(consent, u"analytics");
        marketingAccepted = acceptedIn(consent, u"marketing");
    } catch (...) {
        logDebug(kTag, QStringLiteral("Consent not read: ") + describeException(std::current_exception()));
        analyticsAccepted = false;
        marketingAccepted = false;
    }
    if (!isShown(page)) {
        co_return;
    }
    const std::optional<ConsentDialog::Choices> choices
        = co_await ConsentDialog::show(page, true, analyticsAccepted, marketingAccepted);
    if (!choices || !isShown(page)) {
        co_return;
    }
    const bool analyticsChoice = choices->value(QStringLiteral("analytics"), false);
    const bool marketingChoice = choices->value(QStringLiteral("marketing"), false);
    try {
        co_await client->updateConsent(analyticsChoice, marketingChoice);
        if (analytics) {
            analytics->setAnalyticsConsent(analyticsChoice);
        }
        if (errorReporting) {
            errorReporting->setAnalyticsConsent(analyticsChoice);
        }
    } catch (...) {
        // The user is not told: the choice simply stays as the server had it.
        logDebug(kTag, QStringLiteral("Consent not saved: ") + describeException(std::current_exception()));
    }
}

} // namespace quiverly
