/*
 * Builds the row of save, save-all and clear-all buttons and turns each click into one of the
 * widget's own request signals, leaving the work to whoever listens. The constructor lays the row
 * out once. retranslate sets every text, tooltip, icon and divider colour, and runs at
 * construction, on each language change, on each theme change signal, and whenever
 * setShortcutHints stores new keys. The owner calls applyWindowSize with the window's size to
 * scale the buttons, and calls setSaving around a save to switch the two save buttons off and on.
 */
#include "gui/product/action_buttons.h"

#include "gui/common/icon_provider.h"
#include "gui/product/tutorial_keys.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>

namespace quiverly
{

QString withShortcutHint(const QString& text, const QKeySequence& keys)
{
    // An empty sequence means no shortcut is assigned, so the text is returned unchanged rather
    // than followed by empty parentheses.
    if (keys.isEmpty()) {
        return text;
    }
    return text + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) + QLatin1Char(')');
}

ActionButtons::ActionButtons(QWidget* parent)
    : QWidget(parent)
    , m_save(new QPushButton(this))
    , m_saveAll(new QPushButton(this))
    , m_clearAll(new QPushButton(this))
    , m_separator(new QFrame(this))
{
    setObjectName(QStringLiteral("actionButtons"));
    auto* layout = new QHBoxLayout(this);
    m_save->setObjectName(QStringLiteral("saveProductButton"));
    m_save->setProperty("variant", QStringLiteral("filled"));
    // Only the two saves carry a tutorial target key; Clear All has none.
    m_save->setProperty(kTutorialTargetProperty, TutorialTargets::saveButtonKey.toString());
    m_saveAll->setObjectName(QStringLiteral("saveAllProductsButton"));
    m_saveAll->setProperty("variant", QStringLiteral("tonal"));
    m_saveAll->setProperty(kTutorialTargetProperty, TutorialTargets::saveAllButtonKey.toString());
    m_clearAll->setObjectName(QStringLiteral("clearAllButton"));
    m_clearAll->setProperty("variant", QStringLiteral("danger"));
    m_separator->setObjectName(QStringLiteral("clearAllSeparator"));
    m_separator->setFrameShape(QFrame::NoFrame);
    // With no frame and one pixel of width, the divider is drawn only by the background colour
    // that retranslate puts in its style sheet.
    m_separator->setFixedWidth(1);
    // The saves together, then the divider and Clear All on their own.
    layout->addStretch(2);
    layout->addWidget(m_save);
    layout->addSpacing(kGroupSpacing);
    layout->addWidget(m_saveAll);
    // The stretch factors 2, 2 and 1 share any spare width. For example, 50 spare pixels become 20
    // before the saves, 20 between the saves and the divider, and 10 after Clear All.
    layout->addStretch(2);
    layout->addSpacing(kApartSpacing);
    layout->addWidget(m_separator);
    layout->addSpacing(kApartSpacing);
    layout->addWidget(m_clearAll);
    layout->addStretch(1);
    connect(m_save, &QPushButton::clicked, this, &ActionButtons::saveRequested);
    connect(m_saveAll, &QPushButton::clicked, this, &ActionButtons::saveAllRequested);
    connect(m_clearAll, &QPushButton::clicked, this, &ActionButtons::clearAllRequested);
    // The divider and the icon take the theme's colours.
    if (ThemeProvider* theme = ThemeProvider::current()) {
        // Theme changes go to retranslate because the icon and divider colours are read there;
        // otherwise they would keep the colours that were current at construction.
        connect(theme, &ThemeProvider::changed, this, &ActionButtons::retranslate);
    }
    retranslate();
}

void ActionButtons::applyWindowSize(QSize windowSize)
{
    // For example, a 1600 × 900 window gives buttons at least 176 px wide (0.11 × 1600) and
    // exactly 45 px high (0.05 × 900).
    const QSize size(qRound(windowSize.width() * kWidthFraction), qRound(windowSize.height() * kHeightFraction));
    // At least the given width, wider when a language's text needs it.
    for (QPushButton* button : {m_save, m_saveAll, m_clearAll}) {
        button->setMinimumWidth(size.width());
        button->setFixedHeight(size.height());
    }
    // The divider gets the buttons' height so that it spans the row exactly.
    m_separator->setFixedHeight(size.height());
}

void ActionButtons::setShortcutHints(const QKeySequence& save, const QKeySequence& saveAll)
{
    m_saveKeys = save;
    m_saveAllKeys = saveAll;
    retranslate();
}

void ActionButtons::setSaving(bool saving)
{
    // Clear All stays enabled while a save runs.
    m_save->setEnabled(!saving);
    m_saveAll->setEnabled(!saving);
}

void ActionButtons::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void ActionButtons::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    // The keys stored by setShortcutHints are read on every call, so the tooltips always name the
    // current shortcuts.
    m_save->setText(l10n.translate(u"clip"));
    m_save->setToolTip(withShortcutHint(l10n.translate(u"tooltip_save_product"), m_saveKeys));
    m_saveAll->setText(l10n.translate(u"clip_all"));
    m_saveAll->setToolTip(withShortcutHint(l10n.translate(u"tooltip_save_all_products"), m_saveAllKeys));
    m_clearAll->setText(l10n.translate(u"clear_all"));
    m_clearAll->setToolTip(l10n.translate(u"tooltip_clear_all_products"));
    // The theme is read again on each call, which is what lets a theme change recolour the icon
    // and the divider.
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    m_clearAll->setIcon(IconProvider::icon(u"delete", colors.onError));
    m_separator->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(colors.outlineVariant.name()));
}

} // namespace quiverly
