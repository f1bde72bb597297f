/*
 * Builds a card-style collapsible section of the help page: a checkable header button with the
 * section icon and title, an arrow label laid over its right end, and a body holding one
 * FaqItemView per question and answer pair. As in each item, the header's checked state decides
 * whether the body is shown, and setExpanded and toggled() call each other once per change. The
 * section keeps the items it creates, so retranslate can pass the language change down to each of
 * them after updating its own title.
 */
#include "gui/help/faq_section.h"

#include "gui/common/icon_provider.h"
#include "gui/common/plain_text.h"
#include "gui/help/faq_item_view.h"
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
constexpr int kPadding = 12;
constexpr int kIconSize = 24;
constexpr int kArrowSize = 22;
} // namespace

FaqSection::FaqSection(QString titleKey, const QString& icon, const Items& items, QWidget* parent)
    : QFrame(parent)
    , m_titleKey(std::move(titleKey))
    , m_header(new QPushButton(this))
    , m_body(new QWidget(this))
{
    setObjectName(QStringLiteral("faqSection_") + m_titleKey);
    setProperty("variant", QStringLiteral("card"));
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding / 2, kPadding, kPadding / 2);
    layout->setSpacing(0);

    m_header->setObjectName(QStringLiteral("faqSectionHeader"));
    m_header->setCheckable(true);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: transparent; border: none; "
                                           "padding: 10px 4px; font-size: 16px; font-weight: 600; color: %1; }")
                                .arg(colors.onSurface.name()));
    m_header->setIcon(IconProvider::icon(icon, colors.primary, kIconSize));
    m_header->setIconSize(QSize(kIconSize, kIconSize));
    // A layout inside the button itself, pushed right by the stretch, places the arrow at the
    // button's right edge on top of its own icon and text.
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, 4, 0);
    headerRow->addStretch();
    auto* arrow = new QLabel(m_header);
    arrow->setObjectName(QStringLiteral("faqSectionArrow"));
    // The arrow ignores the mouse, so clicks on it still reach the header button and toggle the
    // section.
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerRow->addWidget(arrow);
    connect(m_header, &QPushButton::toggled, this, &FaqSection::setExpanded);
    layout->addWidget(m_header);

    auto* bodyLayout = new QVBoxLayout(m_body);
    // The left margin is the icon size plus 8, so with 24-pixel icons the questions start 32
    // pixels in, beside the header icon rather than under it.
    bodyLayout->setContentsMargins(kIconSize + 8, 0, 0, kPadding / 2);
    bodyLayout->setSpacing(0);
    for (const auto& [question, answer] : items) {
        auto* item = new FaqItemView(question, answer, m_body);
        m_items.append(item);
        bodyLayout->addWidget(item);
    }
    layout->addWidget(m_body);
    // The header starts unchecked, so this hides the body and sets the first arrow pixmap
    // directly, without a signal.
    setExpanded(false);
    retranslate();
}

bool FaqSection::isExpanded() const
{
    return m_header->isChecked();
}

void FaqSection::setExpanded(bool expanded)
{
    if (m_header->isChecked() != expanded) {
        m_header->setChecked(expanded);
        return; // toggled() comes back here
    }
    m_body->setVisible(expanded);
    // The arrow is looked up again by object name rather than kept in a field, so it must keep the
    // name faqSectionArrow.
    auto* arrow = m_header->findChild<QLabel*>(QStringLiteral("faqSectionArrow"));
    arrow->setPixmap(IconProvider::pixmap(expanded ? u"expand_less" : u"expand_more",
        ThemeProvider::currentTheme().colorScheme.onSurfaceVariant, kArrowSize, devicePixelRatioF()));
}

void FaqSection::retranslate()
{
    m_header->setText(literalButtonText(AppLocalizations::of().translate(m_titleKey)));
    for (FaqItemView* item : std::as_const(m_items)) {
        item->retranslate();
    }
}

} // namespace quiverly
