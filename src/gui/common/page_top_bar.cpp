/*
 * Builds a page's top bar as one horizontal row: the back button, a title that takes the spare
 * width, then any actions, which are added later and line up at the right in the order added. The
 * back button only emits backRequested. The two static helpers do the actual navigation by finding
 * the nearest Navigator among a widget's ancestors, so a page can push or close pages without
 * holding a pointer to its navigator.
 */
#include "gui/common/page_top_bar.h"

#include "gui/common/accessible_name.h"
#include "gui/common/icon_provider.h"
#include "gui/common/navigator.h"
#include "gui/common/plain_text.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quiverly
{

namespace
{
constexpr int kMarginH = 8;
constexpr int kMarginV = 6;
constexpr int kIconSize = 22;

// The walk starts at `widget` itself, so a Navigator passed in finds itself. The result is null
// when no ancestor is a Navigator, for instance before the widget has been put into one.
Navigator* navigatorOf(QWidget* widget)
{
    for (QWidget* current = widget; current; current = current->parentWidget()) {
        if (auto* navigator = qobject_cast<Navigator*>(current)) {
            return navigator;
        }
    }
    return nullptr;
}
} // namespace

PageTopBar::PageTopBar(QWidget* parent)
    : QFrame(parent)
    , m_layout(new QHBoxLayout(this))
    , m_back(nullptr)
    , m_title(showsPlainText(new QLabel(this)))
{
    setObjectName(QStringLiteral("pageTopBar"));
    setProperty("variant", QStringLiteral("topBar"));
    // The right margin is twice the left (16 px against 8 px), so the last action sits further
    // from the window edge than the back button does.
    m_layout->setContentsMargins(kMarginH, kMarginV, kMarginH * 2, kMarginV);
    m_back = makeIconButton(
        QStringLiteral("pageBackButton"), QStringLiteral("arrow_back"), AppLocalizations::of().goBack());
    m_layout->addWidget(m_back);
    // A click only emits backRequested. The owner of the bar decides what going back means, for
    // example by calling closePage.
    connect(m_back, &QPushButton::clicked, this, &PageTopBar::backRequested);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setProperty("role", QStringLiteral("title"));
    m_title->setTextInteractionFlags(Qt::NoTextInteraction);
    // Stretch 1 gives the title all the free width. This keeps the back button at the left and
    // pushes every action added afterwards to the right.
    m_layout->addWidget(m_title, 1);
}

void PageTopBar::setTitle(const QString& title)
{
    m_title->setText(title);
}

void PageTopBar::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // Only the back button's tooltip is translated here. The title and the action texts come
        // from callers, so on a language change the callers must set them again.
        m_back->setToolTip(AppLocalizations::of().goBack());
    }
}

QString PageTopBar::title() const
{
    return m_title->text();
}

QPushButton* PageTopBar::addIconAction(const QString& objectName, const QString& icon, const QString& tooltip)
{
    QPushButton* button = makeIconButton(objectName, icon, tooltip);
    m_layout->addWidget(button);
    return button;
}

QPushButton* PageTopBar::makeIconButton(const QString& objectName, const QString& icon, const QString& tooltip)
{
    auto* button = new QPushButton(this);
    button->setObjectName(objectName);
    button->setProperty("variant", QStringLiteral("icon"));
    // The icon is tinted with the current theme's top bar icon colour when the button is made.
    // Text actions use the primary colour at 18 px instead.
    button->setIcon(IconProvider::icon(icon, ThemeProvider::currentTheme().components.topBarIcon, kIconSize));
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setToolTip(tooltip);
    nameAfterToolTip(button);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* PageTopBar::addTextAction(const QString& objectName, const QString& icon, const QString& text)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setProperty("variant", QStringLiteral("text"));
    button->setIcon(IconProvider::icon(icon, ThemeProvider::currentTheme().colorScheme.primary, kIconSize - 4));
    button->setCursor(Qt::PointingHandCursor);
    m_layout->addWidget(button);
    return button;
}

bool PageTopBar::pushPage(QWidget* from, QWidget* page)
{
    if (Navigator* navigator = navigatorOf(from)) {
        navigator->push(page);
        return true;
    }
    // Without a navigator nothing would own the page, so it is deleted here. After a false result
    // the caller must not use `page`.
    delete page;
    return false;
}

void PageTopBar::closePage(QWidget* page)
{
    // The navigator pops only when `page` is its current screen. A page that is covered or already
    // gone is left alone, so calling this twice pops at most once.
    if (Navigator* navigator = navigatorOf(page); navigator && navigator->currentScreen() == page) {
        navigator->pop();
    }
}

} // namespace quiverly
