#include "gui/app/main_window.h"

#include "gui/app/app_initializer.h"
#include "gui/app/navigator.h"
#include "gui/common/logo.h"
#include "gui/common/overlay_layer.h"
#include "gui/product/product_page.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace quiverly {

namespace {

constexpr int kInterimLogoSize = 100;

// Stands in for the sign-in and product screens until they exist: the logo, the application's name
// and subtitle, in the current language.
class InterimScreen final : public QWidget {
public:
    explicit InterimScreen(const QString& objectName)
    {
        setObjectName(objectName);
        auto* layout = new QVBoxLayout(this);
        layout->addStretch();
        auto* logo = new QLabel(this);
        logo->setPixmap(Logo::pixmap(kInterimLogoSize, devicePixelRatioF()));
        logo->setFixedSize(kInterimLogoSize, kInterimLogoSize);
        layout->addWidget(logo, 0, Qt::AlignHCenter);
        m_title->setObjectName(objectName + QStringLiteral("Title"));
        m_title->setProperty("textStyle", QStringLiteral("headlineMedium"));
        layout->addWidget(m_title, 0, Qt::AlignHCenter);
        m_subtitle->setObjectName(objectName + QStringLiteral("Text"));
        m_subtitle->setProperty("textStyle", QStringLiteral("bodyLarge"));
        layout->addWidget(m_subtitle, 0, Qt::AlignHCenter);
        layout->addStretch();
        retranslate();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::LanguageChange) {
            retranslate();
        }
    }

private:
    void retranslate()
    {
        const AppLocalizations l10n = AppLocalizations::of();
        m_title->setText(l10n.appName());
        m_subtitle->setText(l10n.appSubtitle());
    }

    QLabel* m_title = new QLabel(this);
    QLabel* m_subtitle = new QLabel(this);
};

} // namespace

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
    registerRoutes();
    retranslate();
}

void MainWindow::retranslate()
{
    setWindowTitle(AppLocalizations::of().appName());
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void MainWindow::registerRoutes()
{
    m_navigator->registerRoute(QStringLiteral("/"), [this] { return new AppInitializer(m_navigator); });
    m_navigator->registerRoute(QStringLiteral("/login"), [] { return new InterimScreen(QStringLiteral("loginPage")); });
    m_navigator->registerRoute(QStringLiteral("/home"), [] { return new ProductPage(); });
}

void MainWindow::startApp()
{
    m_navigator->resetToRoute(QStringLiteral("/"));
    if (auto* initializer = qobject_cast<AppInitializer*>(m_navigator->currentScreen())) {
        initializer->start();
    }
}

} // namespace quiverly
