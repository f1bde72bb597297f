/*
 * Builds the application window around a Navigator that fills its centre, with an overlay layer,
 * and keeps the title in the current language. setRoutes registers the factories the navigator
 * builds screens from, and startApp opens route "/". If the product page is saving, a close is
 * held back until the user answers a question run in m_work. m_askingToQuit keeps that to one
 * question, and m_quitConfirmed lets the agreed close through. Geometry is restored from and saved
 * to QSettings, and the restore makes sure the window lands on a screen.
 */
#include "gui/app/main_window.h"

#include "gui/app/app_initializer.h"
#include "gui/app/app_services.h"
#include "gui/auth/login_page.h"
#include "gui/common/logo.h"
#include "gui/common/navigator.h"
#include "gui/common/overlay_layer.h"
#include "gui/product/product_page.h"
#include "l10n/app_localizations.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

namespace quiverly
{

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_navigator(new Navigator(this))
    , m_overlay(nullptr)
{
    setObjectName(QStringLiteral("mainWindow"));
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    setCentralWidget(m_navigator);
    m_overlay = OverlayLayer::of(this);
    retranslate();
}

void MainWindow::retranslate()
{
    setWindowTitle(AppLocalizations::of().appName());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    auto* page = findChild<ProductPage*>();
    // With no product page in the tree, or one that is not saving, the window closes at once. A
    // close after the user agreed also closes at once.
    if (m_quitConfirmed || !page || !page->isSaving()) {
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    // While the question is open, further close requests are swallowed rather than asking twice.
    if (m_askingToQuit) {
        return;
    }
    m_askingToQuit = true;
    m_work.start(page->confirmQuit(), [this](bool quit) {
        m_askingToQuit = false;
        if (quit) {
            m_quitConfirmed = true;
            // close() runs closeEvent again, and m_quitConfirmed now sends it straight to the base
            // class.
            close();
        }
    });
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // QuiverlyApp posts LanguageChange on a language switch, and the title is re-read then.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void MainWindow::setRoutes(const AppServices& services)
{
    // Each factory runs later, when the navigator builds its screen, so the captured reference to
    // services is used long after this call returns.
    m_navigator->registerRoute(
        QStringLiteral("/"), [this, &services] { return new AppInitializer(services.startup(), m_navigator); });
    m_navigator->registerRoute(QStringLiteral("/login"), [&services] { return new LoginPage(services.signIn()); });
    m_navigator->registerRoute(
        QStringLiteral("/home"), [&services] { return services.productPageFactory()(std::nullopt, std::nullopt); });
}

bool MainWindow::restoreWindowState(const QSettings& settings)
{
    const QByteArray saved = settings.value(QString::fromLatin1(kGeometrySetting)).toByteArray();
    // An empty or unreadable value keeps the constructor's default size and reports false.
    if (saved.isEmpty() || !restoreGeometry(saved)) {
        return false;
    }
    // restoreGeometry moves a window that lies outside the screens it knows; a screen removed
    // since is caught here too: the window goes back to the middle of the primary screen.
    const QRect frame = frameGeometry();
    for (const QScreen* screen : QGuiApplication::screens()) {
        // Any overlap with any screen's available area counts as on-screen. Only a frame that
        // touches none is moved.
        if (screen->availableGeometry().intersects(frame)) {
            return true;
        }
    }
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        QRect centred = geometry();
        // Centring keeps the size. For example, a 1280x800 window on a 1920x1080 primary area at
        // 0,0 gets its top-left corner at 320,140. With no primary screen the window stays put and
        // true is still returned.
        centred.moveCenter(primary->availableGeometry().center());
        setGeometry(centred);
    }
    return true;
}

void MainWindow::saveWindowState(QSettings& settings) const
{
    // Written only when it changed: quitting without moving the window leaves the file alone.
    const QByteArray geometry = saveGeometry();
    if (settings.value(QString::fromLatin1(kGeometrySetting)).toByteArray() != geometry) {
        settings.setValue(QString::fromLatin1(kGeometrySetting), geometry);
    }
}

void MainWindow::startApp()
{
    m_navigator->resetToRoute(QStringLiteral("/"));
    // Only an AppInitializer on route "/" is started. Any other screen there is just shown.
    if (auto* initializer = qobject_cast<AppInitializer*>(m_navigator->currentScreen())) {
        initializer->start();
    }
}

} // namespace quiverly
