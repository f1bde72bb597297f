#pragma once

#include <QFrame>

class QCheckBox;
class QLabel;

namespace quiverly
{

// A tinted rounded box holding one consent choice: a tick box beside a title and a description.
// A click on its texts flips the box, unless the box is locked (shown ticked or not, and dimmed).
class ConsentTile final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConsentTile)

public:
    static constexpr int kRadius = 12;
    static constexpr int kTintAlpha = 24;

    ConsentTile(bool checked, bool locked, int padding, QWidget* parent = nullptr);

    QCheckBox* checkBox() const { return m_check; }
    QLabel* title() const { return m_title; }
    QLabel* description() const { return m_description; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Makes clicks on `label` flip the box.
    void watchLabel(QWidget* label);

    QCheckBox* m_check;
    QLabel* m_title;
    QLabel* m_description;
};

} // namespace quiverly
