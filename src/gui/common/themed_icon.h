#pragma once

#include "theme/app_theme.h"

#include <QWidget>

#include <functional>

namespace quiverly
{

// A Material icon drawn in a colour of the current theme, repainted on every theme change.
class ThemedIcon final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemedIcon)

public:
    using ColorRole = std::function<QColor(const ThemeData&)>;

    ThemedIcon(QString name, int size, ColorRole color, QWidget* parent = nullptr);

    QString iconName() const { return m_name; }
    void setIconName(QString name);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_size;
    ColorRole m_color;
};

} // namespace quiverly
