/*
 * Shows, in an overlay over the given widget, which of the products being saved seem to exist at
 * the destination already, and returns the user's answer as a DuplicateChoice. ask is the entry
 * point: it answers SaveAnyway at once for an empty list, and otherwise builds the dialog, awaits
 * exec and turns a missing result into Cancel. The constructor picks the one-product form or the
 * list form, creates the buttons before the layout, and wires each button to done with its own
 * choice. Addresses from the findings are opened only through openServerAddress with the shared
 * opener.
 */
#include "gui/product/duplicate_dialog.h"

#include "auth/url_opener.h"
#include "base/safe_url.h"
#include "gui/common/icon_provider.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kIconSize = 28;
constexpr int kMargin = 24;
constexpr int kBottomMargin = 16;
constexpr int kSpacing = 12;
} // namespace

DuplicateDialog::DuplicateDialog(QWidget* context, const QList<DuplicateFinding>& findings,
    std::shared_ptr<UrlOpener> opener, std::optional<qsizetype> others)
    : OverlayDialog(context, false)
    , m_opener(std::move(opener))
{
    setObjectName(QStringLiteral("duplicateDialog"));
    setPreferredWidth(kWidth);
    const AppLocalizations l10n = AppLocalizations::of();
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    // Examples: one finding with others absent gives the single form. One finding with others 3
    // gives a list that offers skip. Two findings with others absent give a list with skip,
    // because value_or(1) is 1. Two findings with others 0 give a list without skip.
    const bool list = findings.size() > 1 || others.value_or(0) > 0;
    // Unknown counts keep the choice: a list of several may have others beside it.
    const bool offerOthers = list && others.value_or(1) > 0;

    // The buttons first: the overlay gives the focus to the first one made, the safe choice.
    QPushButton* skip = offerOthers ? new QPushButton(l10n.duplicateSkip(), this) : nullptr;
    // Cancel always exists. The safe button is skip when skip is offered, and cancel otherwise.
    auto* cancel = new QPushButton(l10n.cancel(), this);
    QPushButton* const safe = skip ? skip : cancel;
    // Only the single form gets this button; in the list form, each row gets its own Open button
    // instead.
    QPushButton* openButton = list ? nullptr : new QPushButton(l10n.duplicateOpenExisting(), this);
    auto* save = new QPushButton(l10n.duplicateSaveAnyway(), this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kBottomMargin);
    layout->setSpacing(kSpacing);
    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(IconProvider::pixmap(u"content_copy", colors.primary, kIconSize, devicePixelRatioF()));
    titleRow->addWidget(icon);
    auto* title = new QLabel(l10n.duplicateTitle(), this);
    title->setObjectName(QStringLiteral("duplicateTitle"));
    title->setProperty("textStyle", QStringLiteral("titleLarge"));
    title->setWordWrap(true);
    titleRow->addWidget(title, 1);
    layout->addLayout(titleRow);

    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("duplicateText"));
    text->setWordWrap(true);
    // Plain text format shows product names and references literally, so they are never read as
    // rich text.
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    if (!list) {
        // With an empty list, value(0) yields a default-constructed finding instead of reading out
        // of range; ask never gets here with an empty list.
        const DuplicateFinding& finding = findings.value(0);
        text->setText(l10n.translate(u"duplicate_question_one", {{QStringLiteral("name"), finding.productName}}) + u'\n'
            + findingText(finding.existing));
    } else {
        text->setText(
            l10n.translate(u"duplicate_question_other", {{QStringLiteral("count"), QString::number(findings.size())}}));
        for (const DuplicateFinding& finding : findings) {
            auto* row = new QHBoxLayout;
            auto* line = new QLabel(finding.productName + QStringLiteral(" — ") + findingText(finding.existing), this);
            line->setWordWrap(true);
            line->setTextFormat(Qt::PlainText);
            row->addWidget(line, 1);
            auto* open = new QPushButton(l10n.duplicateOpen(), this);
            open->setObjectName(QStringLiteral("duplicateOpenButton"));
            open->setProperty("variant", QStringLiteral("text"));
            // A row's Open button is disabled when webAddress gives no value for the finding's
            // address.
            open->setEnabled(webAddress(finding.existing.address).has_value());
            const QString address = finding.existing.address;
            // Opening from a row leaves the dialog open, unlike the single form's button, which
            // also closes the dialog with OpenExisting.
            connect(open, &QPushButton::clicked, this, [this, address] { openExisting(address); });
            row->addWidget(open);
            layout->addLayout(row);
        }
    }

    // Saving a second copy stands apart, on the left; the safe choice is the filled one, last.
    auto* buttons = new QHBoxLayout;
    save->setObjectName(QStringLiteral("duplicateSaveAnywayButton"));
    save->setProperty("variant", QStringLiteral("text"));
    // done receives the choice as an int; ask casts it back to DuplicateChoice.
    connect(save, &QPushButton::clicked, this, [this] { done(int(DuplicateChoice::SaveAnyway)); });
    buttons->addWidget(save);
    buttons->addStretch();
    if (openButton) {
        openButton->setObjectName(QStringLiteral("duplicateOpenExistingButton"));
        openButton->setProperty("variant", QStringLiteral("text"));
        openButton->setEnabled(webAddress(findings.value(0).existing.address).has_value());
        const QString address = findings.value(0).existing.address;
        connect(openButton, &QPushButton::clicked, this, [this, address] {
            openExisting(address);
            done(int(DuplicateChoice::OpenExisting));
        });
        buttons->addWidget(openButton);
    }
    cancel->setObjectName(QStringLiteral("duplicateCancelButton"));
    connect(cancel, &QPushButton::clicked, this, [this] { done(int(DuplicateChoice::Cancel)); });
    buttons->addWidget(cancel);
    if (skip) {
        skip->setObjectName(QStringLiteral("duplicateSkipButton"));
        connect(skip, &QPushButton::clicked, this, [this] { done(int(DuplicateChoice::SkipDuplicates)); });
        buttons->addWidget(skip);
    }
    // Only the safe button is filled. When skip is offered, cancel becomes a plain text button
    // beside it.
    for (QPushButton* button : {cancel, skip}) {
        if (button) {
            button->setProperty("variant", button == safe ? QStringLiteral("filled") : QStringLiteral("text"));
        }
    }
    safe->setDefault(true);
    layout->addLayout(buttons);
    // Longer translations widen the dialog rather than cut the buttons' texts.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // The minimum widths are taken only after every text is set, so each button's size hint
        // already fits its translation.
        button->setMinimumWidth(button->sizeHint().width());
    }
    setKeyButtons(safe, cancel);
}

QString DuplicateDialog::findingText(const ExistingProduct& existing)
{
    const AppLocalizations l10n = AppLocalizations::of();
    // A non-empty reference selects the text that names it; otherwise the text names only the
    // existing product's name.
    if (!existing.reference.isEmpty()) {
        return l10n.translate(u"duplicate_found_reference",
            {{QStringLiteral("existing"), existing.name}, {QStringLiteral("reference"), existing.reference}});
    }
    return l10n.translate(u"duplicate_found_name", {{QStringLiteral("existing"), existing.name}});
}

void DuplicateDialog::openExisting(const QString& address)
{
    // The address comes from the destination's answer: only a web page address is opened.
    if (m_opener) {
        openServerAddress(*m_opener, address);
    }
}

QCoro::Task<DuplicateChoice> DuplicateDialog::ask(QWidget* context, QList<DuplicateFinding> findings,
    std::shared_ptr<UrlOpener> opener, std::optional<qsizetype> others)
{
    // With no findings there is nothing to ask, so saving goes ahead without showing the dialog.
    if (findings.isEmpty()) {
        co_return DuplicateChoice::SaveAnyway;
    }
    auto* dialog = new DuplicateDialog(context, findings, std::move(opener), others);
    const QVariant result = co_await dialog->exec();
    co_return result.isValid() ? DuplicateChoice(result.toInt()) : DuplicateChoice::Cancel;
}

} // namespace quiverly
