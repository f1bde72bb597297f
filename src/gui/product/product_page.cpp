/*
 * Builds and runs the main product screen. The constructor lays out the header, update banner,
 * clipboard column, product list, form and image strip, and wires their signals to the page's
 * handlers. The shared product view model holds the state, and its changed signal refreshes the
 * header, form and list. Every flow and background check is started through m_work: saving,
 * clearing, signing out, session expiry, feedback, settings and the checks. The first showEvent
 * schedules the startup checks once, and coroutines keep a QPointer to the page plus local
 * shared_ptr copies so that code after each co_await can tell whether the page still exists.
 */
#include "gui/product/product_page.h"

#include "auth/url_opener.h"
#include "backend/backend_api_client.h"
#include "base/app_config.h"
#include "base/detached.h"
#include "base/safe_url.h"
#include "clipboard/clipboard_view_model.h"
#include "credentials/secure_storage_service.h"
#include "crm/active_repository.h"
#include "crm/crm_connector.h"
#include "gui/clipboard/clipboard_image_items_widget.h"
#include "gui/clipboard/clipboard_section.h"
#include "gui/common/coach_mark_overlay.h"
#include "gui/common/loading_dialog.h"
#include "gui/common/navigator.h"
#include "gui/common/notice.h"
#include "gui/common/page_top_bar.h"
#include "gui/crm/crm_login_form.h"
#include "gui/help/feedback_dialog.h"
#include "gui/help/help_page.h"
#include "gui/product/action_buttons.h"
#include "gui/product/fetch_all_flow.h"
#include "gui/product/logout_warning_dialog.h"
#include "gui/product/page_message_dialog.h"
#include "gui/product/product_fetch_flow.h"
#include "gui/product/product_form.h"
#include "gui/product/product_list_section.h"
#include "gui/product/product_page_header.h"
#include "gui/product/product_page_presenter.h"
#include "gui/product/product_page_shortcuts.h"
#include "gui/settings/settings_flow.h"
#include "gui/tutorial/tutorial_targets.h"
#include "gui/update/download_dialog.h"
#include "gui/update/update_banner.h"
#include "l10n/app_localizations.h"
#include "net/network_access.h"
#include "product/product_view_model.h"
#include "session/session_service.h"
#include "telemetry/analytics_service.h"
#include "telemetry/error_reporting_service.h"
#include "theme/app_theme.h"
#include "theme/theme_provider.h"
#include "tutorial/tutorial_service.h"
#include "updates/auto_update_service.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{

// Operations of the view model started and not awaited by the page: the frame holds the view
// model, so it outlives the page when the page closes first.
QCoro::Task<> loadUserInfoOf(std::shared_ptr<ProductViewModel> viewModel)
{
    co_await viewModel->loadUserInfo();
}

// The connector and connection info are taken by value, so both live in the coroutine frame; the
// check's result is handed unchanged to the callback in _checkCrmCredentials.
QCoro::Task<CrmCheckResult> checkCrmCredentialsOf(
    std::shared_ptr<CrmConnector> connector, std::optional<QJsonObject> info)
{
    co_return co_await connector->checkCrmCredentials(std::move(info));
}

// The fetch lambda holds its own copy of the client, so the update service can call it whenever it
// needs the latest version without going through the page.
QCoro::Task<> checkForUpdatesOf(std::shared_ptr<AutoUpdateService> updates, std::shared_ptr<BackendApiClient> client)
{
    // The request is made into a task first: g++ 12 may destroy a temporary of a co_await
    // expression twice.
    const AutoUpdateService::FetchLatest fetchLatest = [client] { return client->getLatestVersion(); };
    QCoro::Task<bool> check = updates->checkForUpdates(fetchLatest);
    co_await std::move(check);
}

// Yields the stored completion flag to the callback in _checkAndShowTutorial.
QCoro::Task<bool> isTutorialCompletedOf(std::shared_ptr<TutorialService> tutorial)
{
    co_return co_await tutorial->isTutorialCompleted();
}

} // namespace

// Initialisation follows the member declaration order. m_services is moved in first, so the
// clipboard, the view model factory and the connector are read from it. m_viewModel, built from
// the schema or an empty FieldSchema, exists before the list and form that take its raw pointer.
// The unique_ptr from the factory becomes a shared_ptr here.
ProductPage::ProductPage(ProductPageServices services, std::optional<FieldSchema> fieldSchema,
    std::optional<QJsonObject> crmConnectionInfo, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_fieldSchema(std::move(fieldSchema))
    , m_crmConnectionInfo(std::move(crmConnectionInfo))
    , m_clipboard(m_services.clipboard)
    , m_viewModel(m_services.createViewModel(m_fieldSchema.value_or(FieldSchema())))
    , m_presenter(std::make_shared<ProductPagePresenter>(this, m_services.urlOpener))
    , m_crmConnector(m_services.crmConnector)
    , m_header(new ProductPageHeader(this))
    , m_clipboardHost(new QWidget(this))
    , m_productList(new ProductListSection(m_viewModel.get(), this))
    , m_form(new ProductForm(m_viewModel.get(), m_clipboard, m_fieldSchema.value_or(FieldSchema()), this))
    , m_imageStripHost(new QWidget(this))
{
    setObjectName(QStringLiteral("productPage"));
    // The AI is asked for the company's own fields; without a schema its default list applies.
    if (m_fieldSchema && !m_fieldSchema->isEmpty()) {
        m_clipboard->setAiFieldDefinitions(AIFieldDefinition::fromBackendFields(*m_fieldSchema));
    }
    m_client = m_services.backend;
    m_updates = m_services.updates;
    m_tutorial = m_services.tutorial;
    m_urlOpener = m_services.urlOpener;
    m_settings = new SettingsFlow(m_services.settings, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    // The banner sits between the header and the body; building it here sets m_updateBanner before
    // showEvent starts the update check.
    layout->addWidget(_buildUpdateBanner());
    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    m_clipboardHost->setObjectName(QStringLiteral("clipboardColumnHost"));
    auto* clipboardLayout = new QVBoxLayout(m_clipboardHost);
    clipboardLayout->setContentsMargins(0, 0, 0, 0);
    // With stretches 4, 2 and 6 the extra width is split 4/12, 2/12 and 6/12 as far as size hints
    // allow; for example 1200 spare pixels give roughly 400 to the clipboard column, 200 to the
    // list and 600 to the form.
    body->addWidget(m_clipboardHost, kClipboardStretch);
    body->addWidget(m_productList, kProductListStretch);
    body->addWidget(m_form, kFormStretch);
    // Stretch 1 gives the body all the height left by the header, the banner and the image strip,
    // whose height resizeEvent fixes.
    layout->addLayout(body, 1);
    m_imageStripHost->setObjectName(QStringLiteral("imageStripHost"));
    auto* stripLayout = new QVBoxLayout(m_imageStripHost);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_imageStripHost);

    // The clipboard column, the image strip and the fetch flow of the link cards.
    auto* clipboardSection = new ClipboardSection(*m_clipboard, m_clipboardHost);
    clipboardLayout->addWidget(clipboardSection);
    stripLayout->addWidget(new ClipboardImageItemsWidget(*m_clipboard, m_imageStripHost));
    auto* fetchFlow = new ProductFetchFlow(this, *m_viewModel, *m_clipboard);
    fetchFlow->setCrmConnectionInfo(m_crmConnectionInfo);
    connect(fetchFlow, &ProductFetchFlow::fieldSourcesFilled, m_form, &ProductForm::setFieldSources);
    // The index the section sends is dropped; only the URL reaches the fetch flow.
    connect(clipboardSection, &ClipboardSection::fetchRequested, fetchFlow,
        [fetchFlow](qsizetype, const QString& url) { fetchFlow->fetch(url); });
    // The fetch-all flow gets the single-link flow by reference besides the view model and
    // clipboard.
    auto* fetchAllFlow = new FetchAllFlow(this, *m_viewModel, *m_clipboard, *fetchFlow);
    connect(clipboardSection, &ClipboardSection::fetchAllRequested, fetchAllFlow, &FetchAllFlow::fetchAll);

    // Header actions start their coroutines in m_work rather than running them loose, so a
    // sign-out or settings dialog still pending is tied to the page's lifetime.
    connect(m_header, &ProductPageHeader::logoutRequested, this, [this] { m_work.start(_logout()); });
    connect(m_header, &ProductPageHeader::feedbackRequested, this, &ProductPage::openFeedback);
    connect(m_header, &ProductPageHeader::helpRequested, this, &ProductPage::openHelp);
    connect(m_header, &ProductPageHeader::settingsRequested, this,
        [this] { m_work.start(m_settings->_showSettingsDialog(this)); });
    connect(m_header, &ProductPageHeader::tutorialRequested, this, &ProductPage::_showTutorial);
    connect(m_productList, &ProductListSection::addProductRequested, this, &ProductPage::addProduct);
    connect(m_form, &ProductForm::configureCrmRequested, this, &ProductPage::_openCrmConfiguration);
    // The CRM sign-in form stands in for the form until direct credentials are confirmed.
    if (m_crmConnectionInfo) {
        // The sign-in form is handed to m_form; setCrmCredentialsValid removes it once, whether
        // the background check or this form reports the connection first.
        auto* crmForm = new CrmLoginForm(m_crmConnector, m_services.urlOpener, m_crmConnectionInfo, m_form);
        connect(crmForm, &CrmLoginForm::connected, this, &ProductPage::setCrmCredentialsValid);
        m_form->setCrmForm(crmForm);
    }
    ActionButtons* actions = m_form->actionButtons();
    // Each button starts its coroutine in m_work; save() itself ignores a request while another
    // save runs.
    connect(actions, &ActionButtons::saveRequested, this, [this] { m_work.start(saveCurrentProduct()); });
    connect(actions, &ActionButtons::saveAllRequested, this, [this] { m_work.start(saveAllProducts()); });
    connect(actions, &ActionButtons::clearAllRequested, this, [this] { m_work.start(confirmClearAll()); });
    m_shortcuts = new ProductPageShortcuts(this);
    // updateSaveActions uses m_shortcuts, so this connection is made only after the shortcuts
    // exist.
    connect(m_viewModel.get(), &ProductViewModel::savingChanged, this, &ProductPage::updateSaveActions);
    // A save still running when the page goes (signed out, session expired, window closed) stops,
    // with its request.
    m_work.onCancel([viewModel = std::weak_ptr<ProductViewModel>(m_viewModel)] {
        // The weak_ptr keeps the cancel handler from holding the view model alive; once it is
        // gone, lock yields null and nothing is stopped.
        if (const std::shared_ptr<ProductViewModel> model = viewModel.lock()) {
            model->stopSaving();
        }
    });
    // The form always shows the view model's state; the session check starts with the first frame.
    connect(m_viewModel.get(), &ProductViewModel::changed, this, &ProductPage::refresh);
    // Shown over whatever the window shows: the list is tried again in the background.
    connect(m_viewModel.get(), &ProductViewModel::draftsNotKept, this,
        [this] { Notice::showWarning(window(), AppLocalizations::of().draftsNotKept()); });
    // Fills the header, form and list from what the view model already holds, before any changed
    // signal arrives.
    refresh();
}

// After this body, m_work, declared last, is destroyed first among the members, then the shared
// pointers; the child widgets are deleted later by the QWidget destructor, so the view model must
// no longer reach refresh or the auth check.
ProductPage::~ProductPage()
{
    // Stop listening before the children go; the view model itself may live on in a running save.
    disconnect(m_viewModel.get(), nullptr, this, nullptr);
}

void ProductPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // m_started limits the startup work to the first show; hiding and showing the page again does
    // nothing here.
    if (m_started) {
        return;
    }
    m_started = true;
    // After the first frame: the user's details, the tour and update checks, then listening to the
    // view model.
    QTimer::singleShot(0, this, [this] {
        m_work.start(loadUserInfoOf(m_viewModel));
        _checkCrmCredentials();
        _checkAndShowTutorial();
        _checkForUpdates();
        // The direct call after connecting handles an auth error already set before this point;
        // later ones arrive through changed.
        connect(m_viewModel.get(), &ProductViewModel::changed, this, &ProductPage::_checkForAuthError);
        _checkForAuthError();
    });
}

void ProductPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Each child adapts to the page's new size; for example a height of 1000 px fixes the image
    // strip at qRound(1000 × 0.18) = 180 px.
    const QSize size = event->size();
    m_header->applyWindowWidth(size.width());
    m_form->applyWindowSize(size);
    m_productList->setWindowWidth(size.width());
    m_imageStripHost->setFixedHeight(qRound(size.height() * kImageStripFraction));
}

void ProductPage::refresh()
{
    // Runs on every changed signal, so a role arriving with the user info also updates the
    // administrator flag on the form.
    m_header->setUser(m_viewModel->userEmail(), m_viewModel->userName(), m_viewModel->userRole());
    m_form->setAdministrator(ProductForm::isAdministratorRole(m_viewModel->userRole()));
    m_form->refresh();
    m_productList->refresh();
}

void ProductPage::_checkForAuthError()
{
    // Clearing the flag before starting the flow stops a further changed signal from starting it
    // again; _handleSessionExpired also guards with m_sessionExpiredRunning.
    if (m_viewModel->hasAuthError()) {
        m_viewModel->clearAuthError();
        m_work.start(_handleSessionExpired());
    }
}

void ProductPage::addProduct()
{
    // hasForm is checked first, so validate runs only when a form exists; an invalid form adds
    // nothing.
    if (m_form->hasForm() && m_form->validate()) {
        m_viewModel->addProduct();
    }
}

void ProductPage::_openCrmConfiguration()
{
    const QUrl url(AppConfig::adminPortalUrl() + QStringLiteral("/dashboard/crm"));
    // Only a web address is handed to the browser; anything else is not opened.
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https")) {
        return;
    }
    m_services.urlOpener->openUrl(url);
}

void ProductPage::_checkCrmCredentials()
{
    // A connected result removes the sign-in form. An unreachable CRM shows the retry notice
    // unless credentials were already confirmed meanwhile, for example by the sign-in form. Any
    // other state leaves the form as it is.
    m_work.start(checkCrmCredentialsOf(m_crmConnector, m_crmConnectionInfo), [this](CrmCheckResult result) {
        if (result.isConnected()) {
            setCrmCredentialsValid();
        } else if (result.state == CrmCheckResult::State::Unreachable && !m_crmCredentialsValid) {
            showCrmCheckProblem(result.problem);
        }
    });
}

void ProductPage::showCrmCheckProblem(const QString& problem)
{
    // A hidden page shows no notice and offers no retry.
    if (!isVisible()) {
        return;
    }
    // The stored sign-in was kept: say why it could not be checked, and offer to try again.
    const AppLocalizations l10n = AppLocalizations::of();
    NoticeOptions options;
    options.background = OutcomeColors::warning;
    options.icon = QStringLiteral("cloud_off");
    options.duration = kCrmProblemNoticeDuration;
    options.actionLabel = l10n.translate(u"retry");
    // The notice can outlive the page; through the QPointer, the retry does nothing once the page
    // is deleted.
    const QPointer<ProductPage> self(this);
    options.action = [self] {
        if (self) {
            self->_checkCrmCredentials();
        }
    };
    QString text = l10n.crmCheckUnreachable();
    // A non-empty problem is appended in parentheses: "timeout" gives the message followed by "
    // (timeout)".
    if (!problem.isEmpty()) {
        text += QStringLiteral(" (") + problem + QLatin1Char(')');
    }
    Notice::show(this, text, std::move(options));
}

void ProductPage::setCrmCredentialsValid()
{
    // Idempotent: the flag is set and the sign-in form removed once, whichever of the check and
    // the form reports first.
    if (m_crmCredentialsValid) {
        return;
    }
    m_crmCredentialsValid = true;
    m_form->setCrmForm(nullptr);
}

void ProductPage::openHelp()
{
    PageTopBar::pushPage(
        this, new HelpPage(ProductForm::isAdministratorRole(m_viewModel->userRole()), m_viewModel->apiClient()));
}

void ProductPage::openFeedback()
{
    m_work.start(FeedbackDialog::show(this, m_viewModel->apiClient()));
}

void ProductPage::goToLogin()
{
    // Walks up the parent chain to the nearest Navigator; with no Navigator among the ancestors,
    // nothing happens.
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(widget)) {
            navigator->resetToRoute(QStringLiteral("/login"));
            return;
        }
    }
}

QCoro::Task<> ProductPage::_handleSessionExpired()
{
    // A second expiry while the first is in progress returns at once.
    if (m_sessionExpiredRunning) {
        co_return;
    }
    m_sessionExpiredRunning = true;
    QPointer<ProductPage> self(this);
    if (const std::shared_ptr<SessionService> session = m_services.session) {
        // Without a session service the expiry step is skipped and the dialog still shows.
        co_await session->expire();
    }
    if (!self || !self->isVisible()) {
        co_return;
    }
    const AppLocalizations l10n = AppLocalizations::of();
    QList<PageMessageDialog::Button> buttons;
    // There is a single OK button; its result is not used, since any way of closing the dialog
    // leads on to sign-in.
    buttons.append({QStringLiteral("sessionExpiredOkButton"), l10n.translate(u"ok"), QVariant(true), false});
    auto* dialog
        = new PageMessageDialog(self, false, QStringLiteral("info"), ThemeProvider::currentTheme().colorScheme.primary,
            l10n.translate(u"session_expired"), l10n.translate(u"session_expired_message"), buttons);
    dialog->setObjectName(QStringLiteral("sessionExpiredDialog"));
    const QVariant result = co_await dialog->exec();
    Q_UNUSED(result);
    // The page is checked again after the dialog, since it may have been deleted or hidden while
    // the dialog was open.
    if (!self || !self->isVisible()) {
        co_return;
    }
    // The flag is cleared before goToLogin, after which the page is deleted.
    self->m_sessionExpiredRunning = false;
    self->goToLogin();
}

QCoro::Task<> ProductPage::_logout()
{
    QPointer<ProductPage> self(this);
    // The copy keeps the view model alive across the dialogs and the sign-out even if the page is
    // deleted meanwhile.
    std::shared_ptr<ProductViewModel> viewModel = m_viewModel;
    // isSaving covers both the page's key-reading phase and the view model's own save.
    if (isSaving()) {
        // Signing out stops the save: asked first, since the products not yet sent are lost.
        const bool stop = co_await LogoutWarningDialog::showSaveRunning(this, LogoutWarningType::saveRunning);
        if (!stop || !self) {
            co_return;
        }
        viewModel->stopSaving();
    } else {
        // The dialog gets whether any data is filled and the product count.
        const bool confirmed = co_await LogoutWarningDialog::show(
            this, viewModel->hasAnyFilledData(), int(viewModel->products().size()));
        if (!confirmed || !self) {
            co_return;
        }
    }
    // The QPointer tells whether the loading dialog was deleted during the sign-out.
    QPointer<LoadingDialog> loading = _showLoadingDialog(self);
    // A failed sign-out on the server still signs the user out here.
    viewModel->discardDrafts();
    if (const std::shared_ptr<SessionService> session = m_services.session) {
        co_await session->signOut(viewModel->sharedRepository());
    }
    // If the page went or was hidden during the sign-out, the loading dialog is not dismissed and
    // no navigation happens here.
    if (!self || !self->isVisible()) {
        co_return;
    }
    if (loading) {
        loading->dismiss();
    }
    self->goToLogin();
}

QCoro::Task<> ProductPage::saveCurrentProduct()
{
    // save's task is returned directly instead of awaited, so no extra coroutine frame wraps it.
    return save(false);
}

QCoro::Task<> ProductPage::saveAllProducts()
{
    return save(true);
}

QCoro::Task<bool> ProductPage::confirmQuit()
{
    // Without a save running, the window may close at once.
    if (!isSaving()) {
        co_return true;
    }
    QPointer<ProductPage> self(this);
    std::shared_ptr<ProductViewModel> viewModel = m_viewModel;
    const bool quit = co_await LogoutWarningDialog::showSaveRunning(this, LogoutWarningType::quitWhileSaving);
    if (!quit || !self) {
        co_return false;
    }
    // The save stops after its current step; the list, with what was not saved, is written now.
    viewModel->stopSaving();
    viewModel->flushDrafts();
    co_return true;
}

bool ProductPage::isSaving() const
{
    // m_saving covers the span from a passed validation until the view model's own save ends,
    // including the key read, before the view model reports saving.
    return m_saving || m_viewModel->isSaving();
}

void ProductPage::updateSaveActions()
{
    // Buttons and shortcuts get the same state, so neither can start a second save.
    const bool saving = isSaving();
    m_form->actionButtons()->setSaving(saving);
    m_shortcuts->setSaving(saving);
}

QCoro::Task<> ProductPage::save(bool all)
{
    // One save at a time from the first click or key press: the stored key is read before the
    // view model starts, and a second trigger must not slip in meanwhile.
    if (isSaving()) {
        co_return;
    }
    // Taken before the first await; after it, only self and the local shared_ptr copies are used.
    QPointer<ProductPage> self(this);
    if (!m_form->validate()) {
        Notice::showError(this, AppLocalizations::of().translate(u"validation_required_fields_missing"));
        co_return;
    }
    m_saving = true;
    updateSaveActions();
    // The guard resets the flag on every exit after this point: early returns, session expiry, and
    // destruction of the coroutine frame when the task is cancelled. It does so only while the
    // page exists.
    const auto saved = qScopeGuard([self] {
        if (self) {
            self->m_saving = false;
            self->updateSaveActions();
        }
    });
    std::shared_ptr<ProductViewModel> viewModel = m_viewModel;
    std::shared_ptr<ProductPresenter> presenter = m_presenter;
    const auto credentials = co_await viewModel->getApiKeyAndUid();
    if (!self) {
        co_return;
    }
    // An empty result from getApiKeyAndUid is treated as an expired session and no save starts.
    if (!credentials) {
        co_await self->_handleSessionExpired();
        co_return;
    }
    // Awaited here so that the page counts as saving until the result: the view model outlives the
    // page if the page closes first.
    if (all) {
        co_await viewModel->saveProducts(presenter);
    } else {
        co_await viewModel->saveProduct(presenter);
    }
}

QCoro::Task<> ProductPage::confirmClearAll()
{
    QPointer<ProductPage> self(this);
    std::shared_ptr<ProductViewModel> viewModel = m_viewModel;
    const AppLocalizations l10n = AppLocalizations::of();
    QList<PageMessageDialog::Button> buttons;
    buttons.append({QStringLiteral("clearAllCancelButton"), l10n.translate(u"cancel"), QVariant(false), false});
    // Cancel carries false and Clear all carries true.
    buttons.append({QStringLiteral("clearAllConfirmButton"), l10n.translate(u"clear_all"), QVariant(true), true});
    auto* dialog
        = new PageMessageDialog(this, false, QStringLiteral("warning"), ThemeProvider::currentTheme().colorScheme.error,
            l10n.translate(u"confirm_action"), l10n.translate(u"confirm_clear_all"), buttons);
    dialog->setObjectName(QStringLiteral("clearAllDialog"));
    const QVariant result = co_await dialog->exec();
    // The list is cleared only when the result converts to true and the page still exists.
    if (self && result.toBool()) {
        viewModel->clearAll();
    }
}

UpdateBanner* ProductPage::_buildUpdateBanner()
{
    // The banner shares the update service and forwards its download request to downloadUpdate.
    m_updateBanner = new UpdateBanner(m_updates, this);
    connect(m_updateBanner, &UpdateBanner::downloadRequested, this, &ProductPage::downloadUpdate);
    return m_updateBanner;
}

void ProductPage::_checkForUpdates()
{
    m_work.start(checkForUpdatesOf(m_updates, m_client));
}

void ProductPage::downloadUpdate(const QString& downloadUrl)
{
    // Only a web page address reaches the browser; anything else is offered as text to copy.
    const bool opened = openServerAddress(*m_urlOpener, downloadUrl);
    // The dialog appears only while the page is visible and is told whether the browser was
    // opened.
    if (isVisible()) {
        _showDownloadDialog(this, downloadUrl, opened);
    }
}

void ProductPage::_checkAndShowTutorial()
{
    // When the tour was never completed, a timer waits kTutorialDelayMs and shows it if the page
    // is then visible; Qt drops the timer with the page.
    m_work.start(isTutorialCompletedOf(m_tutorial), [this](bool completed) {
        if (completed) {
            return;
        }
        QTimer::singleShot(kTutorialDelayMs, this, [this] {
            if (isVisible()) {
                _showTutorial();
            }
        });
    });
}

CoachMarkOverlay* ProductPage::tutorialOverlay() const
{
    // Searches the whole window, not just the page; overlays that finished but remain in the tree
    // are skipped.
    const auto overlays = window()->findChildren<CoachMarkOverlay*>();
    for (CoachMarkOverlay* overlay : overlays) {
        if (!overlay->isFinished()) {
            return overlay;
        }
    }
    return nullptr;
}

void ProductPage::_showTutorial()
{
    // A running overlay keeps a second one from opening.
    if (tutorialOverlay()) {
        return;
    }
    // Finishing and skipping both mean the user has seen the tour.
    const std::shared_ptr<TutorialService> tutorial = m_tutorial;
    // The marking is started detached, not in m_work, so it is not bound to the page's task scope.
    const auto markCompleted = [tutorial] { startDetached(tutorial->markTutorialCompleted()); };
    auto* overlay = new CoachMarkOverlay(this, TutorialTargets::buildTargets(this),
        ThemeProvider::currentTheme().colorScheme.primary, AppLocalizations::of().translate(u"tutorial_skip"),
        markCompleted, markCompleted);
    overlay->open();
}

void ProductPage::_showDownloadDialog(QWidget* context, const QString& downloadUrl, bool browserOpened)
{
    (new DownloadDialog(context, downloadUrl, browserOpened))->open();
}

LoadingDialog* ProductPage::_showLoadingDialog(QWidget* context)
{
    return showLoadingDialog(context);
}

} // namespace quiverly
