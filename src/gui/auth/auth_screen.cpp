/*
 * Lays out and paints the frame that the sign-in screens share, and moves them on once a user is
 * signed in. The constructor nests a top row and a scroll area in one vertical layout. Inside the
 * scroll area, a centred row holds the card, and subclasses fill the card through cardLayout().
 * Every paint fills the whole widget with a diagonal gradient taken from the current theme, so a
 * theme change shows on the next repaint. navigator() searches up the parent chain, so
 * openProductPage does nothing until the screen sits inside a Navigator.
 */
#include "gui/auth/auth_screen.h"

#include "gui/common/navigator.h"
#include "gui/common/notice.h"
#include "theme/theme_provider.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
const QString kHomeRoute = QStringLiteral("/home");
} // namespace

AuthScreen::AuthScreen(SignInServices services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_topRow(new QHBoxLayout)
    , m_scroll(new QScrollArea(this))
    , m_card(new QFrame)
    , m_cardLayout(new QVBoxLayout(m_card))
{
    auto* layout = new QVBoxLayout(this);
    // The top and bottom margins are half the side margins: 24 at the sides and 12 above and
    // below.
    layout->setContentsMargins(kScreenMargin, kScreenMargin / 2, kScreenMargin, kScreenMargin / 2);
    // This stretch comes before anything a subclass adds to the top row, which pushes those
    // controls to the right edge.
    m_topRow->addStretch();
    layout->addLayout(m_topRow);

    // The gradient shows through the scroll area: only the card is opaque.
    m_scroll->setObjectName(QStringLiteral("authScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea#authScroll, QWidget#authScrollContent { background: transparent; }"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("authScrollContent"));
    content->setAutoFillBackground(false);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_card->setObjectName(QStringLiteral("authCard"));
    m_card->setProperty("variant", QStringLiteral("card"));
    // The card can be from 200 to 400 wide. It is Expanding horizontally with stretch 1 between
    // two stretches, so it grows up to 400 and stays centred. Maximum vertically keeps it from
    // growing taller than its content.
    m_card->setMaximumWidth(kCardMaxWidth);
    m_card->setMinimumWidth(kCardMaxWidth / 2);
    m_card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_cardLayout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    m_cardLayout->setSpacing(kCardSpacing);
    row->addWidget(m_card, 1);
    row->addStretch();
    // The stretches above and below centre the card vertically when the window is taller than the
    // card. When the window is shorter, the resizable scroll area scrolls instead.
    contentLayout->addStretch();
    contentLayout->addLayout(row);
    contentLayout->addStretch();
    m_scroll->setWidget(content);
    layout->addWidget(m_scroll, 1);
}

AuthScreen::~AuthScreen() = default;

Navigator* AuthScreen::navigator() const
{
    // Starts at the direct parent and returns the nearest Navigator ancestor. Once the screen is
    // detached from every Navigator, the loop ends and null is returned.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(w)) {
            return nav;
        }
    }
    return nullptr;
}

void AuthScreen::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    QPainter painter(this);
    // The gradient runs from the top-left to the bottom-right corner of the current rect(), so it
    // follows every resize.
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, colors.primary);
    gradient.setColorAt(1, colors.secondary);
    painter.fillRect(rect(), gradient);
}

void AuthScreen::_showError(const QString& text)
{
    NoticeOptions options;
    options.background = ThemeProvider::currentTheme().colorScheme.error;
    options.icon = QStringLiteral("info");
    Notice::show(this, text, options);
}

void AuthScreen::openProductPage(const SessionStart& start)
{
    // Without a navigator the screen cannot be replaced, so the sign-in result is dropped here.
    Navigator* nav = navigator();
    if (!nav) {
        return;
    }
    // The registered factory gets the field schema and CRM description from the session start.
    // Without a factory, the navigator is given only the "/home" route.
    if (const auto& factory = m_services.openProductPage) {
        nav->replace(factory(start.fieldSchema, start.crmConnectionInfo), kHomeRoute);
    } else {
        nav->replaceWithRoute(kHomeRoute);
    }
}

} // namespace quiverly
