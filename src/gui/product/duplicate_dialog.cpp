#include "gui/product/duplicate_dialog.h"

#include "app/safe_url.h"
#include "auth/url_opener.h"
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

DuplicateDialog::DuplicateDialog(
    QWidget* context, const QList<DuplicateFinding>& findings, std::shared_ptr<UrlOpener> opener)
    : OverlayDialog(context, false)
    , m_opener(std::move(opener))
{
    setObjectName(QStringLiteral("duplicateDialog"));
    setPreferredWidth(kWidth);
    const AppLocalizations l10n = AppLocalizations::of();
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    const bool several = findings.size() > 1;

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
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);
    if (!several) {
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
            open->setEnabled(webAddress(finding.existing.address).has_value());
            const QString address = finding.existing.address;
            connect(open, &QPushButton::clicked, this, [this, address] { openExisting(address); });
            row->addWidget(open);
            layout->addLayout(row);
        }
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(l10n.cancel(), this);
    cancel->setObjectName(QStringLiteral("duplicateCancelButton"));
    cancel->setProperty("variant", QStringLiteral("text"));
    buttons->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, [this] { done(int(DuplicateChoice::Cancel)); });
    if (several) {
        auto* skip = new QPushButton(l10n.duplicateSkip(), this);
        skip->setObjectName(QStringLiteral("duplicateSkipButton"));
        skip->setProperty("variant", QStringLiteral("text"));
        buttons->addWidget(skip);
        connect(skip, &QPushButton::clicked, this, [this] { done(int(DuplicateChoice::SkipDuplicates)); });
    } else {
        auto* open = new QPushButton(l10n.duplicateOpenExisting(), this);
        open->setObjectName(QStringLiteral("duplicateOpenExistingButton"));
        open->setProperty("variant", QStringLiteral("text"));
        open->setEnabled(webAddress(findings.value(0).existing.address).has_value());
        buttons->addWidget(open);
        const QString address = findings.value(0).existing.address;
        connect(open, &QPushButton::clicked, this, [this, address] {
            openExisting(address);
            done(int(DuplicateChoice::OpenExisting));
        });
    }
    auto* save = new QPushButton(l10n.duplicateSaveAnyway(), this);
    save->setObjectName(QStringLiteral("duplicateSaveAnywayButton"));
    buttons->addWidget(save);
    connect(save, &QPushButton::clicked, this, [this] { done(int(DuplicateChoice::SaveAnyway)); });
    layout->addLayout(buttons);
    // Longer translations widen the dialog rather than cut the buttons' texts.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setMinimumWidth(button->sizeHint().width());
    }
    setKeyButtons(save, cancel);
}

QString DuplicateDialog::findingText(const ExistingProduct& existing)
{
    const AppLocalizations l10n = AppLocalizations::of();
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

QCoro::Task<DuplicateChoice> DuplicateDialog::ask(
    QWidget* context, QList<DuplicateFinding> findings, std::shared_ptr<UrlOpener> opener)
{
    if (findings.isEmpty()) {
        co_return DuplicateChoice::SaveAnyway;
    }
    auto* dialog = new DuplicateDialog(context, findings, std::move(opener));
    const QVariant result = co_await dialog->exec();
    co_return result.isValid() ? DuplicateChoice(result.toInt()) : DuplicateChoice::Cancel;
}

} // namespace quiverly
