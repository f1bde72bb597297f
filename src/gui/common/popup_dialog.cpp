/*
 * Builds the result dialog's widgets in its constructor and colours them from one outcome colour.
 * The icon and title are drawn in that colour, and the OK button is filled with it, its text black
 * or white depending on the colour's relative luminance. The message label's height is measured
 * once at the default dialog width, so short messages fit exactly and long ones scroll. OK closes
 * the dialog with the result true, while dismissal closes it with an invalid QVariant, so awaiting
 * code can tell them apart.
 */
#include "gui/common/popup_dialog.h"

#include "gui/common/icon_provider.h"
#include "gui/common/plain_text.h"
#include "gui/common/style_sheet.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quiverly
{

namespace
{

constexpr int kPadding = 24;
constexpr int kSpacing = 16;
constexpr int kIconSize = 24;
constexpr int kTitleSize = 20;
constexpr int kMessageMaxHeight = 320;
constexpr int kMessageSlack = 4; // wrapping at the final width may take a few pixels more
// The luminance must be strictly greater than this value to get a black label, so exactly 0.5 gets
// white.
constexpr qreal kLabelThreshold = 0.5;

// A one-line label that cuts its text with an ellipsis instead of growing the dialog.
class ElidedLabel final : public QLabel
{
public:
    using QLabel::QLabel;

    void setFullText(const QString& text)
    {
        m_fullText = text;
        // The tooltip keeps the whole title readable after the label has cut it.
        setToolTip(text);
        elide();
    }
    const QString& fullText() const { return m_fullText; }
    // Both hints report zero width, so a long title never widens the dialog. The layout gives the
    // label whatever width is left, and elide() fits the text into it.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        // A font or style change alters the text metrics, so the cut is recomputed. A stylesheet
        // applied later, such as the one restyle() sets, arrives as a StyleChange.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            elide();
        }
    }

private:
    // The cut always starts from m_fullText, never from the text on show, so widening the label
    // brings back characters cut earlier.
    void elide() { setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, std::max(0, width()))); }

    QString m_fullText;
};

qreal linearChannel(qreal c)
{
    // Converts one sRGB channel in 0..1 to linear light: a straight line near black and a 2.4
    // power curve above it. For example, 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

qreal PopupDialog::relativeLuminance(const QColor& color)
{
    // The three weights sum to 1, so white gives 1 and black gives 0. Pure red gives 0.2126 and
    // pure green 0.7152.
    return 0.2126 * linearChannel(color.redF()) + 0.7152 * linearChannel(color.greenF())
        + 0.0722 * linearChannel(color.blueF());
}

QColor PopupDialog::labelColorFor(qreal luminance)
{
    // Yellow (1, 1, 0) gives 0.9278 and so a black label. Red gives 0.2126 and a mid grey of 0.5
    // per channel gives about 0.214, so both get white.
    return luminance > kLabelThreshold ? QColor(Qt::black) : QColor(Qt::white);
}

PopupDialog::PopupDialog(
    QWidget* context, const QString& title, const QString& message, const QString& icon, const QColor& color)
    : OverlayDialog(context, true)
    , m_color(color)
    , m_iconName(icon)
    , m_icon(new QLabel(this))
    , m_ok(new QPushButton(this))
{
    setObjectName(QStringLiteral("popupDialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    m_icon->setObjectName(QStringLiteral("popupIcon"));
    m_icon->setFixedSize(kIconSize, kIconSize);
    titleRow->addWidget(m_icon);
    auto* titleLabel = new ElidedLabel(this);
    titleLabel->setObjectName(QStringLiteral("popupTitle"));
    QFont titleFont = titleLabel->font();
    titleFont.setPixelSize(kTitleSize);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    titleLabel->setFullText(title);
    titleRow->addWidget(titleLabel, 1);
    layout->addLayout(titleRow);

    auto* messageLabel = showsPlainText(new QLabel(message, this));
    messageLabel->setObjectName(QStringLiteral("popupMessage"));
    messageLabel->setWordWrap(true);
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    messageLabel->setProperty("textStyle", QStringLiteral("bodyMedium"));
    messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("popupMessageScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(messageLabel);
    // Short messages take their own height; long ones scroll.
    const int messageHeight = messageLabel->heightForWidth(kDefaultWidth - 2 * kPadding - 12);
    // A message 100 px tall gets a 104 px area. A message 600 px tall is capped at 320 px and
    // scrolls.
    scroll->setFixedHeight(std::clamp(messageHeight + kMessageSlack, 0, kMessageMaxHeight));
    layout->addWidget(scroll);

    m_ok->setObjectName(QStringLiteral("popupOkButton"));
    m_ok->setCursor(Qt::PointingHandCursor);
    // The result is true, so an awaiting exec() gets QVariant(true) on OK and an invalid QVariant
    // when the dialog is dismissed.
    connect(m_ok, &QPushButton::clicked, this, [this] { done(true); });
    // There is no reject button. Escape therefore falls through to dismissal, which this
    // dismissible dialog allows.
    setKeyButtons(m_ok, nullptr);
    layout->addWidget(m_ok, 0, Qt::AlignRight);

    // Both calls run last, once every child they touch exists. restyle() finds the title label by
    // its object name.
    restyle();
    retranslate();
}

void PopupDialog::retranslate()
{
    m_ok->setText(AppLocalizations::of().ok());
}

void PopupDialog::restyle()
{
    // The icon pixmap is rendered at the device pixel ratio the dialog has at this moment.
    m_icon->setPixmap(IconProvider::pixmap(m_iconName, m_color, kIconSize, devicePixelRatioF()));
    const QColor label = labelColorFor(relativeLuminance(m_color));
    findChild<QLabel*>(QStringLiteral("popupTitle"))
        ->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(StyleSheet::css(m_color)));
    // The OK button is filled with the outcome colour, its text takes the black or white label
    // colour, and on hover it turns 10% lighter.
    m_ok->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; min-width: 64px; }"
                       "QPushButton:hover { background: %3; }")
            .arg(StyleSheet::css(m_color), StyleSheet::css(label), StyleSheet::css(m_color.lighter(110))));
}

void PopupDialog::changeEvent(QEvent* event)
{
    OverlayDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

PopupDialog* showPopup(
    QWidget* context, const QString& title, const QString& message, const QString& icon, const QColor& color)
{
    // The function returns before anything is built, so a null or hidden context creates no dialog
    // at all.
    if (!context || !context->isVisible()) {
        return nullptr;
    }
    auto* dialog = new PopupDialog(context, title, message, icon, color);
    dialog->open();
    return dialog;
}

} // namespace quiverly
