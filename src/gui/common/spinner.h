/*
 * Declares a spinner of fixed size whose side is the diameter given at construction. It animates
 * only while visible and takes its colour from the palette's Highlight role.
 */
#pragma once

#include <QWidget>

class QVariantAnimation;

namespace quiverly
{

// Indeterminate circular progress indicator.
class Spinner final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Spinner)

public:
    explicit Spinner(QWidget* parent = nullptr, int diameter = 36);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVariantAnimation* m_animation;
    int m_diameter;
    int m_angle = 0;
};

} // namespace quiverly
