#include "clipboard/qt_system_clipboard.h"

#include "base/app_exception.h"
#include "clipboard/concealed_offer.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace quiverly
{

namespace
{

QClipboard* clipboard()
{
    return QGuiApplication::clipboard();
}

} // namespace

QtSystemClipboard::QtSystemClipboard(QObject* parent)
    : QObject(parent)
    , m_countsChanges(platformReportsOutsideChanges(QGuiApplication::platformName()))
{
    if (m_countsChanges) {
        connect(clipboard(), &QClipboard::dataChanged, this, [this] { ++m_changeCount; });
    }
}

bool QtSystemClipboard::platformReportsOutsideChanges(const QString& platformName)
{
    // X11 (XFixes selection events, present on every current X server), Wayland (a new selection
    // offer) and Windows (clipboard format listener) emit dataChanged when another program changes
    // the clipboard. The offscreen and minimal platforms have an in-process clipboard only, whose
    // every change goes through QClipboard. macOS emits it only when the application becomes
    // active again, so a copy made in the browser while Quiverly sits in the background would go
    // unseen: there, and on any platform not known here, the clipboard is read on every poll.
    return platformName == u"xcb" || platformName.startsWith(u"wayland") || platformName == u"windows"
        || platformName == u"offscreen" || platformName == u"minimal";
}

std::optional<quint64> QtSystemClipboard::changeCount() const
{
    if (!m_countsChanges) {
        return std::nullopt;
    }
    return m_changeCount;
}

QCoro::Task<std::optional<QString>> QtSystemClipboard::readText()
{
    // Plain text only: QClipboard::text() would hand out the HTML of a copied image as its text.
    const QMimeData* mime = clipboard()->mimeData();
    if (!mime || !mime->hasText()) {
        co_return std::nullopt;
    }
    co_return mime->text();
}

QCoro::Task<std::optional<QByteArray>> QtSystemClipboard::readImage()
{
    const QMimeData* mime = clipboard()->mimeData();
    if (!mime) {
        co_return std::nullopt;
    }
    for (const QString& format : {QStringLiteral("image/png"), QStringLiteral("image/jpeg")}) {
        if (mime->hasFormat(format)) {
            QByteArray bytes = mime->data(format);
            if (!bytes.isEmpty()) {
                co_return bytes;
            }
        }
    }
    if (!mime->hasImage()) {
        co_return std::nullopt;
    }
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull()) {
        co_return std::nullopt;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        throw AppException(QStringLiteral("the clipboard image could not be encoded"));
    }
    co_return png;
}

QCoro::Task<bool> QtSystemClipboard::isConcealed()
{
    const QMimeData* mime = clipboard()->mimeData();
    if (!mime) {
        co_return false;
    }
    co_return isConcealedOffer(mime->formats(), [mime](const QString& format) { return mime->data(format); });
}

void QtSystemClipboard::writeText(const QString& text)
{
    clipboard()->setText(text, QClipboard::Clipboard);
}

} // namespace quiverly
