/*
 * A start-up widget shows the logo, a spinner and a loading text, centred between two stretches.
 * start() launches one detached coroutine. It restores the stored session when a session service
 * exists, then replaces this widget through the navigator: with the product page built from the
 * session start, or with the "/login" route when nothing was restored.
 */
#include "gui/app/app_initializer.h"

#include "base/detached.h"
#include "gui/app/placeholder_screen.h"
#include "gui/common/logo.h"
#include "gui/common/navigator.h"
#include "gui/common/spinner.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{

constexpr int kLogoSize = 100;
constexpr int kSpacing = 24;

} // namespace

AppInitializer::AppInitializer(StartupServices services, Navigator* navigator, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("appInitializer"));
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("startupLogo"));
    // The pixmap is rendered for the screen's device pixel ratio, so the fixed 100-pixel logo
    // stays sharp on high-density displays.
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
    // The flag keeps repeated calls from running a second sequence that would replace the screen
    // twice.
    startDetached(_initializeApp());
}

QCoro::Task<> AppInitializer::_initializeApp()
{
    // The widget may be destroyed while restore() is awaited; the guard is checked before any
    // member is touched afterwards.
    QPointer<AppInitializer> self(this);
    // A local copy keeps the session service alive across the await even if this widget goes away.
    const std::shared_ptr<SessionService> session = m_services.session;
    std::optional<SessionStart> start;
    if (session) {
        start = co_await session->restore();
    }
    if (!self) {
        co_return;
    }
    if (start) {
        openProductPage(*start);
    } else {
        m_navigator->replaceWithRoute(QStringLiteral("/login"));
    }
}

void AppInitializer::openProductPage(const SessionStart& start)
{
    QWidget* page = nullptr;
    // The injected factory receives the restored schema and CRM description. Without one, a
    // placeholder shows the field count, 0 when no schema was restored.
    if (const auto& factory = m_services.openProductPage) {
        page = factory(start.fieldSchema, start.crmConnectionInfo);
    } else {
        page = new PlaceholderScreen(QStringLiteral("productPage"),
            QStringLiteral("Signed in. %1 product fields loaded; the product page is not available in this build yet.")
                .arg(start.fieldSchema ? start.fieldSchema->size() : 0));
    }
    m_navigator->replace(page, QStringLiteral("/home"));
}

} // namespace quiverly
