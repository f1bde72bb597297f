/*
 * Builds a message dialog from the caller's icon, title, text and button list. Each button closes
 * the dialog by passing its own result to done.
 */
#include "gui/product/page_message_dialog.h"

#include "gui/common/icon_provider.h"
#include "gui/common/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kIconSize = 28;
}

PageMessageDialog::PageMessageDialog(QWidget* context, bool dismissible, const QString& icon, const QColor& iconColor,
    const QString& title, const QString& text, const QList<Button>& buttons)
    : OverlayDialog(context, dismissible)
{
    setObjectName(QStringLiteral("pageMessageDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(IconProvider::pixmap(icon, iconColor, kIconSize, devicePixelRatioF()));
    titleRow->addWidget(iconLabel);
    auto* titleLabel = showsPlainText(new QLabel(title, this));
    titleLabel->setObjectName(QStringLiteral("pageDialogTitle"));
    titleLabel->setProperty("textStyle", QStringLiteral("titleLarge"));
    titleRow->addWidget(titleLabel, 1);
    layout->addLayout(titleRow);
    auto* textLabel = showsPlainText(new QLabel(text, this));
    textLabel->setObjectName(QStringLiteral("pageDialogText"));
    textLabel->setProperty("textStyle", QStringLiteral("bodyMedium"));
    textLabel->setWordWrap(true);
    layout->addWidget(textLabel);
    auto* row = new QHBoxLayout;
    row->addStretch();
    // Enter confirms with the last button; Escape answers "no" when a button does, else the first.
    QPushButton* accept = nullptr;
    QPushButton* reject = nullptr;
    for (const Button& entry : buttons) {
        auto* button = new QPushButton(entry.text, this);
        button->setObjectName(entry.objectName);
        button->setProperty("variant", entry.danger ? QStringLiteral("danger") : QStringLiteral("text"));
        const QVariant result = entry.result;
        // result is captured by value, so each button reports its own entry's result after the
        // list is gone.
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        row->addWidget(button);
        accept = button;
        // The first button is the reject key unless a later button's result is a false bool, which
        // then takes over. With [Cancel: false, Clear: true], Clear accepts and Cancel rejects; a
        // single button does both, and an empty list leaves both null.
        if (!reject || (result.typeId() == QMetaType::Bool && !result.toBool())) {
            reject = button;
        }
    }
    layout->addLayout(row);
    setKeyButtons(accept, reject);
}

} // namespace quiverly
