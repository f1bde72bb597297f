#pragma once

#include <QWidget>

namespace quiverly
{

// Stands in for a screen that is not available in this build yet.
class PlaceholderScreen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderScreen)

public:
    PlaceholderScreen(const QString& objectName, const QString& text, QWidget* parent = nullptr);
};

} // namespace quiverly
