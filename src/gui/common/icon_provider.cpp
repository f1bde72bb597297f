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
    QHash<QString, char32_t> codepoints;

    IconFont()
    {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            logWarning(u"Icons", QStringLiteral("The icon font could not be loaded"));
        } else {
            family = families.constFirst();
        }
        QFile table(QStringLiteral(":/fonts/MaterialIcons-codepoints.txt"));
        if (!table.open(QIODevice::ReadOnly)) {
            logWarning(u"Icons", QStringLiteral("The icon name table is missing"));
            return;
        }
        const QList<QByteArray> lines = table.readAll().split('\n');
        codepoints.reserve(lines.size());
        for (const QByteArray& line : lines) {
            const qsizetype space = line.indexOf(' ');
            if (space <= 0) {
                continue;
            }
            bool ok = false;
            const uint codepoint = line.mid(space + 1).trimmed().toUInt(&ok, 16);
            if (ok) {
                codepoints.insert(QString::fromLatin1(line.left(space)), static_cast<char32_t>(codepoint));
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
    const auto it = codepoints.constFind(name.toString());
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
