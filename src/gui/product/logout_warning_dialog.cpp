/*
 * Builds a warning dialog that a click outside does not close: a title, an explanatory text, and
 * cancel and confirm buttons whose texts depend on the warning type. show decides whether signing
 * out needs a warning at all and picks the type from the product count; showSaveRunning always
 * asks. Both await the dialog and answer true only for a valid true result, which the confirm
 * button gives.
 */
#include "gui/product/logout_warning_dialog.h"

#include "gui/common/icon_provider.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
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
    auto* cancel = new QPushButton(AppLocalizations::of().cancel(), this);
    cancel->setObjectName(QStringLiteral("logoutCancelButton"));
    cancel->setProperty("variant", QStringLiteral("text"));
    // Quitting during a save gets its own confirm wording; every other type, saveRunning included,
    // uses the sign-out wording.
    auto* confirm = new QPushButton(type == LogoutWarningType::quitWhileSaving ? AppLocalizations::of().quitAnyway()
                                                                               : AppLocalizations::of().logoutAnyway(),
        this);
    confirm->setObjectName(QStringLiteral("logoutConfirmButton"));
    confirm->setProperty("variant", QStringLiteral("danger"));
    row->addWidget(cancel);
    row->addWidget(confirm);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, [this] { done(false); });
    connect(confirm, &QPushButton::clicked, this, [this] { done(true); });
    // confirm is passed as the accepting key button and cancel as the rejecting one.
    setKeyButtons(confirm, cancel);
}

QString LogoutWarningDialog::title(LogoutWarningType type)
{
    const AppLocalizations l10n = AppLocalizations::of();
    switch (type) {
    case LogoutWarningType::multipleProducts:
        return l10n.logoutWarningProductsTitle();
    case LogoutWarningType::partiallyFilledProduct:
        return l10n.logoutWarningWorkTitle();
    case LogoutWarningType::saveRunning:
    // Both save types share this title; only the body text and the confirm button tell signing out
    // from quitting.
    case LogoutWarningType::quitWhileSaving:
        return l10n.logoutWarningSavingTitle();
    }
    return {};
}

QString LogoutWarningDialog::text(LogoutWarningType type, int productCount)
{
    if (type == LogoutWarningType::multipleProducts) {
        // The count picks the translation: 1 takes the singular text, and any other count (0, 2,
        // 7) the plural one. The number fills the count placeholder, so 3 gives the plural text
        // with "3".
        const QString key = productCount == 1 ? QStringLiteral("logout_warning_products_text_one")
                                              : QStringLiteral("logout_warning_products_text_other");
        return AppLocalizations::of().translate(key, {{QStringLiteral("count"), QString::number(productCount)}});
    }
    if (type == LogoutWarningType::saveRunning) {
        return AppLocalizations::of().logoutWarningSavingText();
    }
    if (type == LogoutWarningType::quitWhileSaving) {
        return AppLocalizations::of().quitWarningSavingText();
    }
    // partiallyFilledProduct ends here with the unsaved-work text; productCount matters only for
    // multipleProducts.
    return AppLocalizations::of().logoutWarningWorkText();
}

QCoro::Task<bool> LogoutWarningDialog::showSaveRunning(QWidget* context, LogoutWarningType type)
{
    auto* dialog = new LogoutWarningDialog(context, 0, type);
    const QVariant result = co_await dialog->exec();
    // A result that is not a valid QVariant, as when the dialog closes without a button, counts as
    // no.
    co_return result.isValid() && result.toBool();
}

QCoro::Task<bool> LogoutWarningDialog::show(QWidget* context, bool hasFilledData, int productCount)
{
    // One product with data gets the partially-filled warning; two or more products always warn,
    // whatever hasFilledData says.
    if (productCount == 0 || (productCount == 1 && !hasFilledData)) {
        co_return true;
    }
    const LogoutWarningType type
        = productCount == 1 ? LogoutWarningType::partiallyFilledProduct : LogoutWarningType::multipleProducts;
    auto* dialog = new LogoutWarningDialog(context, productCount, type);
    const QVariant result = co_await dialog->exec();
    co_return result.isValid() && result.toBool();
}

} // namespace quiverly
