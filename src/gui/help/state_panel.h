#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quiverly
{

// A centred state of a page body: a large icon, a title, an optional description and an optional
// button (error and empty states). Object names are the given prefix + Icon, Title, Description,
// Button.
class StatePanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatePanel)

public:
    static constexpr int kIconSize = 64;

    StatePanel(const QString& objectPrefix, const QString& icon, const QColor& iconColor, bool withButton,
        QWidget* parent = nullptr);

    void setIcon(const QString& icon, const QColor& color);
    void setTitle(const QString& text);
    void setDescription(const QString& text);
    QLabel* title() const { return m_title; }
    QLabel* description() const { return m_description; }
    QPushButton* button() const { return m_button; }

private:
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_description;
    QPushButton* m_button = nullptr;
};

} // namespace quiverly
