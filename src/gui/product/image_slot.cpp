/*
 * Shows one Base64 image field as a thumbnail sized from the window, or as a placeholder icon when
 * the value is empty or cannot be decoded. refresh decodes the value only when it changes, then
 * calls updateBox, which also runs when the window is resized. A left click on the box copies the
 * selected clipboard image into the field, and the delete button clears it. Both writes go through
 * the form context, so the shown image changes only when a later refresh brings the new value.
 */
#include "gui/product/image_slot.h"

#include "gui/common/icon_provider.h"
#include "gui/common/style_sheet.h"
#include "gui/product/form_context.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{

constexpr int kDeleteButtonSize = 20;
constexpr int kCornerRadius = 8;

} // namespace

ImageSlot::ImageSlot(FormContext* context, QString key, QString fieldName, QWidget* parent)
    : FieldEditor(context, std::move(key), std::move(fieldName), parent)
    , m_label(makeLabel())
    , m_box(new QLabel(this))
    , m_delete(new QToolButton(m_box))
    , m_windowSize(context->windowSize())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_label);
    layout->addWidget(m_box, 0, Qt::AlignLeft);
    m_box->setObjectName(QStringLiteral("imageSlotBox"));
    m_box->setAlignment(Qt::AlignCenter);
    m_box->setCursor(Qt::PointingHandCursor);
    m_box->installEventFilter(this);
    m_delete->setObjectName(QStringLiteral("imageSlotDelete"));
    m_delete->setFocusPolicy(Qt::NoFocus);
    m_delete->setFixedSize(kDeleteButtonSize, kDeleteButtonSize);
    m_delete->setAutoRaise(true);
    m_delete->hide();
    // Clearing writes nullopt to the product; the box turns into the placeholder only when refresh
    // later receives the empty value.
    connect(m_delete, &QToolButton::clicked, this,
        [this] { this->context()->updateField(this->fieldName(), std::nullopt); });
    retranslate();
    updateBox();
}

void ImageSlot::retranslate()
{
    FieldEditor::retranslate();
    const QString text = AppLocalizations::of().translate(u"delete");
    m_delete->setToolTip(text);
    m_delete->setAccessibleName(text);
}

QImage ImageSlot::decodeBase64Image(const QString& base64)
{
    // AbortOnBase64DecodingErrors makes a character outside the Base64 alphabet fail the whole
    // decode instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return {};
    }
    QImage image;
    // loadFromData detects the format from the bytes; bytes that are no known image leave the
    // image null.
    image.loadFromData(decoded.decoded);
    return image;
}

void ImageSlot::refresh(const FieldDefinition& definition, const QString& buffer, bool, bool, bool)
{
    const QString& label = definition.label;
    if (m_label->text() != label) {
        m_label->setText(label);
    }
    // m_decoded lets the first refresh through even when the value is empty and so equals the
    // default m_value; after that, an unchanged value skips the decode.
    if (!m_decoded || buffer != m_value) {
        m_decoded = true;
        m_value = buffer;
        m_image = buffer.isEmpty() ? QImage() : decodeBase64Image(buffer);
        updateBox();
    }
}

void ImageSlot::applyWindowSize(QSize windowSize)
{
    if (windowSize != m_windowSize) {
        m_windowSize = windowSize;
        updateBox();
    }
}

void ImageSlot::updateBox()
{
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    // At 1280×800 the box is 44 px high and, with an image, 45 px wide (40 px for the
    // placeholder); neither side falls below 24 px.
    const int height = qMax(24, qRound(m_windowSize.height() * kHeightFraction));
    if (!m_image.isNull()) {
        const int width = qMax(24, qRound(m_windowSize.width() * kThumbnailWidthFraction));
        m_box->setFixedSize(width, height);
        const qreal dpr = devicePixelRatioF();
        // Scaling to the box size times the device pixel ratio, then setting that ratio, keeps the
        // thumbnail sharp on high-density screens.
        QPixmap pixmap = QPixmap::fromImage(
            m_image.scaled(QSize(width, height) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(dpr);
        m_box->setPixmap(pixmap);
        QColor tint = colors.primaryContainer;
        tint.setAlphaF(0.3F);
        m_box->setStyleSheet(QStringLiteral("QLabel#imageSlotBox { background: %1; border-radius: %2px; }")
                                 .arg(StyleSheet::css(tint))
                                 .arg(kCornerRadius));
        m_delete->setIcon(IconProvider::icon(u"delete", colors.error, kDeleteButtonSize - 4));
        // The delete button is a child of the box, so this puts it in the box's top-right corner:
        // x 25 in a 45 px box.
        m_delete->move(width - kDeleteButtonSize, 0);
        m_delete->show();
        m_delete->raise();
    } else {
        const int width = qMax(24, qRound(m_windowSize.width() * kPlaceholderWidthFraction));
        m_box->setFixedSize(width, height);
        m_box->setPixmap(
            IconProvider::pixmap(u"image", colors.onSurfaceVariant, qMin(width, height) / 2, devicePixelRatioF()));
        m_box->setStyleSheet(QStringLiteral("QLabel#imageSlotBox { background: %1; border-radius: %2px; }")
                                 .arg(StyleSheet::css(colors.surfaceContainerHigh))
                                 .arg(kCornerRadius));
        m_delete->hide();
    }
}

void ImageSlot::fillFromClipboard()
{
    const ClipboardItemPtr item = context()->selectedImageItem();
    if (!item) {
        return;
    }
    // selectedImageItem returns an item only when its Base64 is present and non-empty, so the
    // value exists here. It is copied out before consume marks the item used and clears the
    // selection.
    const QString base64 = *item->base64Image();
    context()->consume(item);
    context()->updateField(fieldName(), base64);
}

bool ImageSlot::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_box && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        fillFromClipboard();
        return true;
    }
    return FieldEditor::eventFilter(watched, event);
}

} // namespace quiverly
