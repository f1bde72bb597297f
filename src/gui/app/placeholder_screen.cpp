/*
 * Fills a screen with a centred, word-wrapped text, naming the label after the screen plus "Text";
 * for example, "home" gives "homeText".
 */
#include "gui/app/placeholder_screen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quiverly
{

PlaceholderScreen::PlaceholderScreen(const QString& objectName, const QString& text, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(text, this);
    label->setObjectName(objectName + QStringLiteral("Text"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
}

} // namespace quiverly
