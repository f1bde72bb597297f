/*
 * Draws one product of the product list as a card: a thumbnail decoded from the first image value,
 * a name cut to two lines, and a remove button in the corner. setProduct stores the values and
 * refreshes the name and thumbnail, the thumbnail only when its Base64 or size changed. Clicks and
 * keys only emit selectRequested or removeRequested; the listeners act on them. The current card
 * gets a thicker primary outline, a tint and a shadow.
 */
#include "gui/product/product_card.h"

#include "gui/common/accessible_control.h"
#include "gui/common/icon_provider.h"
#include "gui/common/plain_text.h"
#include "gui/product/image_slot.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolButton>

namespace quiverly
{

namespace
{

constexpr int kMinThumbnail = 32;
constexpr int kCornerRadius = 12;
constexpr int kRemoveButtonSize = 20;
constexpr int kNameLines = 2;

// `text` cut to at most `lines` lines of `width`, the last one with an ellipsis.
QString elideLines(const QString& text, const QFont& font, int width, int lines)
{
    // Before layout the label's width can be 0, and then the text is kept whole; resizeEvent cuts
    // it again once the width is known.
    if (width <= 0 || text.isEmpty()) {
        return text;
    }
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QString result;
    for (int line = 0; line < lines; ++line) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid()) {
            break;
        }
        textLine.setLineWidth(width);
        const QString part = text.mid(textLine.textStart(), textLine.textLength());
        // Only on the last allowed line, and only when text remains after it, is the whole rest
        // elided to one line's width. A name needing three lines keeps line one and ends line two
        // with an ellipsis.
        if (line == lines - 1 && textLine.textStart() + textLine.textLength() < text.size()) {
            result += metrics.elidedText(text.mid(textLine.textStart()), Qt::ElideRight, width);
        } else {
            // Parts are joined with no line break; the word-wrapping label breaks them again at
            // the same width.
            result += part;
        }
    }
    layout.endLayout();
    return result;
}

} // namespace

ProductCard::ProductCard(QWidget* parent)
    : QFrame(parent)
    , m_thumbnail(new QLabel(this))
    , m_name(showsPlainText(new QLabel(this)))
    , m_remove(new QToolButton(this))
{
    setObjectName(QStringLiteral("productCard"));
    setCursor(Qt::PointingHandCursor);
    // By keyboard: Tab reaches it, Space or Return makes it current, Delete removes it (as its
    // remove button does).
    AccessibleControl::mark(this, AccessibleControl::Role::toggle);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 22, 10);
    m_thumbnail->setObjectName(QStringLiteral("productCardThumbnail"));
    m_thumbnail->setAlignment(Qt::AlignCenter);
    m_name->setObjectName(QStringLiteral("productCardName"));
    m_name->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_name->setWordWrap(true);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_thumbnail);
    layout->addWidget(m_name, 1);
    m_remove->setObjectName(QStringLiteral("productCardRemove"));
    m_remove->setAutoRaise(true);
    m_remove->setFocusPolicy(Qt::NoFocus);
    m_remove->setFixedSize(kRemoveButtonSize, kRemoveButtonSize);
    retranslateRemove();
    m_remove->setIcon(IconProvider::icon(
        u"close", ThemeProvider::currentTheme().colorScheme.onSurfaceVariant, kRemoveButtonSize - 6));
    connect(m_remove, &QToolButton::clicked, this, &ProductCard::removeRequested);
    // After a removal the card shows the next product under the same button: the second click
    // of a double click must not remove that one too.
    m_remove->installEventFilter(this);
}

bool ProductCard::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_remove && event->type() == QEvent::MouseButtonDblClick) {
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

QString ProductCard::displayName(const ProductValues& values, bool isCurrent)
{
    const auto textOf = [&values](const QString& key) {
        const auto value = values.value(key);
        return value ? valueText(*value) : QString();
    };
    const bool hasTitle = values.has(QStringLiteral("title"));
    const bool hasName = values.has(QStringLiteral("name"));
    // The localized current-product text appears only on the current card, and only when both
    // title and name read empty.
    if (isCurrent && textOf(QStringLiteral("title")).isEmpty() && textOf(QStringLiteral("name")).isEmpty()) {
        return AppLocalizations::of().translate(u"current_product");
    }
    // A present title wins even when empty: a non-current product with title "" and name "Chair"
    // shows an empty name.
    if (hasTitle) {
        return textOf(QStringLiteral("title"));
    }
    if (hasName) {
        return textOf(QStringLiteral("name"));
    }
    return QStringLiteral("Untitled");
}

QString ProductCard::thumbnailValue(const ProductValues& values)
{
    for (const QString& key : {QStringLiteral("image_1920"), QStringLiteral("image"), QStringLiteral("images")}) {
        const auto value = values.value(key);
        if (value) {
            // The first present key decides: a non-string value there gives no thumbnail even if a
            // later key holds a string.
            return value->isString() ? value->toString() : QString();
        }
    }
    return {};
}

void ProductCard::setProduct(const ProductValues& values, bool isCurrent, int windowWidth)
{
    if (isCurrent != m_isCurrent) {
        m_isCurrent = isCurrent;
        // The selected property lets the style sheet restyle the current card; update repaints the
        // outline drawn in paintEvent.
        setProperty("selected", isCurrent);
        update();
    }
    m_values = values;
    updateName();
    updateThumbnail(thumbnailValue(values), qMax(kMinThumbnail, qRound(windowWidth * kThumbnailFraction)));
}

QString ProductCard::nameText() const
{
    return m_fullName;
}

void ProductCard::updateName()
{
    m_fullName = displayName(m_values, m_isCurrent);
    // The accessible name gets the full name, while the label may show a cut one.
    setAccessibleName(m_fullName);
    const QString shown = elideLines(m_fullName, m_name->font(), m_name->width(), kNameLines);
    if (m_name->text() != shown) {
        m_name->setText(shown);
    }
}

void ProductCard::updateThumbnail(const QString& base64, int side)
{
    // Length plus hash identifies the value cheaply, so an unchanged image at an unchanged side is
    // not decoded again on each setProduct.
    const std::pair<qsizetype, size_t> key{base64.size(), qHash(base64)};
    if (m_thumbnailKey == key && m_thumbnailSide == side) {
        return;
    }
    m_thumbnailKey = key;
    m_thumbnailSide = side;
    m_thumbnail->setFixedSize(side, side);
    const QImage image = base64.isEmpty() ? QImage() : ImageSlot::decodeBase64Image(base64);
    m_hasThumbnail = !image.isNull();
    const qreal dpr = devicePixelRatioF();
    if (m_hasThumbnail) {
        QPixmap pixmap
            = QPixmap::fromImage(image.scaled(QSize(side, side) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(dpr);
        m_thumbnail->setPixmap(pixmap);
    } else {
        // An empty or undecodable value shows the image icon at half the side, 16 px in a 32 px
        // box.
        m_thumbnail->setPixmap(
            IconProvider::pixmap(u"image", ThemeProvider::currentTheme().colorScheme.onSurfaceVariant, side / 2, dpr));
    }
}

void ProductCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Selecting only on a release inside the card means a press dragged off the card selects
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT selectRequested();
    }
    QFrame::mouseReleaseEvent(event);
}

void ProductCard::keyPressEvent(QKeyEvent* event)
{
    if (!AccessibleControl::handleKey(
            event, [this] { Q_EMIT selectRequested(); }, [this] { Q_EMIT removeRequested(); })) {
        QFrame::keyPressEvent(event);
    }
}

void ProductCard::focusInEvent(QFocusEvent* event)
{
    update();
    QFrame::focusInEvent(event);
}

void ProductCard::focusOutEvent(QFocusEvent* event)
{
    update();
    QFrame::focusOutEvent(event);
}

void ProductCard::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The remove button sits 2 px in from the top-right corner; the new width also needs a new cut
    // of the name.
    m_remove->move(width() - kRemoveButtonSize - 2, 2);
    updateName();
}

void ProductCard::retranslateRemove()
{
    const QString text = AppLocalizations::of().removeProduct();
    m_remove->setToolTip(text);
    m_remove->setAccessibleName(text);
}

void ProductCard::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslateRemove();
        updateName();
    } else if (event->type() == QEvent::PaletteChange) {
        // The close icon is tinted with a theme color, so it is rebuilt when the palette changes.
        m_remove->setIcon(IconProvider::icon(
            u"close", ThemeProvider::currentTheme().colorScheme.onSurfaceVariant, kRemoveButtonSize - 6));
    }
}

void ProductCard::paintEvent(QPaintEvent*)
{
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = m_isCurrent ? 2.0 : 1.0;
    // Insetting by half the pen width plus 1 px keeps the stroke inside the widget: 2 px for the 2
    // px current outline, 1.5 px for the 1 px one.
    const QRectF area = QRectF(rect()).adjusted(width / 2 + 1, width / 2 + 1, -width / 2 - 1, -width / 2 - 1);
    QPainterPath path;
    path.addRoundedRect(area, kCornerRadius, kCornerRadius);
    if (m_isCurrent) {
        // Slightly raised: a soft shadow under the card.
        QColor shadow = colors.shadow;
        shadow.setAlphaF(0.12F);
        // The shadow is the same shape moved 2 px down and painted first, so only its lower edge
        // shows under the card.
        painter.fillPath(path.translated(0, 2), shadow);
        QColor tint = colors.primary;
        tint.setAlphaF(0.08F);
        painter.fillPath(path, colors.surface);
        // The tint goes over the surface fill, so its 8 % alpha mixes with the surface rather than
        // with whatever lies behind the card.
        painter.fillPath(path, tint);
        painter.setPen(QPen(colors.primary, width));
    } else {
        painter.fillPath(path, colors.surface);
        painter.setPen(QPen(colors.outlineVariant, width));
    }
    painter.drawPath(path);
    // The focus ring runs 2 px inside the outline with a radius 2 px smaller, following its curve.
    AccessibleControl::paintFocus(painter, this, area.adjusted(2, 2, -2, -2), kCornerRadius - 2);
}

} // namespace quiverly
