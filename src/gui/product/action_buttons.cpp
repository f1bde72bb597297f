#include "gui/product/action_buttons.h"

#include "gui/common/icon_provider.h"
#include "gui/product/tutorial_keys.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

namespace quiverly
{

QString withShortcutHint(const QString& text, const QKeySequence& keys)
{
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
{
    setObjectName(QStringLiteral("actionButtons"));
    auto* layout = new QHBoxLayout(this);
    m_save->setObjectName(QStringLiteral("saveProductButton"));
    m_save->setProperty("variant", QStringLiteral("filled"));
    m_save->setProperty(kTutorialTargetProperty, TutorialTargets::saveButtonKey.toString());
    m_saveAll->setObjectName(QStringLiteral("saveAllProductsButton"));
    m_saveAll->setProperty("variant", QStringLiteral("tonal"));
    m_saveAll->setProperty(kTutorialTargetProperty, TutorialTargets::saveAllButtonKey.toString());
    m_clearAll->setObjectName(QStringLiteral("clearAllButton"));
    m_clearAll->setProperty("variant", QStringLiteral("danger"));
    layout->addStretch();
    layout->addWidget(m_save);
    layout->addStretch();
    layout->addWidget(m_saveAll);
    layout->addStretch();
    layout->addWidget(m_clearAll);
    layout->addStretch();
    connect(m_save, &QPushButton::clicked, this, &ActionButtons::saveRequested);
    connect(m_saveAll, &QPushButton::clicked, this, &ActionButtons::saveAllRequested);
    connect(m_clearAll, &QPushButton::clicked, this, &ActionButtons::clearAllRequested);
    retranslate();
}

void ActionButtons::applyWindowSize(QSize windowSize)
{
    const QSize size(qRound(windowSize.width() * kWidthFraction), qRound(windowSize.height() * kHeightFraction));
    // At least the given width, wider when a language's text needs it.
    for (QPushButton* button : {m_save, m_saveAll, m_clearAll}) {
        button->setMinimumWidth(size.width());
        button->setFixedHeight(size.height());
    }
}

void ActionButtons::setShortcutHints(const QKeySequence& save, const QKeySequence& saveAll)
{
    m_saveKeys = save;
    m_saveAllKeys = saveAll;
    retranslate();
}

void ActionButtons::setSaving(bool saving)
{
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
    m_save->setText(l10n.translate(u"clip"));
    m_save->setToolTip(withShortcutHint(l10n.translate(u"tooltip_save_product"), m_saveKeys));
    m_saveAll->setText(l10n.translate(u"clip_all"));
    m_saveAll->setToolTip(withShortcutHint(l10n.translate(u"tooltip_save_all_products"), m_saveAllKeys));
    m_clearAll->setText(l10n.translate(u"clear_all"));
    m_clearAll->setToolTip(l10n.translate(u"tooltip_clear_all_products"));
    m_clearAll->setIcon(IconProvider::icon(u"delete", ThemeProvider::currentTheme().colorScheme.onError));
}

} // namespace quiverly
