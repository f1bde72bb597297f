/*
 * Draws one clipboard text item as a painted chip or link card and turns mouse and key input into
 * signals; it never changes clipboard data itself. The copied text is flattened once into m_flat
 * at construction. It is then cut to at most kMaxLines lines for the current text width and cached
 * in m_displayed, and recomputed only when that width or the font changes. The child widgets are
 * placed by layoutChildren on each resize and each loading change: a delete badge and, for links,
 * a fetch button with a spinner over it. Selection, mark and loading are set from outside and
 * affect only painting, dynamic properties and the fetch button's state.
 */
#include "gui/clipboard/clipboard_text_item.h"

#include "gui/clipboard/clipboard_chip_support.h"
#include "gui/clipboard/clipboard_icon_button.h"
#include "gui/common/accessible_control.h"
#include "gui/common/icon_provider.h"
#include "gui/common/spinner.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace quiverly
{

namespace
{
constexpr int kPaddingH = 12;
constexpr int kPaddingV = 8;
constexpr int kChipRadius = 10;
constexpr int kLinkIconSize = 18;
constexpr int kLinkIconGap = 8;
// Width of the fetch strip at a link card's right edge; textRect reserves the same width.
constexpr int kFetchWidth = 36;
constexpr int kSpinnerDiameter = 18;
constexpr qreal kLinkBorderAlpha = 0.6;
// Alpha of a link card's background while it is neither selected nor marked.
constexpr qreal kLinkRestingAlpha = 0.4;
constexpr int kSelectedBorder = 2;
constexpr int kRestingBorder = 1;

// A chip shows at most two lines of a few hundred pixels: this many characters always fill them,
// and a huge copied text (a log, a whole page) is never measured or laid out in full.
constexpr qsizetype kPreviewCharacters = 2000;

// The start of `text` with line breaks and runs of blanks made single spaces, trimmed, at most
// kPreviewCharacters long; an ellipsis ends it when more than blanks followed.
QString flatPreview(const QString& text)
{
    QString flat;
    // Capacity for the preview plus one ellipsis, and never more than the source text.
    flat.reserve(std::min(text.size(), kPreviewCharacters + 1));
    // pendingSpace defers a blank until the next non-blank arrives. Leading and trailing blanks
    // therefore vanish and runs collapse: "  a\n\n b  " becomes "a b".
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            // Stays false before the first visible character, so leading blanks add nothing.
            pendingSpace = !flat.isEmpty();
            continue;
        }
        // Checked only when a non-blank arrives. Example: 2000 visible characters followed only by
        // spaces return exactly those 2000 characters, with no ellipsis.
        if (flat.size() >= kPreviewCharacters) {
            if (flat.back().isHighSurrogate()) {
                flat.chop(1); // never half a character
            }
            flat.append(QChar(0x2026));
            break;
        }
        if (pendingSpace) {
            flat.append(QLatin1Char(' '));
            pendingSpace = false;
        }
        flat.append(c);
    }
    return flat;
}

// `flat` laid out in `width`, cut after `maxLines` lines with an ellipsis.
QString elideToLines(const QString& flat, const QFont& font, int width, int maxLines)
{
    // A zero or negative width, as before the first resize, returns the whole flattened text.
    if (width <= 0) {
        return flat;
    }
    QTextLayout layout(flat, font);
    layout.beginLayout();
    QStringList lines;
    // Each pass takes the next line that QTextLayout breaks at `width`. On the last allowed line,
    // all the remaining text is elided with QFontMetrics instead, so an ellipsis appears only when
    // that rest does not fit.
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        // Example: with maxLines 2 and a text that fits on one line, the first pass appends it,
        // the second finds no valid line, and one line is returned.
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            const QFontMetrics metrics(font);
            lines.append(metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // Trimmed to drop the blank at which the layout broke the line.
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}
} // namespace

// m_item must not be null, since its text is read here. The delete badge fades with hover through
// HoverFade, which enterEvent and leaveEvent drive.
ClipboardTextItemView::ClipboardTextItemView(ClipboardItemPtr item, bool isUrl, QWidget* parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_isUrl(isUrl)
    // Line breaks of the copied text count as spaces: a chip shows a preview, not the layout.
    , m_flat(flatPreview(m_item->text().value_or(QString())))
    , m_delete(new ClipboardIconButton(QStringLiteral("close"), ClipboardIconButton::Look::deleteBadge, this))
    , m_deleteFade(new HoverFade(m_delete))
{
    // WA_Hover makes Qt deliver hover events and repaint on hover changes.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // As a toggle, assistive tools see a check box whose checked state is the "selected" property
    // that setSelected keeps. mark also limits focus to Tab.
    AccessibleControl::mark(this, AccessibleControl::Role::toggle);
    // The accessible name is the whole flattened preview, not the elided text on screen.
    setAccessibleName(m_flat);
    m_delete->setObjectName(QStringLiteral("clipboardItemDeleteButton"));
    // Sized by hand because layoutChildren positions it manually, outside any layout.
    m_delete->resize(m_delete->sizeHint());
    connect(m_delete, &QAbstractButton::clicked, this, &ClipboardTextItemView::deleteRequested);
    if (m_isUrl) {
        // A link card expands to the row width, and its sizeHint asks for kMaxChipWidth. Plain
        // text keeps its preferred width.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_fetch = new ClipboardIconButton(QStringLiteral("download"), ClipboardIconButton::Look::fetch, this);
        m_fetch->setObjectName(QStringLiteral("clipboardFetchButton"));
        m_fetch->setCornerRadius(kChipRadius);
        connect(m_fetch, &QAbstractButton::clicked, this, [this] {
            // A click while loading emits nothing, alongside setLoading disabling the button.
            if (!m_loading) {
                Q_EMIT fetchRequested();
            }
        });
        m_spinner = new Spinner(this, kSpinnerDiameter);
        m_spinner->setObjectName(QStringLiteral("clipboardFetchSpinner"));
        // Clicks pass through the spinner to the fetch button beneath it.
        m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_spinner->hide();
    } else {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    retranslate();
}

void ClipboardTextItemView::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of();
    m_delete->setToolTip(texts.deleteText());
    // The description exists only while marked; setMarked clears it on unmarking.
    if (m_marked) {
        setAccessibleDescription(texts.linkMarkedForFetch());
    }
    if (m_fetch) {
        m_fetch->setToolTip(texts.fetchProductData());
    }
}

void ClipboardTextItemView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    } else if (event->type() == QEvent::FontChange) {
        // -1 never equals a real width, which forces updateElidedText to lay the text out again
        // with the new font. updateGeometry follows because sizeHint uses font metrics.
        m_elidedForWidth = -1;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void ClipboardTextItemView::setIndex(qsizetype index)
{
    m_index = index;
    // The object name carries the position, so it changes whenever items before this one are
    // removed.
    setObjectName(QStringLiteral("clipboard_text_%1").arg(index));
}

void ClipboardTextItemView::setSelected(bool selected)
{
    if (selected != m_selected) {
        m_selected = selected;
        // The "selected" property is what AccessibleControl reports as the checked state. Nothing
        // is repainted when the value is unchanged.
        setProperty("selected", selected);
        update();
    }
}

void ClipboardTextItemView::setMarked(bool marked)
{
    if (marked != m_marked) {
        m_marked = marked;
        setProperty("marked", marked);
        setAccessibleDescription(marked ? AppLocalizations::of().linkMarkedForFetch() : QString());
        update();
    }
}

void ClipboardTextItemView::setLoading(bool loading)
{
    // Plain-text chips have no fetch button or spinner and ignore loading.
    if (loading == m_loading || !m_fetch) {
        return;
    }
    m_loading = loading;
    m_fetch->setEnabled(!loading);
    // No icon while loading: the spinner stands in its place.
    m_fetch->setIconName(loading ? QString() : QStringLiteral("download"));
    m_spinner->setVisible(loading);
    // Re-centres the spinner over the strip and keeps the badge on top.
    layoutChildren();
}

// A link asks for kMaxChipWidth and always two lines. Plain text asks for its flattened width plus
// padding, capped at kMaxChipWidth. Example: a 100 px text gives natural 125 and one line; a 400
// px text gives natural 425, is capped to 280, and takes two lines.
QSize ClipboardTextItemView::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int textHeight = metrics.lineSpacing() * kMaxLines;
    const int height = textHeight + 2 * kPaddingV + 2 * kChipOuterMargin;
    if (m_isUrl) {
        return {kMaxChipWidth, height};
    }
    const int natural = metrics.horizontalAdvance(m_flat) + 2 * kPaddingH + 1;
    const int width = std::min(natural, kMaxChipWidth);
    // A short text needs one line; a longer one wraps onto two.
    const int lines = natural > kMaxChipWidth ? kMaxLines : 1;
    return {width + 2 * kChipOuterMargin, metrics.lineSpacing() * lines + 2 * kPaddingV + 2 * kChipOuterMargin};
}

// The painted card, inset by kChipOuterMargin on every side. The flow layout adds no spacing, so
// this margin separates chips and leaves room for the badge across the face's top edge.
QRect ClipboardTextItemView::faceRect() const
{
    return rect().marginsRemoved(QMargins(kChipOuterMargin, kChipOuterMargin, kChipOuterMargin, kChipOuterMargin));
}

QRect ClipboardTextItemView::textRect() const
{
    QRect text = faceRect().marginsRemoved(QMargins(kPaddingH, kPaddingV, kPaddingH, kPaddingV));
    // A link loses the link-icon area on the left and the fetch strip on the right.
    if (m_isUrl) {
        text.setLeft(text.left() + kLinkIconSize + kLinkIconGap);
        text.setRight(text.right() - kFetchWidth);
    }
    return text;
}

void ClipboardTextItemView::updateElidedText()
{
    const int width = textRect().width();
    // The expensive layout runs only when the available width has changed.
    if (width == m_elidedForWidth) {
        return;
    }
    m_elidedForWidth = width;
    m_displayed = elideToLines(m_flat, font(), width, kMaxLines);
}

void ClipboardTextItemView::layoutChildren()
{
    const QRect face = faceRect();
    if (m_fetch) {
        // +1 because QRect::right() is the last pixel column, so the strip ends exactly at the
        // face's right edge.
        m_fetch->setGeometry(face.right() - kFetchWidth + 1, face.top(), kFetchWidth, face.height());
        m_spinner->move(m_fetch->geometry().center() - QPoint(kSpinnerDiameter / 2, kSpinnerDiameter / 2));
        m_spinner->raise();
        // Just left of the fetch strip, overlapping the card's top edge.
        m_delete->move(face.right() - kFetchWidth - m_delete->width() / 2, face.top() - m_delete->height() / 2);
    } else {
        m_delete->move(face.right() - m_delete->width() / 2, face.top() - m_delete->height() / 2);
    }
    // Raised last so the badge paints over the fetch button it overlaps.
    m_delete->raise();
}

void ClipboardTextItemView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Children are placed first, then the text is elided again for the new width.
    layoutChildren();
    updateElidedText();
}

void ClipboardTextItemView::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    m_deleteFade->setShown(true);
    update();
    QWidget::enterEvent(event);
}

void ClipboardTextItemView::leaveEvent(QEvent* event)
{
    m_hovered = false;
    m_deleteFade->setShown(false);
    update();
    QWidget::leaveEvent(event);
}

void ClipboardTextItemView::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left release inside the face counts, not one in the outer margin. Clicks on the child
    // buttons go to those buttons. Ctrl+click on plain text is an ordinary tap.
    if (event->button() == Qt::LeftButton && faceRect().contains(event->position().toPoint())) {
        if (m_isUrl && event->modifiers().testFlag(Qt::ControlModifier)) {
            Q_EMIT markToggled();
        } else {
            Q_EMIT tapped();
        }
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ClipboardTextItemView::keyPressEvent(QKeyEvent* event)
{
    // Checked before handleKey, because handleKey rejects any key with a modifier.
    if (m_isUrl && event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_Space) {
        Q_EMIT markToggled();
        event->accept();
        return;
    }
    if (!AccessibleControl::handleKey(
            event, [this] { Q_EMIT tapped(); }, [this] { Q_EMIT deleteRequested(); })) {
        QWidget::keyPressEvent(event);
    }
}

void ClipboardTextItemView::focusInEvent(QFocusEvent* event)
{
    // Repaints so paintFocus draws or removes the dashed ring.
    update();
    QWidget::focusInEvent(event);
}

void ClipboardTextItemView::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void ClipboardTextItemView::paintEvent(QPaintEvent* /*event*/)
{
    // Cheap when the width is unchanged. It also covers a paint that arrives before any resize.
    updateElidedText();
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect();
    QColor textColor;
    if (m_isUrl) {
        QColor background = colors.primaryContainer;
        // A resting link card is translucent; it turns fully opaque when selected or marked.
        if (!m_selected && !m_marked) {
            background.setAlphaF(kLinkRestingAlpha);
        }
        QColor border = colors.primary;
        border.setAlphaF(kLinkBorderAlpha);
        if (m_marked) {
            border = colors.primary;
        }
        // The border is thicker when selected or marked. Only a selected card gets the stronger
        // shadow.
        paintShadowedCard(painter, face, kChipRadius, background, border,
            m_selected || m_marked ? kSelectedBorder : kRestingBorder,
            m_selected ? AppTheme::cardShadow() : AppTheme::subtleShadow());
        textColor = colors.primary;
        // A marked card shows a check where the link sign is.
        const QPixmap link = IconProvider::pixmap(
            m_marked ? u"check_circle" : u"link", colors.primary, kLinkIconSize, devicePixelRatioF());
        painter.drawPixmap(QPointF(face.left() + kPaddingH, face.center().y() - kLinkIconSize / 2.0), link);
    } else if (m_selected) {
        paintShadowedCard(painter, face, kChipRadius, colors.primaryContainer, colors.primary, kSelectedBorder,
            AppTheme::cardShadow());
        textColor = colors.onPrimaryContainer;
    } else {
        paintShadowedCard(painter, face, kChipRadius, colors.surface, colors.outlineVariant, kRestingBorder,
            AppTheme::subtleShadow());
        textColor = colors.onSurface;
    }
    QFont textFont = font();
    textFont.setUnderline(m_isUrl);
    painter.setFont(textFont);
    painter.setPen(textColor);
    // m_displayed may hold two lines joined by a newline, and drawText breaks at it.
    painter.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, m_displayed);
    // The focus ring is drawn last, over the card and text.
    AccessibleControl::paintFocus(painter, this, face, kChipRadius);
}

} // namespace quiverly
