#pragma once

#include "base/task_scope.h"
#include "fields/field_schema.h"
#include "gui/settings/settings_flow.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class TestCrmLogin;
class TestScreenshots;
class TestUpdateBanner;

namespace quiverly
{

class AutoUpdateService;
class BackendApiClient;
class ClipboardViewModel;
class CoachMarkOverlay;
class CrmConnector;
class UrlOpener;
class LoadingDialog;
class ProductForm;
class ProductListSection;
class ProductPageHeader;
class ProductPagePresenter;
class ProductPageShortcuts;
class ProductViewModel;
class SessionService;
class SettingsFlow;
class TutorialService;
class UpdateBanner;
class UrlOpener;

// What the product page works with, handed to it by the composition root.
struct ProductPageServices {
    std::shared_ptr<ClipboardViewModel> clipboard;
    std::shared_ptr<BackendApiClient> backend;
    // Ends the session when the user signs out or the server ends it.
    std::shared_ptr<SessionService> session;
    std::shared_ptr<UrlOpener> urlOpener;
    // Checks and signs in to the company's direct CRM connection.
    std::shared_ptr<CrmConnector> crmConnector;
    // The update notice and the guided tour, and what the settings dialog works with.
    std::shared_ptr<AutoUpdateService> updates;
    std::shared_ptr<TutorialService> tutorial;
    SettingsFlow::Services settings;
    // A product view model for the schema, over the repository active when it is built.
    std::function<std::unique_ptr<ProductViewModel>(const FieldSchema&)> createViewModel;
};

// The main screen: the header, the clipboard column, the product list and the product form side
// by side, and the image strip at the bottom. It owns the product view model (built from the
// field schema it was opened with) and runs the page's flows: saving, clearing, signing out and
// the expired session.
//
// The clipboard column and the image strip are filled by their own widgets: the page provides
// the two hosts (each with an empty QVBoxLayout) where they go.
class ProductPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProductPage)

public:
    // The bottom strip takes 18 % of the window height; the clipboard column and the product list
    // share the left half 4 to 2, the form takes the right half.
    static constexpr double kImageStripFraction = 0.18;
    static constexpr int kClipboardStretch = 4;
    static constexpr int kProductListStretch = 2;
    static constexpr int kFormStretch = kClipboardStretch + kProductListStretch;
    // The guided tour starts this long after the first frame, when it was never completed.
    static constexpr int kTutorialDelayMs = 800;
    // How long the notice about a CRM that could not be reached (with its retry) stays.
    static constexpr std::chrono::milliseconds kCrmProblemNoticeDuration{30'000};

    explicit ProductPage(ProductPageServices services, std::optional<FieldSchema> fieldSchema = std::nullopt,
        std::optional<QJsonObject> crmConnectionInfo = std::nullopt, QWidget* parent = nullptr);
    ~ProductPage() override;

    ProductViewModel* viewModel() const { return m_viewModel.get(); }
    std::shared_ptr<ProductViewModel> sharedViewModel() const { return m_viewModel; }
    const std::optional<QJsonObject>& crmConnectionInfo() const { return m_crmConnectionInfo; }
    std::shared_ptr<ProductPagePresenter> presenter() const { return m_presenter; }

    // Where the clipboard column and the image strip widgets go (object names
    // clipboardColumnHost and imageStripHost).
    QWidget* clipboardColumnHost() const { return m_clipboardHost; }
    QWidget* imageStripHost() const { return m_imageStripHost; }

    ProductPageHeader* header() const { return m_header; }
    ProductForm* form() const { return m_form; }
    ProductListSection* productList() const { return m_productList; }
    UpdateBanner* updateBanner() const { return m_updateBanner; }
    SettingsFlow* settings() const { return m_settings; }
    // The guided tour while it is shown.
    CoachMarkOverlay* tutorialOverlay() const;
    // Shows the guided tour now, whatever was stored (the help button).
    void _showTutorial();

    // One save at a time: while one runs (from its first step), the save buttons and keys are
    // disabled and another call does nothing.
    QCoro::Task<> saveCurrentProduct();
    QCoro::Task<> saveAllProducts();
    bool isSaving() const;
    // Before the window closes: with a save running, asks whether to stop it (then stops it and
    // writes the drafts); true when the window may close.
    QCoro::Task<bool> confirmQuit();
    QCoro::Task<> confirmClearAll();
    // Validates the form and adds a product when every mandatory field is filled.
    void addProduct();

    bool crmCredentialsValid() const { return m_crmCredentialsValid; }
    // The banner's download: opens the address in the browser when it is a web page address, then
    // shows the download dialog (which offers the address to copy when nothing was opened).
    void downloadUpdate(const QString& downloadUrl);

    // The update download dialog (used by the update banner).
    static void _showDownloadDialog(QWidget* context, const QString& downloadUrl, bool browserOpened);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    UpdateBanner* _buildUpdateBanner();
    void _checkForAuthError();
    void refresh();
    void openCrmConfiguration();
    void openHelp();
    void openFeedback();
    void setCrmCredentialsValid();
    void showCrmCheckProblem(const QString& problem);
    QCoro::Task<> save(bool all);
    void updateSaveActions();
    // Resets the navigation to sign-in; the page is deleted afterwards.
    void goToLogin();

    ProductPageServices m_services;
    std::optional<FieldSchema> m_fieldSchema;
    std::optional<QJsonObject> m_crmConnectionInfo;
    std::shared_ptr<ClipboardViewModel> m_clipboard;
    // Shared so that a save or a sign-out still running when the page closes keeps it alive.
    std::shared_ptr<ProductViewModel> m_viewModel;
    std::shared_ptr<ProductPagePresenter> m_presenter;
    std::shared_ptr<CrmConnector> m_crmConnector;
    bool m_crmCredentialsValid = false;
    ProductPageHeader* m_header;
    QWidget* m_clipboardHost;
    ProductListSection* m_productList;
    ProductForm* m_form;
    QWidget* m_imageStripHost;
    std::shared_ptr<BackendApiClient> m_client;
    std::shared_ptr<AutoUpdateService> m_updates;
    std::shared_ptr<TutorialService> m_tutorial;
    std::shared_ptr<UrlOpener> m_urlOpener;
    SettingsFlow* m_settings = nullptr;
    ProductPageShortcuts* m_shortcuts = nullptr;
    // From the first step of a save (reading the stored key) to its result.
    bool m_saving = false;
    UpdateBanner* m_updateBanner = nullptr;
    bool m_started = false;
    bool m_sessionExpiredRunning = false;
    // The page's own work (its flows, checks and dialogs): it ends with the page, a save running
    // then included. Last, so that it goes first.
    TaskScope m_work;

private:
    friend class ::TestCrmLogin;
    friend class ::TestScreenshots;
    friend class ::TestUpdateBanner;
    // --- flows -----------------------------------------------------------------------------------
    // Signs the user out locally and sends them to sign-in, after a dialog.
    QCoro::Task<> _handleSessionExpired();
    // Asks about unsaved work, ends the sessions and goes to sign-in.
    QCoro::Task<> _logout();
    // The direct CRM connection check (after the first frame); a success shows the form.
    void _checkCrmCredentials();
    // Opens the back-office site's CRM configuration page in the browser.
    void _openCrmConfiguration();
    // --- settings, update notice, guided tour ------------------------------------------------------
    // Asks the server for the latest version (once, after the first frame).
    void _checkForUpdates();
    // Starts the guided tour 800 ms after the first frame unless it was completed before.
    void _checkAndShowTutorial();
    // The page's blocking progress dialog; the flow that opened it closes it.
    static LoadingDialog* _showLoadingDialog(QWidget* context);
};

} // namespace quiverly
