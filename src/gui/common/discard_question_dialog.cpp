/*
 * Shows a modal question before typed input is thrown away: a warning icon and title, a wrapped
 * text, and Keep and Discard buttons that close the dialog with false and true. Key presses
 * resolve to Keep, and retranslate refills every text at construction and on each language change.
 */
#include "gui/common/discard_question_dialog.h"

#include "gui/common/icon_provider.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kIconSize = 28;
constexpr int kPadding = 24;
constexpr int kBottomPadding = 16;
constexpr int kSpacing = 16;
} // namespace

DiscardQuestionDialog::DiscardQuestionDialog(QWidget* context)
    : OverlayDialog(context, true)
    , m_title(new QLabel(this))
    , m_text(new QLabel(this))
    , m_keep(new QPushButton(this))
    , m_discard(new QPushButton(this))
{
    setObjectName(QStringLiteral("discardQuestionDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kBottomPadding);
    layout->setSpacing(kSpacing);
    auto* titleRow = new QHBoxLayout;
    auto* icon = new QLabel(this);
    // The warning icon takes the theme's error colour and is rendered for this screen's pixel
    // ratio.
    icon->setPixmap(IconProvider::pixmap(
        u"warning", ThemeProvider::currentTheme().colorScheme.error, kIconSize, devicePixelRatioF()));
    titleRow->addWidget(icon);
    m_title->setObjectName(QStringLiteral("discardQuestionTitle"));
    // Plain text, so translated strings are never read as rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setProperty("textStyle", QStringLiteral("titleLarge"));
    titleRow->addWidget(m_title, 1);
    layout->addLayout(titleRow);
    m_text->setObjectName(QStringLiteral("discardQuestionText"));
    m_text->setTextFormat(Qt::PlainText);
    m_text->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_keep->setObjectName(QStringLiteral("discardQuestionKeepButton"));
    m_keep->setProperty("variant", QStringLiteral("text"));
    // Keep closes with false; it is also the dialog's key button, so keyboard answers do not
    // discard.
    connect(m_keep, &QPushButton::clicked, this, [this] { done(false); });
    row->addWidget(m_keep);
    m_discard->setObjectName(QStringLiteral("discardQuestionDiscardButton"));
    m_discard->setProperty("variant", QStringLiteral("danger"));
    connect(m_discard, &QPushButton::clicked, this, [this] { done(true); });
    row->addWidget(m_discard);
    layout->addLayout(row);
    // Enter keeps the text: throwing it away takes a deliberate click.
    setKeyButtons(m_keep, m_keep);
    // Fills the texts once; changeEvent repeats this whenever the language changes.
    retranslate();
}

void DiscardQuestionDialog::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_title->setText(l10n.discardInputTitle());
    m_text->setText(l10n.discardInputText());
    m_keep->setText(l10n.keepEditing());
    m_discard->setText(l10n.discardInput());
}

void DiscardQuestionDialog::changeEvent(QEvent* event)
{
    // The base class handles the event first; the texts are then read anew from the current
    // localization.
    OverlayDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

} // namespace quiverly
