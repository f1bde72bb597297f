/*
 * Builds a centred status block: a large icon, a wrapping title, a description that starts hidden,
 * and an optional filled button. They sit between two stretches and are named after the given
 * prefix. The icon is rendered through IconProvider at kIconSize. The title and description are
 * capped at kMaxTextWidth. The description appears only after setDescription gets non-empty text.
 * The button exists only when withButton is true; otherwise button() returns null, and callers
 * must check before connecting to it.
 */
#include "gui/help/state_panel.h"

#include "gui/common/icon_provider.h"
#include "gui/common/plain_text.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kSpacing = 12;
constexpr int kMaxTextWidth = 420;
} // namespace

StatePanel::StatePanel(
    const QString& objectPrefix, const QString& icon, const QColor& iconColor, bool withButton, QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_title(showsPlainText(new QLabel(this)))
    , m_description(showsPlainText(new QLabel(this)))
{
    setObjectName(objectPrefix);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(kSpacing);
    // The stretches before and after the group centre it vertically in whatever height the panel
    // gets.
    layout->addStretch();
    m_icon->setObjectName(objectPrefix + QStringLiteral("Icon"));
    m_icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_icon);
    m_title->setObjectName(objectPrefix + QStringLiteral("Title"));
    m_title->setProperty("textStyle", QStringLiteral("titleMedium"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setMaximumWidth(kMaxTextWidth);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    m_description->setObjectName(objectPrefix + QStringLiteral("Description"));
    m_description->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setMaximumWidth(kMaxTextWidth);
    // The description starts hidden so an unset description takes no space; setDescription decides
    // its visibility from then on.
    m_description->hide();
    layout->addWidget(m_description, 0, Qt::AlignHCenter);
    // Without withButton, m_button stays null.
    if (withButton) {
        m_button = new QPushButton(this);
        m_button->setObjectName(objectPrefix + QStringLiteral("Button"));
        m_button->setProperty("variant", QStringLiteral("filled"));
        m_button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    layout->addStretch();
    setIcon(icon, iconColor);
}

void StatePanel::setIcon(const QString& icon, const QColor& color)
{
    // The pixmap is rendered at the widget's device pixel ratio as it is when this is called; the
    // constructor calls it once with the initial icon.
    m_icon->setPixmap(IconProvider::pixmap(icon, color, kIconSize, devicePixelRatioF()));
}

void StatePanel::setTitle(const QString& text)
{
    m_title->setText(text);
}

void StatePanel::setDescription(const QString& text)
{
    m_description->setText(text);
    // Passing an empty string both clears the text and hides the label again.
    m_description->setVisible(!text.isEmpty());
}

} // namespace quiverly
