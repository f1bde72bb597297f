#include "gui/product/logout_warning_dialog.h"

#include "gui/common/icon_provider.h"
#include "theme/theme_provider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly {

namespace {
constexpr int kIconSize = 28;
}

LogoutWarningDialog::LogoutWarningDialog(QWidget* context, int productCount, LogoutWarningType type)
    : OverlayDialog(context, false)
{
    setObjectName(QStringLiteral("logoutWarningDialog"));
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(IconProvider::pixmap(u"warning", colors.error, kIconSize, devicePixelRatioF()));
    titleRow->addWidget(icon);
    auto* title = new QLabel(LogoutWarningDialog::title(type), this);
    title->setObjectName(QStringLiteral("logoutWarningTitle"));
    title->setProperty("textStyle", QStringLiteral("titleLarge"));
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);
    auto* text = new QLabel(LogoutWarningDialog::text(type, productCount), this);
    text->setObjectName(QStringLiteral("logoutWarningText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("logoutCancelButton"));
    cancel->setProperty("variant", QStringLiteral("text"));
    auto* confirm = new QPushButton(QStringLiteral("Log out anyway"), this);
    confirm->setObjectName(QStringLiteral("logoutConfirmButton"));
    confirm->setProperty("variant", QStringLiteral("danger"));
    row->addWidget(cancel);
    row->addWidget(confirm);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, [this] { done(false); });
    connect(confirm, &QPushButton::clicked, this, [this] { done(true); });
}

QString LogoutWarningDialog::title(LogoutWarningType type)
{
    return type == LogoutWarningType::multipleProducts ? QStringLiteral("Unsaved Products")
                                                       : QStringLiteral("Unsaved Work");
}

QString LogoutWarningDialog::text(LogoutWarningType type, int productCount)
{
    if (type == LogoutWarningType::multipleProducts) {
        return QStringLiteral("You have %1 unsaved product%2. They will be lost if you log out.")
            .arg(productCount)
            .arg(productCount == 1 ? QString() : QStringLiteral("s"));
    }
    return QStringLiteral("You began to fill in the product. Are you sure you want to disconnect? You will lose "
                          "your work.");
}

QCoro::Task<bool> LogoutWarningDialog::show(QWidget* context, bool hasFilledData, int productCount)
{
    if (productCount == 0 || (productCount == 1 && !hasFilledData)) {
        co_return true;
    }
    const LogoutWarningType type =
        productCount == 1 ? LogoutWarningType::partiallyFilledProduct : LogoutWarningType::multipleProducts;
    auto* dialog = new LogoutWarningDialog(context, productCount, type);
    const QVariant result = co_await dialog->exec();
    co_return result.isValid() && result.toBool();
}

} // namespace quiverly
