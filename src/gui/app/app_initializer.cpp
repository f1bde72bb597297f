#include "gui/app/app_initializer.h"

#include "app/app_exception.h"
#include "app/detached.h"
#include "app/log.h"
#include "app/service_setup.h"
#include "gui/app/navigator.h"
#include "gui/common/logo.h"
#include "gui/common/spinner.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace quiverly {

namespace {
constexpr int kLogoSize = 100;
constexpr int kSpacing = 24;
} // namespace

AppInitializer::AppInitializer(Navigator* navigator, QWidget* parent)
    : QWidget(parent)
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("appInitializer"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("startupLogo"));
    logo->setPixmap(Logo::pixmap(kLogoSize, devicePixelRatioF()));
    logo->setFixedSize(kLogoSize, kLogoSize);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(kSpacing);
    layout->addWidget(new Spinner(this), 0, Qt::AlignHCenter);
    layout->addSpacing(kSpacing);
    auto* text = new QLabel(QStringLiteral("Loading Quiverly..."), this);
    text->setObjectName(QStringLiteral("startupText"));
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch();
}

void AppInitializer::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    startDetached(_initializeApp());
}

QCoro::Task<> AppInitializer::_initializeApp()
{
    QPointer<AppInitializer> self(this);
    try {
        setupServiceLocatorWithBackend();
    } catch (...) {
        logDebug(u"main", QStringLiteral("Start-up failed: ") + describeException(std::current_exception()));
    }
    // No stored session can be resumed yet: every start goes to sign-in.
    if (self) {
        m_navigator->replaceWithRoute(QStringLiteral("/login"));
    }
    co_return;
}

} // namespace quiverly
