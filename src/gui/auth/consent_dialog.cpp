/*
 * Builds the consent overlay dialog and runs it as a coroutine that returns the chosen analytics
 * and marketing flags. The constructor stacks a title row, a description, three ConsentTile rows
 * and an action row in one vertical layout; addTile depends on that layout already being set on
 * the dialog. Save ends the dialog through done() with a Choices map. The close button, created
 * only when the dialog is dismissible, goes through dismiss() instead. show() awaits exec(), turns
 * an invalid result into nothing, and rebuilds the map so that both keys are present.
 */
#include "gui/auth/consent_dialog.h"

#include "gui/auth/consent_tile.h"
#include "gui/common/themed_icon.h"
#include "l10n/app_localizations.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kPadding = 24;
constexpr int kSpacing = 12;
constexpr int kTilePadding = 12;
constexpr int kTitleIconSize = 28;
const QString kAnalyticsKey = QStringLiteral("analytics");
const QString kMarketingKey = QStringLiteral("marketing");
} // namespace

ConsentDialog::ConsentDialog(QWidget* context, bool dismissible, bool analytics, bool marketing)
    : OverlayDialog(context, dismissible)
    , m_title(new QLabel(this))
    , m_description(new QLabel(this))
    , m_save(new QPushButton(this))
{
    setObjectName(QStringLiteral("consentDialog"));
    // kWidth is 420; the dialog passes it to OverlayDialog as its preferred width.
    setPreferredWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new ThemedIcon(
        QStringLiteral("privacy_tip"), kTitleIconSize, [](const ThemeData& theme) { return theme.colorScheme.primary; },
        this));
    m_title->setObjectName(QStringLiteral("consentTitle"));
    m_title->setProperty("textStyle", QStringLiteral("titleLarge"));
    titleRow->addWidget(m_title, 1);
    layout->addLayout(titleRow);
    m_description->setObjectName(QStringLiteral("consentDescription"));
    m_description->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_description->setWordWrap(true);
    layout->addWidget(m_description);

    // The technical tile is created ticked and locked. Analytics and marketing start from the
    // caller's current values and can be changed.
    m_technical = addTile(QStringLiteral("Technical"), true, true);
    m_analytics = addTile(QStringLiteral("Analytics"), analytics, false);
    m_marketing = addTile(QStringLiteral("Marketing"), marketing, false);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    // m_close stays null when the dialog cannot be dismissed, which is why retranslate checks it
    // before setting its text.
    if (dismissible) {
        m_close = new QPushButton(this);
        m_close->setObjectName(QStringLiteral("consentCloseButton"));
        m_close->setProperty("variant", QStringLiteral("text"));
        connect(m_close, &QPushButton::clicked, this, &OverlayDialog::dismiss);
        actions->addWidget(m_close);
    }
    m_save->setObjectName(QStringLiteral("consentSaveButton"));
    m_save->setProperty("variant", QStringLiteral("filled"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The map holds only the two optional keys; technical processing is never part of it.
        const Choices choices{
            {kAnalyticsKey, m_analytics.check->isChecked()}, {kMarketingKey, m_marketing.check->isChecked()}};
        // The choices travel as a QVariant, and show() unpacks them with value<Choices>().
        done(QVariant::fromValue(choices));
    });
    actions->addWidget(m_save);
    layout->addLayout(actions);
    retranslate();
}

ConsentDialog::Tile ConsentDialog::addTile(const QString& name, bool checked, bool locked)
{
    // The technical box is shown ticked and dimmed: it cannot be changed.
    auto* tile = new ConsentTile(checked, locked, kTilePadding, this);
    // The object names are built from `name`: "Analytics" gives consentTileAnalytics and
    // consentAnalyticsCheck.
    tile->setObjectName(QStringLiteral("consentTile") + name);
    tile->checkBox()->setObjectName(QStringLiteral("consent") + name + QStringLiteral("Check"));
    // Assumes layout() is the QVBoxLayout the constructor set on the dialog, so this must only be
    // called after that layout exists.
    static_cast<QVBoxLayout*>(layout())->addWidget(tile);
    // The returned pointers belong to the tile, which the dialog owns through its parent.
    return {tile->checkBox(), tile->title(), tile->description()};
}

void ConsentDialog::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_title->setText(l10n.consentDialogTitle());
    m_description->setText(l10n.consentDialogDescription());
    m_technical.title->setText(l10n.technicalRequired());
    m_technical.description->setText(l10n.consentTechnicalDescription());
    m_analytics.title->setText(l10n.analyticsOptional());
    m_analytics.description->setText(l10n.consentAnalyticsDescription());
    m_marketing.title->setText(l10n.marketingOptional());
    m_marketing.description->setText(l10n.consentMarketingDescription());
    if (m_close) {
        m_close->setText(l10n.close());
    }
    m_save->setText(l10n.consentSave());
}

void ConsentDialog::changeEvent(QEvent* event)
{
    // The base class handles the event first; the texts are then set again in the new language.
    OverlayDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

QCoro::Task<std::optional<ConsentDialog::Choices>> ConsentDialog::show(
    QWidget* context, bool dismissible, bool analytics, bool marketing)
{
    auto* dialog = new ConsentDialog(context, dismissible, analytics, marketing);
    const QVariant result = co_await dialog->exec();
    // An invalid QVariant means the dialog ended without done(), for example through dismiss(), so
    // nothing was saved.
    if (!result.isValid()) {
        co_return std::nullopt;
    }
    // Absent choices count as refused.
    const Choices stored = result.value<Choices>();
    // A missing key counts as false: a stored map holding only analytics=true gives analytics=true
    // and marketing=false.
    co_return Choices{
        {kAnalyticsKey, stored.value(kAnalyticsKey, false)}, {kMarketingKey, stored.value(kMarketingKey, false)}};
}

} // namespace quiverly
