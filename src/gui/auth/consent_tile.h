#pragma once

#include <QFrame>

class QCheckBox;

namespace quiverly {

// A tinted rounded box holding one consent choice. A click on its texts flips its box, unless the
// box is locked (disabled).
class ConsentTile final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConsentTile)

public:
    static constexpr int kRadius = 12;
    static constexpr int kTintAlpha = 24;

    explicit ConsentTile(QWidget* parent = nullptr);

    void setCheckBox(QCheckBox* check) { m_check = check; }
    // Makes clicks on `label` flip the box.
    void watchLabel(QWidget* label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCheckBox* m_check = nullptr;
};

} // namespace quiverly
