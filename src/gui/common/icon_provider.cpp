#include "gui/common/icon_provider.h"

#include "app/log.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>

namespace quiverly
{

namespace
{

struct IconFont {
    QString family;
    QByteArray table;
    QHash<QByteArrayView, char32_t> codepoints;

    IconFont()
    {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            logWarning(u"Icons", QStringLiteral("The icon font could not be loaded"));
        } else {
            family = families.constFirst();
        }
        // "name hex" per line, about 2,000 lines: read as bytes, keyed by views into the table,
        // which stays in memory (no string per entry is made).
        QFile file(QStringLiteral(":/fonts/MaterialIcons-codepoints.txt"));
        if (!file.open(QIODevice::ReadOnly)) {
            logWarning(u"Icons", QStringLiteral("The icon name table is missing"));
            return;
        }
        table = file.readAll();
        codepoints.reserve(table.count('\n') + 1);
        for (QByteArrayView rest(table); !rest.isEmpty();) {
            const qsizetype end = rest.indexOf('\n');
            const QByteArrayView line = end < 0 ? rest : rest.first(end);
            rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
            const qsizetype space = line.indexOf(' ');
            if (space <= 0) {
                continue;
            }
            bool ok = false;
            const uint codepoint = line.sliced(space + 1).trimmed().toUInt(&ok, 16);
            if (ok) {
                codepoints.insert(line.first(space), static_cast<char32_t>(codepoint));
            }
        }
    }
};

const IconFont& iconFont()
{
    static const IconFont instance;
    return instance;
}

} // namespace

QString IconProvider::glyph(QStringView name)
{
    const auto& codepoints = iconFont().codepoints;
    const QByteArray key = name.toLatin1();
    const auto it = codepoints.constFind(QByteArrayView(key));
    if (it == codepoints.constEnd()) {
        return {};
    }
    const char32_t codepoint = *it;
    return QString::fromUcs4(&codepoint, 1);
}

QFont IconProvider::font(int pixelSize)
{
    QFont font(iconFont().family);
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap IconProvider::pixmap(QStringView name, const QColor& color, int size, qreal devicePixelRatio)
{
    const QString text = glyph(name);
    if (text.isEmpty()) {
        logDebug(u"Icons", QStringLiteral("Unknown icon ") + name.toString());
        return {};
    }
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font(size));
    painter.setPen(color);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, text);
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
    disabled.setAlphaF(0.38f);
    icon.addPixmap(pixmap(name, disabled, size, ratio), QIcon::Disabled);
    return icon;
}

} // namespace quiverly
