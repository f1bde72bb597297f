#pragma once

#include <QAbstractButton>

namespace quiverly
{

struct ThemeData;

// A small painted icon button of the clipboard panels. Its colours come from the current theme at
// every paint, so a theme switch needs nothing but a repaint. The pause button's looks (tinted,
// neutral) show the button's text beside the icon when it has one, and grow to fit it.
class ClipboardIconButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClipboardIconButton)

public:
    enum class Look {
        // The pause button while monitoring: primary container with a primary icon.
        tinted,
        // The pause button while paused: highest surface container with a muted icon.
        neutral,
        // The circular delete badge on a chip or thumbnail.
        deleteBadge,
        // The fetch strip at the right edge of a link card.
        fetch,
    };

    ClipboardIconButton(QString iconName, Look look, QWidget* parent = nullptr);

    void setIconName(const QString& name);
    const QString& iconName() const { return m_iconName; }
    void setLook(Look look);
    Look look() const { return m_look; }
    // Corner radius of the fetch strip's right side, matching its card.
    void setCornerRadius(int radius) { m_cornerRadius = radius; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_iconName;
    Look m_look;
    int m_cornerRadius = 12;
    bool m_hovered = false;
};

} // namespace quiverly
