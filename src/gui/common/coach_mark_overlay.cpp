/*
 * Runs a guided tour over the window: showMark builds the current mark's panel and watches the
 * target and its containers, whose geometry events are coalesced into one deferred relayout.
 * relayout computes the highlighted area, the padded hole, the panel's place with fallbacks when a
 * side lacks room, and the skip control's place. paintEvent dims everything outside the hole, and
 * clicks, the panel's button, the skip control and Escape drive next and skip, which end in done
 * with a result string.
 */
#include "gui/common/coach_mark_overlay.h"

#include "gui/common/popup_dialog.h"
#include "gui/common/style_sheet.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quiverly
{

namespace
{

// The result strings handed to done at the end of the tour.
const QString kFinished = QStringLiteral("finished");
const QString kSkipped = QStringLiteral("skipped");
constexpr int kSkipRadius = 16;

// Events after which a watched widget's place or visibility may differ, so the hole must be
// recomputed.
bool isGeometryEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::LayoutRequest:
        return true;
    default:
        return false;
    }
}

// std::clamp requires low <= high; when the panel is larger than the room, the range is inverted
// and the panel is pinned to the low edge instead.
int clampInto(int value, int low, int high)
{
    return high < low ? low : std::clamp(value, low, high);
}

} // namespace

CoachMarkOverlay::CoachMarkOverlay(QWidget* context, QList<CoachMark> marks, const QColor& shadowColor,
    const QString& skipLabel, std::function<void()> onFinish, std::function<void()> onSkip)
    : OverlayDialog(context, false)
    , m_marks(std::move(marks))
    , m_shadow(shadowColor)
    , m_onFinish(std::move(onFinish))
    , m_onSkip(std::move(onSkip))
{
    setObjectName(QStringLiteral("coachMarkOverlay"));
    setCoversWindow(true);
    // The dim is painted here; the dialog frame's own background stays off.
    setProperty("transparent", true);
    // The alpha given with shadowColor is replaced by kShadowOpacity.
    m_shadow.setAlphaF(kShadowOpacity);
    // The first panel is made before the skip control, so that its button takes the keyboard
    // focus when the overlay opens.
    if (!m_marks.isEmpty()) {
        showMark(0);
    }

    // The skip control reads on the shadow whatever its colour.
    m_skip = new QPushButton(skipLabel, this);
    // The skip text colour comes from the luminance of the shadow colour as passed.
    const QColor ink = PopupDialog::labelColorFor(PopupDialog::relativeLuminance(shadowColor));
    m_skip->setObjectName(QStringLiteral("coachMarkSkipButton"));
    m_skip->setCursor(Qt::PointingHandCursor);
    m_skip->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                                         "border-radius: %2px; padding: 6px 16px; font-weight: 600; }")
                              .arg(StyleSheet::css(ink))
                              .arg(kSkipRadius));
    connect(m_skip, &QPushButton::clicked, this, &CoachMarkOverlay::skip);
    // showMark ran before the skip control existed, so this relayout places the skip control.
    relayout();
}

CoachMarkOverlay::~CoachMarkOverlay()
{
    // Removes this overlay's event filters from the target chain still being watched.
    watchTarget(nullptr);
}

void CoachMarkOverlay::next()
{
    if (isFinished()) {
        return;
    }
    // With three marks, index 2 is the last: 3 < 3 fails, so onFinish runs and then done closes
    // the overlay.
    if (m_index + 1 < m_marks.size()) {
        showMark(m_index + 1);
        return;
    }
    if (m_onFinish) {
        m_onFinish();
    }
    done(kFinished);
}

void CoachMarkOverlay::skip()
{
    if (isFinished()) {
        return;
    }
    if (m_onSkip) {
        m_onSkip();
    }
    // Reached from the skip control and from Escape; onSkip runs before done.
    done(kSkipped);
}

void CoachMarkOverlay::showMark(int index)
{
    // m_index is set before anything else, because relayout and holePath read the current mark
    // through it.
    m_index = index;
    // The old panel may be the sender of this call (its button): it goes once the event is handled.
    if (m_panel) {
        m_panel->hide();
        m_panel->deleteLater();
    }
    const CoachMark& mark = m_marks.at(index);
    // Without a builder, or when it returns null, an empty widget stands in so the layout still
    // has a panel.
    QWidget* panel = mark.buildPanel ? mark.buildPanel(this, [this] { next(); }) : nullptr;
    if (!panel) {
        panel = new QWidget(this);
    }
    if (panel->parentWidget() != this) {
        panel->setParent(this);
    }
    if (panel->objectName().isEmpty()) {
        panel->setObjectName(QStringLiteral("coachMarkPanel"));
    }
    panel->setProperty("coachMark", mark.identifier);
    m_panel = panel;
    // The target chain is watched before the first relayout, so later moves of the target are
    // followed.
    watchTarget(mark.target ? mark.target() : nullptr);
    relayout();
    panel->show();
    if (m_skip) {
        // The new panel was created after the skip control and would lie on top of it.
        m_skip->raise();
    }
    // The panel's button takes the keyboard, so Enter or Space goes on.
    const auto buttons = panel->findChildren<QPushButton*>();
    // During the constructor the overlay is not yet visible, so no focus is set here; the first
    // panel's button gets it through creation order.
    if (!buttons.isEmpty() && isVisible()) {
        buttons.first()->setFocus(Qt::OtherFocusReason);
    }
    update();
}

// Drops every filter of the previous chain, skipping widgets already destroyed, then installs
// filters on the target and each ancestor below the window. A null target only clears the chain.
void CoachMarkOverlay::watchTarget(QWidget* target)
{
    for (const QPointer<QWidget>& watched : std::as_const(m_watched)) {
        if (watched) {
            watched->removeEventFilter(this);
        }
    }
    m_watched.clear();
    // The area moves when the target or any of its containers moves or changes size.
    for (QWidget* widget = target; widget && !widget->isWindow(); widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        m_watched.append(widget);
    }
}

bool CoachMarkOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (isGeometryEvent(event->type())) {
        for (const QPointer<QWidget>& widget : std::as_const(m_watched)) {
            if (widget == watched) {
                scheduleRelayout();
                break;
            }
        }
    }
    // The event is always passed on; watching never swallows the target's events.
    return OverlayDialog::eventFilter(watched, event);
}

void CoachMarkOverlay::scheduleRelayout()
{
    // A burst of geometry events, such as Resize and LayoutRequest from several containers, yields
    // one relayout after the current events are handled.
    if (m_relayoutPending) {
        return;
    }
    m_relayoutPending = true;
    QTimer::singleShot(0, this, [this] {
        m_relayoutPending = false;
        relayout();
    });
}

void CoachMarkOverlay::relayout()
{
    // No marks means no current mark, so there is nothing to place.
    if (m_index < 0) {
        return;
    }
    const CoachMark& mark = m_marks.at(m_index);
    QWidget* target = mark.target ? mark.target() : nullptr;
    if (target && target->isVisible() && !target->size().isEmpty()) {
        // The target's origin is mapped into the window and then into this overlay.
        m_area = QRect(mapFrom(window(), target->mapTo(window(), QPoint(0, 0))), target->size());
    } else {
        m_area = QRect(rect().center(), QSize(1, 1));
    }
    if (mark.shape == CoachMark::Shape::circle) {
        // The circle encloses the whole area: a 40×30 area has a diagonal of 50, so the radius is
        // 25 + 8 = 33 and the hole is 66×66.
        const int radius = int(std::ceil(std::hypot(m_area.width(), m_area.height()) / 2.0)) + kHolePadding;
        m_hole = QRect(0, 0, 2 * radius, 2 * radius);
        m_hole.moveCenter(m_area.center());
    } else {
        m_hole = m_area.adjusted(-kHolePadding, -kHolePadding, kHolePadding, kHolePadding);
    }

    // m_side keeps the side the mark asks for, even when a fallback side is used below.
    m_side = mark.panelSide ? mark.panelSide() : CoachMark::PanelSide::centred;
    if (m_panel) {
        const QRect bounds = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
        // Example: bounds 1000 wide give 350, 300 wide give 300, and 150 wide give 150 because the
        // lower limit shrinks to the room; negative room gives 0.
        const int panelWidth
            = std::max(0, std::clamp(kPanelMaxWidth, std::min(kPanelMinWidth, bounds.width()), bounds.width()));
        const int panelHeight = std::min(
            m_panel->hasHeightForWidth() ? m_panel->heightForWidth(panelWidth) : m_panel->sizeHint().height(),
            std::max(bounds.height(), 0));
        const auto place = [&](CoachMark::PanelSide side) {
            switch (side) {
            case CoachMark::PanelSide::right:
                return QPoint(m_hole.right() + 1 + kPanelGap, m_hole.top());
            case CoachMark::PanelSide::left:
                return QPoint(m_hole.left() - kPanelGap - panelWidth, m_hole.top());
            case CoachMark::PanelSide::below:
                return QPoint(m_hole.center().x() - panelWidth / 2, m_hole.bottom() + 1 + kPanelGap);
            case CoachMark::PanelSide::above:
                return QPoint(m_hole.center().x() - panelWidth / 2, m_hole.top() - kPanelGap - panelHeight);
            case CoachMark::PanelSide::centred:
                break;
            }
            return QPoint((width() - panelWidth) / 2, qRound(height() * kCentredTopFraction));
        };
        // Only the axis the side moves along is checked; centred always fits.
        const auto fits = [&](CoachMark::PanelSide side) {
            const QPoint at = place(side);
            switch (side) {
            case CoachMark::PanelSide::right:
                return at.x() + panelWidth <= bounds.right() + 1;
            case CoachMark::PanelSide::left:
                return at.x() >= bounds.left();
            case CoachMark::PanelSide::below:
                return at.y() + panelHeight <= bounds.bottom() + 1;
            case CoachMark::PanelSide::above:
                return at.y() >= bounds.top();
            case CoachMark::PanelSide::centred:
                break;
            }
            return true;
        };
        // A side without room (below a full-height column) gives way to the opposite one, then to
        // the sides across, so the panel never covers the area it explains when it can avoid it.
        CoachMark::PanelSide side = m_side;
        if (!fits(side)) {
            using S = CoachMark::PanelSide;
            const bool vertical = side == S::below || side == S::above;
            const QList<S> fallbacks = vertical ? QList<S>{side == S::below ? S::above : S::below, S::right, S::left}
                                                : QList<S>{side == S::right ? S::left : S::right, S::below, S::above};
            for (S candidate : fallbacks) {
                if (fits(candidate)) {
                    side = candidate;
                    break;
                }
            }
        }
        QPoint topLeft = place(side);
        // Keeps the panel inside the margins whatever side was chosen, including when no side had
        // room.
        topLeft.setX(clampInto(topLeft.x(), bounds.left(), bounds.right() + 1 - panelWidth));
        topLeft.setY(clampInto(topLeft.y(), bounds.top(), bounds.bottom() + 1 - panelHeight));
        m_panel->setGeometry(QRect(topLeft, QSize(panelWidth, panelHeight)));
    }

    if (!m_skip) {
        return;
    }
    const QSize skipSize = m_skip->sizeHint();
    const int skipX = width() - kMargin - skipSize.width();
    // The skip control sits at the right margin, at the top or bottom as the mark asks.
    const int skipY = mark.skipAtBottom ? height() - kMargin - skipSize.height() : kMargin;
    m_skip->setGeometry(QRect(QPoint(skipX, skipY), skipSize));
    update();
}

QPainterPath CoachMarkOverlay::holePath() const
{
    QPainterPath hole;
    if (m_index >= 0 && m_marks.at(m_index).shape == CoachMark::Shape::circle) {
        hole.addEllipse(QRectF(m_hole));
    } else {
        const qreal radius = m_index >= 0 ? m_marks.at(m_index).cornerRadius : 0;
        // Without a current mark the hole is a plain rectangle.
        hole.addRoundedRect(QRectF(m_hole), radius, radius);
    }
    return hole;
}

void CoachMarkOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath dim;
    dim.addRect(QRectF(rect()));
    // The hole is left unpainted, so the highlighted widget shows through undimmed.
    painter.fillPath(dim.subtracted(holePath()), m_shadow);
}

void CoachMarkOverlay::resizeEvent(QResizeEvent* event)
{
    OverlayDialog::resizeEvent(event);
    // The bounds for the panel and skip control depend on the overlay's own size.
    relayout();
}

void CoachMarkOverlay::mousePressEvent(QMouseEvent* event)
{
    // Clicks on the dimmed window or into the hole go on; the panel's buttons and the skip control
    // take their own, and a click elsewhere on the panel does nothing.
    event->accept();
    // The panel is a child, so its geometry and the click position share this overlay's
    // coordinates.
    if (m_panel && m_panel->geometry().contains(event->position().toPoint())) {
        return;
    }
    next();
}

void CoachMarkOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        skip();
        return;
    }
    OverlayDialog::keyPressEvent(event);
}

} // namespace quiverly
