#pragma once

#include "gui/common/overlay_layer.h"

#include <QColor>
#include <QList>
#include <QPointer>

#include <functional>

class QPainterPath;
class QPushButton;

namespace quiverly
{

// One highlighted spot of a guided tour.
struct CoachMark {
    enum class Shape { roundedRectangle, circle };
    // Where the panel goes relative to the highlighted area; `centred` puts its top edge at 35 % of
    // the window height, horizontally centred.
    enum class PanelSide { centred, right, left, below, above };
    using PanelBuilder = std::function<QWidget*(QWidget* parent, std::function<void()> next)>;

    QString identifier;
    // The highlighted widget, looked up again at every layout. Without one (or when it is gone or
    // hidden) a 1×1 spot at the window centre is highlighted.
    std::function<QWidget*()> target;
    Shape shape = Shape::roundedRectangle;
    qreal cornerRadius = 12;
    // Asked at every layout, so the panel follows the area when the window changes.
    std::function<PanelSide()> panelSide;
    // Builds the explanation panel; its button calls `next`.
    PanelBuilder buildPanel;
    // The skip control sits at the top right, or at the bottom right for marks near the top.
    bool skipAtBottom = false;
};

// Walks the user through a list of coach marks over the whole window: it dims the window with the
// shadow colour except for a hole (rounded rectangle or circle) around the current mark's area, puts
// the mark's panel beside it, and shows a skip control. A click on the hole or on the dimmed window
// advances, as does the panel's button; after the last mark `onFinish` runs. The skip control and
// Escape run `onSkip`. The hole and the panel follow layout changes and window resizes. It lives on
// the window's overlay layer, above the screens and below dialogs opened later.
//
// Closes with the result "finished" or "skipped"; without a result when its screen went away.
// Object names: coachMarkOverlay, coachMarkSkipButton, and coachMarkPanel for a panel built without
// a name of its own.
class CoachMarkOverlay final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CoachMarkOverlay)

public:
    static constexpr qreal kShadowOpacity = 0.8;
    static constexpr int kHolePadding = 8;
    static constexpr int kPanelGap = 16;
    static constexpr int kMargin = 16;
    static constexpr int kPanelMinWidth = 200;
    static constexpr int kPanelMaxWidth = 350;
    static constexpr qreal kCentredTopFraction = 0.35;

    CoachMarkOverlay(QWidget* context, QList<CoachMark> marks, const QColor& shadowColor, const QString& skipLabel,
        std::function<void()> onFinish, std::function<void()> onSkip);
    ~CoachMarkOverlay() override;

    int currentIndex() const { return m_index; }
    int markCount() const { return static_cast<int>(m_marks.size()); }
    const CoachMark& currentMark() const { return m_marks.at(m_index); }
    // The current highlighted area and hole, in this widget's (the window's) coordinates.
    QRect highlightedArea() const { return m_area; }
    QRect holeRect() const { return m_hole; }
    QWidget* panel() const { return m_panel; }
    QPushButton* skipButton() const { return m_skip; }
    CoachMark::PanelSide currentPanelSide() const { return m_side; }

    void next();
    void skip();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showMark(int index);
    void watchTarget(QWidget* target);
    void scheduleRelayout();
    void relayout();
    QPainterPath holePath() const;

    QList<CoachMark> m_marks;
    QColor m_shadow;
    std::function<void()> m_onFinish;
    std::function<void()> m_onSkip;
    QPushButton* m_skip = nullptr;
    QPointer<QWidget> m_panel;
    QList<QPointer<QWidget>> m_watched;
    QRect m_area;
    QRect m_hole;
    CoachMark::PanelSide m_side = CoachMark::PanelSide::centred;
    int m_index = -1;
    bool m_relayoutPending = false;
};

} // namespace quiverly
