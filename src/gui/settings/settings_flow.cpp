/*
 * Opens the settings dialog over a page and then opens whatever the chosen entry names: the theme
 * picker, the about box or the consent flow. The coroutines guard the flow and the page with
 * QPointer and check them again after every await, because either can go away while a dialog or a
 * server call is pending. Version texts come from the update service, with a fixed fallback.
 */
#include "gui/settings/settings_flow.h"

#include "gui/auth/consent_dialog.h"
#include "gui/settings/about_dialog.h"
#include "gui/settings/settings_dialog.h"
#include "gui/settings/theme_picker_dialog.h"
#include "l10n/app_localizations.h"
#include "session/session_service.h"
#include "updates/auto_update_service.h"

#include <QPointer>

namespace quiverly
{

namespace
{

// Used when there is no update service or when the service reports no current version.
const QString kUnknownVersion = QStringLiteral("0.0.0");

bool isShown(const QPointer<QWidget>& context)
{
    // A destroyed page, which leaves the pointer null, counts as not shown, just like a hidden
    // one.
    return context && context->isVisible();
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
    // After the dialog's co_await, the flow or the page may have been destroyed. The check that
    // follows ends the coroutine before either is touched.
    QPointer<SettingsFlow> self(this);
    QPointer<QWidget> page(context);
    auto* dialog = new SettingsDialog(context, m_services.theme, versionLabel());
    const QVariant choice = co_await dialog->exec();
    if (!self || !isShown(page)) {
        co_return;
    }
    const QString entry = choice.toString();
    // Any result other than the three entry names opens nothing.
    if (entry == SettingsDialog::kTheme) {
        // The picker and the about box are opened without waiting on them. Only the consent flow
        // is awaited, so the task ends once that flow is over.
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
    // The about box gets the raw version, while the settings dialog gets the localised label.
    auto* about = new AboutDialog(context, versionText());
    about->open();
    return about;
}

QCoro::Task<> SettingsFlow::_showConsentSettings(QWidget* context)
{
    // The flow may outlive this object (the page closes meanwhile): it keeps its own services.
    const std::shared_ptr<SessionService> session = m_services.session;
    QPointer<QWidget> page(context);
    if (!session) {
        co_return;
    }
    const ConsentState current = co_await session->consent();
    // The user can close the page while the server call runs, so the page is checked again after
    // each await.
    if (!isShown(page)) {
        co_return;
    }
    const std::optional<ConsentDialog::Choices> choices
        = co_await ConsentDialog::show(page, true, current.analytics, current.marketing);
    // An empty optional means no choice came back from the dialog, and nothing is saved.
    if (!choices || !isShown(page)) {
        co_return;
    }
    // A choice the server did not take is not told: it simply stays as the server had it.
    // Named before the await: g++ 12 mishandles temporaries inside co_await.
    const ConsentChoice choice{
        choices->value(QStringLiteral("analytics"), false), choices->value(QStringLiteral("marketing"), false)};
    // The result of changeConsent is not looked at here.
    co_await session->changeConsent(choice);
}

} // namespace quiverly
