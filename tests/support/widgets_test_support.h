#pragma once

#include "test_support.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QStringList>

#define QUIVERLY_TEST_WIDGETS_MAIN(TestObject) QUIVERLY_TEST_MAIN_IMPL(QApplication, TestObject)

namespace quiverly::test
{

// The object names of the visible buttons under `root` that show no text and that assistive
// technology would announce without a name.
inline QStringList unnamedIconButtons(QWidget* root)
{
    QStringList unnamed;
    const auto buttons = root->findChildren<QAbstractButton*>();
    for (QAbstractButton* button : buttons) {
        if (!button->isVisibleTo(root) || !button->text().trimmed().isEmpty()) {
            continue;
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty()) {
            unnamed.append(button->objectName().isEmpty() ? QString::fromLatin1(button->metaObject()->className())
                                                          : button->objectName());
        }
    }
    return unnamed;
}

} // namespace quiverly::test
