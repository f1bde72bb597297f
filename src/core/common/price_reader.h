#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

#include <optional>

namespace quiverly
{

// What a caller knows around a price text.
struct PriceHints {
    // The text of a nearby element (a currency label, a "Price:" caption): read for the currency
    // only, when the price text itself names none.
    QString currencyHint;
    // Forces the decimal separator (for instance '.' for machine-written values); null = decide.
    QChar decimalSeparator;
    // Lower-case country code that decides "$", "kr" and "¥" (see regionFor); empty = unknown.
    QString region;
};

// One price read from a text.
struct PriceReading {
    std::optional<double> amount;
    // ISO 4217 code, absent when the text (and the hint) name no currency this reader knows.
    std::optional<QString> currency;
    // The amount as a plain decimal text: digits, then '.' and the decimals as written ("1299.50",
    // "2.0", ".5"); empty when there is no amount.
    QString decimalText;
    // Where the amount is written in the text read ([start, end), -1 when none) and whether a
    // currency is written right next to it ("19,99 €", "US$:12.99").
    qsizetype amountStart = -1;
    qsizetype amountEnd = -1;
    bool currencyNextToAmount = false;
    // The currency as written ("€", "zł", "$"), empty when none.
    QString currencyText;

    // The amount as written ("1 299,00"); empty when there is none.
    QString amountTextIn(QStringView text) const
    {
        return amountStart < 0 ? QString() : text.mid(amountStart, amountEnd - amountStart).toString();
    }
};

// Reads prices as shops write them: thousands separated by blanks (thin and non-breaking ones
// too), apostrophes, points or commas; a comma or a point as the decimal separator (a single
// separator followed by exactly three digits groups thousands: "1,899" is 1899); currency signs,
// symbols and codes before or after the amount; trailing marks ("*", "TTC", "incl. VAT"); "Free"
// in several languages as 0. A text holding several amounts gives the first one written next to
// a currency, else the first one. Every part of the application that turns a price text into a
// number goes through here.
class PriceReader
{
public:
    // Longer texts are read only up to this many characters (a price is a short text).
    static constexpr qsizetype kMaxTextLength = 2000;
    // Amounts with more integer digits than this are not prices.
    static constexpr qsizetype kMaxIntegerDigits = 15;

    static PriceReading read(QStringView text, const PriceHints& hints = {});

    // The amount alone (shop exports, number fields).
    static std::optional<double> amount(QStringView text);

    // The ISO 4217 code a currency text stands for: a code in any letter case ("eur"), a sign
    // ("€", "zł", "R$"), a name ("euros"), or a price text holding one; absent otherwise.
    static std::optional<QString> currencyCode(QStringView text, const QString& region = {});

    // The country that decides ambiguous signs, from the page language ("en-CA", "sv") or the
    // page address's country domain ("shop.example.se"); empty when neither tells.
    static QString regionFor(const QString& pageUrl, const QString& language);
};

} // namespace quiverly
