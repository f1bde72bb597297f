#pragma once

// The currency table of the price reader: the signs, abbreviations and ISO codes it recognises
// next to an amount, and what each stands for. Private to the price reader.

#include <QList>
#include <QString>

namespace quiverly::currency
{

// Placeholders for signs that more than one country uses; the region decides.
const QString kDollar = QStringLiteral("$");
const QString kKrona = QStringLiteral("kr");
const QString kYen = QStringLiteral("¥");

inline bool isDigit(QChar ch)
{
    return ch >= u'0' && ch <= u'9';
}

struct FoundMarker {
    qsizetype start = 0;
    qsizetype end = 0;
    QString code;
    bool attachedOnly = false;
};

// The currency markers found in `text`, in reading order.
QList<FoundMarker> findMarkers(const QString& text);
// The currency a marker stands for in `region` (the dollar sign is the region's dollar).
QString resolveCode(const QString& code, const QString& region);
bool isIsoCode(const QString& code);
// Currencies whose minor unit has three digits.
bool hasThreeDecimals(const QString& code);

} // namespace quiverly::currency
