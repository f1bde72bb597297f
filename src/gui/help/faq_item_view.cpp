/*
 * Builds one collapsible help entry: a checkable button carrying the translated question and an
 * arrow icon, above a wrapped, mouse-selectable answer label that stays hidden until opened. The
 * button's checked state is the only record of open or closed. setExpanded and the button's
 * toggled() signal feed into each other, so clicks and calls both end in the same step that shows
 * or hides the answer and swaps the arrow. retranslate rereads both texts from their keys whenever
 * the language changes.
 */
#include "gui/help/faq_item_view.h"

#include "gui/common/icon_provider.h"
#include "gui/common/plain_text.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kAnswerIndent = 28;
constexpr int kArrowSize = 20;
} // namespace

FaqItemView::FaqItemView(QString questionKey, QString answerKey, QWidget* parent)
    : QWidget(parent)
    , m_questionKey(std::move(questionKey))
    , m_answerKey(std::move(answerKey))
    , m_question(new QPushButton(this))
    , m_answer(new QLabel(this))
{
    // The object name carries the question key, because every entry's children share the names
    // faqQuestion and faqAnswer.
    setObjectName(QStringLiteral("faqItem_") + m_questionKey);
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_question->setObjectName(QStringLiteral("faqQuestion"));
    m_question->setCheckable(true);
    m_question->setCursor(Qt::PointingHandCursor);
    m_question->setIconSize(QSize(kArrowSize, kArrowSize));
    // A plain, left-aligned line of medium weight rather than a button look.
    m_question->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: transparent; border: none; "
                                             "padding: 8px 4px; font-weight: 500; color: %1; }")
                                  .arg(colors.onSurface.name()));
    connect(m_question, &QPushButton::toggled, this, &FaqItemView::setExpanded);
    layout->addWidget(m_question);
    m_answer->setObjectName(QStringLiteral("faqAnswer"));
    m_answer->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_answer->setStyleSheet(QStringLiteral("color: %1;").arg(colors.onSurfaceVariant.name()));
    m_answer->setWordWrap(true);
    m_answer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_answer->setContentsMargins(kAnswerIndent, 0, 0, 8);
    m_answer->hide();
    layout->addWidget(m_answer);
    // The button starts unchecked, so this call goes straight to the update: it hides the answer
    // and sets the first arrow icon without a round trip through toggled().
    setExpanded(false);
    retranslate();
}

bool FaqItemView::isExpanded() const
{
    return m_question->isChecked();
}

void FaqItemView::setExpanded(bool expanded)
{
    // When the request differs from the button, only the check state is changed here. The
    // toggled() connection then calls back with the same value, which passes this test and does
    // the update. A direct call with the current state skips the round trip.
    if (m_question->isChecked() != expanded) {
        m_question->setChecked(expanded);
        return; // toggled() comes back here
    }
    m_answer->setVisible(expanded);
    m_question->setIcon(IconProvider::icon(expanded ? u"expand_less" : u"expand_more",
        ThemeProvider::currentTheme().colorScheme.onSurfaceVariant, kArrowSize));
}

void FaqItemView::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_question->setText(literalButtonText(l10n.translate(m_questionKey)));
    m_answer->setText(l10n.translate(m_answerKey));
}

} // namespace quiverly
