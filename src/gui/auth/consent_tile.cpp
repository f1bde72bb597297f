/*
 * Draws one consent choice as a translucent rounded panel and lets clicks on its texts toggle the
 * check box. The constructor puts the box beside a column holding the title and the description.
 * Unless the tile is locked, it installs itself as an event filter on both labels, and eventFilter
 * turns a left-button release there into toggle(). paintEvent fills a rounded rectangle with the
 * theme's primary colour at low alpha on every paint.
 */
#include "gui/auth/consent_tile.h"

#include "theme/theme_provider.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quiverly
{

ConsentTile::ConsentTile(bool checked, bool locked, int padding, QWidget* parent)
    : QFrame(parent)
    , m_check(new QCheckBox(this))
    , m_title(new QLabel(this))
    , m_description(new QLabel(this))
{
    // Only the rounded path is painted, so the parent shows through at the corners.
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    m_check->setChecked(checked);
    // A locked tile disables the box and dims both labels, and no label filters are installed.
    m_check->setEnabled(!locked);
    row->addWidget(m_check, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    m_title->setProperty("textStyle", QStringLiteral("titleSmall"));
    m_description->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_description->setWordWrap(true);
    m_title->setEnabled(!locked);
    m_description->setEnabled(!locked);
    // The title names the box for assistive technology.
    m_title->setBuddy(m_check);
    texts->addWidget(m_title);
    texts->addWidget(m_description);
    row->addLayout(texts, 1);
    if (!locked) {
        watchLabel(m_title);
        watchLabel(m_description);
    }
}

void ConsentTile::watchLabel(QWidget* label)
{
    label->installEventFilter(this);
    label->setCursor(Qt::PointingHandCursor);
}

bool ConsentTile::eventFilter(QObject* watched, QEvent* event)
{
    // The isEnabled check also stops a box that is disabled later from being toggled. The toggle
    // happens on release, not press.
    if (event->type() == QEvent::MouseButtonRelease && m_check && m_check->isEnabled()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_check->toggle();
            // Returning true consumes the release, so the label does not handle it as well.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ConsentTile::paintEvent(QPaintEvent*)
{
    QColor tint = ThemeProvider::currentTheme().colorScheme.primary;
    // An alpha of 24 of 255 gives a tint of about 9% opacity.
    tint.setAlpha(kTintAlpha);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset keeps the antialiased edge of the stroke inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(path, tint);
}

} // namespace quiverly
