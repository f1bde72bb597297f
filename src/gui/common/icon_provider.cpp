/*
 * Maps Material icon names to code points of an embedded icon font and paints the matching glyph
 * in one colour. A single lazily built IconFont holds the raw font, the name table left in place
 * and the start offset of each table line. glyph() looks a name up by binary search, paint() draws
 * it as a glyph run sized to the target rectangle, and pixmap() and icon() render through paint().
 * An unknown name gives an empty string, false, a null pixmap or an empty icon at each level in
 * turn.
 */
#include "gui/common/icon_provider.h"

#include "base/log.h"

#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QRawFont>
#include <QResource>

#include <vector>

namespace quiverly
{

namespace
{

// The font and its name table are embedded uncompressed and used where they lie in the binary:
// neither is copied to the heap.
QByteArray embedded(const QString& path)
{
    // An invalid path gives an empty array, which the constructor below logs as a missing font or
    // table.
    const QResource resource(path);
    if (!resource.isValid()) {
        return {};
    }
    // Only uncompressed data can be wrapped in place; compressed entries are inflated into a new
    // buffer.
    if (resource.compressionAlgorithm() == QResource::NoCompression) {
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size());
    }
    return resource.uncompressedData();
}

// The icon font is drawn through FreeType directly (QRawFont): it is never registered with the
// system's font database, which would scan all of its glyphs, and glyphs are looked up in the
// name table ("name hex" lines sorted by name) by halving, without building a map of it.
struct IconFont {
    QRawFont font;
    QByteArray table;
    // Byte offset where each line of table starts, in table order; the search in codepoint()
    // reaches lines only through it.
    std::vector<qsizetype> lineStarts;
    // One copy of font per pixel size, added by at() the first time that size is asked for.
    QHash<int, QRawFont> sized;

    IconFont()
    {
        // If the font is invalid this is only logged, and paint() then returns false for every
        // name.
        font = QRawFont(embedded(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf")), kDefaultPixelSize);
        if (!font.isValid()) {
            qCWarning(lcApp).noquote() << QStringLiteral("The icon font could not be loaded");
        }
        table = embedded(QStringLiteral(":/fonts/MaterialIcons-codepoints.txt"));
        if (table.isEmpty()) {
            qCWarning(lcApp).noquote() << QStringLiteral("The icon name table is missing");
        }
        lineStarts.reserve(2200);
        // Each line gets one start, and the last line needs no newline: "a 1\nb 2" gives starts 0
        // and 4. An empty table gives no lines, so every lookup fails.
        for (qsizetype start = 0; start < table.size();) {
            lineStarts.push_back(start);
            const qsizetype end = table.indexOf('\n', start);
            start = end < 0 ? table.size() : end + 1;
        }
    }

    static constexpr int kDefaultPixelSize = 24;

    QByteArrayView line(qsizetype index) const
    {
        const qsizetype start = lineStarts[size_t(index)];
        // A line ends where the next begins, and the last ends with the table; its trailing
        // newline, if any, is dropped.
        const qsizetype next = size_t(index) + 1 < lineStarts.size() ? lineStarts[size_t(index) + 1] : table.size();
        QByteArrayView view(table.constData() + start, next - start);
        return view.endsWith('\n') ? view.chopped(1) : view;
    }

    static QByteArrayView nameOf(QByteArrayView line)
    {
        const qsizetype space = line.indexOf(' ');
        return space < 0 ? line : line.first(space);
    }

    char32_t codepoint(QByteArrayView name) const
    {
        // Lower-bound search for the first line whose name is not below name in byte order; it
        // relies on the table being sorted that way.
        qsizetype low = 0;
        qsizetype high = qsizetype(lineStarts.size());
        while (low < high) {
            const qsizetype middle = low + (high - low) / 2;
            if (nameOf(line(middle)) < name) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        if (low == qsizetype(lineStarts.size())) {
            return 0;
        }
        const QByteArrayView found = line(low);
        // The lower bound may be another name, or the right name with nothing after its space;
        // both count as unknown, with 0 as the "not found" value.
        if (nameOf(found) != name || found.size() <= name.size() + 1) {
            return 0;
        }
        bool ok = false;
        // Skips the name and its space and parses the rest as hexadecimal: for the line "abc 1f"
        // and name "abc", "1f" gives 0x1f.
        const uint value = found.sliced(name.size() + 1).trimmed().toUInt(&ok, 16);
        return ok ? static_cast<char32_t>(value) : 0;
    }

    const QRawFont& at(int pixelSize)
    {
        auto it = sized.find(pixelSize);
        if (it == sized.end()) {
            // The copy is resized, so font stays at the default size for later copies.
            QRawFont copy = font;
            copy.setPixelSize(pixelSize);
            it = sized.insert(pixelSize, copy);
        }
        return *it;
    }
};

IconFont& iconFont()
{
    // Built on the first call, which is when the font and table are loaded; a function-local
    // static is initialised only once.
    static IconFont instance;
    return instance;
}

} // namespace

QString IconProvider::glyph(QStringView name)
{
    const QByteArray key = name.toLatin1();
    const char32_t codepoint = iconFont().codepoint(key);
    // fromUcs4 writes a code point above U+FFFF as a surrogate pair.
    return codepoint == 0 ? QString() : QString::fromUcs4(&codepoint, 1);
}

bool IconProvider::paint(QPainter& painter, const QRectF& rect, QStringView name, const QColor& color)
{
    const QString text = glyph(name);
    if (text.isEmpty()) {
        return false;
    }
    // The pixel size is the rect's shorter side, rounded: a 32 by 20 rect draws at 20 pixels.
    const QRawFont& font = iconFont().at(qRound(std::min(rect.width(), rect.height())));
    const QList<quint32> glyphs = font.glyphIndexesForString(text);
    // The code point must map to exactly one glyph, and index 0 is the font's missing-glyph entry.
    if (!font.isValid() || glyphs.size() != 1 || glyphs.constFirst() == 0) {
        return false;
    }
    // Centred as text would be: the advance across, ascent plus descent down.
    const qreal advance = font.advancesForGlyphIndexes(glyphs).value(0).x();
    // With a 24-pixel rect, advance 24, ascent 20 and descent 4: x is left plus 0 and the baseline
    // is top plus 0 plus 20.
    const QPointF origin(rect.left() + (rect.width() - advance) / 2.0,
        rect.top() + (rect.height() - (font.ascent() + font.descent())) / 2.0 + font.ascent());
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    run.setPositions({QPointF(0, 0)});
    // save() and restore() hand the painter back with the caller's pen and render hints.
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(color);
    painter.drawGlyphRun(origin, run);
    painter.restore();
    return true;
}

QPixmap IconProvider::pixmap(QStringView name, const QColor& color, int size, qreal devicePixelRatio)
{
    // The backing store is in device pixels and painting in logical ones: size 24 at ratio 2 gives
    // 48 by 48 pixels painted as a 24 by 24 rect.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (!paint(painter, QRectF(0, 0, size, size), name, color)) {
        qCDebug(lcApp).noquote() << QStringLiteral("Unknown icon ") + name.toString();
        return {};
    }
    return pixmap;
}

QIcon IconProvider::icon(QStringView name, const QColor& color, int size)
{
    QIcon icon;
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QPixmap normal = pixmap(name, color, size, ratio);
    if (normal.isNull()) {
        return icon;
    }
    icon.addPixmap(normal, QIcon::Normal);
    QColor disabled = color;
    // setAlphaF fixes the alpha at 0.38 whatever the alpha of color was.
    disabled.setAlphaF(0.38f);
    icon.addPixmap(pixmap(name, disabled, size, ratio), QIcon::Disabled);
    return icon;
}

} // namespace quiverly
