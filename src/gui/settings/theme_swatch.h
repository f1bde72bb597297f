#pragma once

#include <QColor>
#include <QWidget>

namespace quiverly
{

// A theme's seed colour as a 40 × 40 rounded square; the selected one gets a border in the
// surface colour, a glow of its colour and a check mark.
class ThemeSwatch final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeSwatch)

public:
    static constexpr int kSize = 40;
    static constexpr int kRadius = 8;
    static constexpr int kGlow = 8;

    ThemeSwatch(const QColor& seed, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QColor seed() const { return m_seed; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_seed;
    bool m_selected = false;
};

} // namespace quiverly
