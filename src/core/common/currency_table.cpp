/*
 * Recognises currency markers in text: symbols, local abbreviations and words, capitalised ISO
 * codes, and a few lower-case codes. A table built once on first use buckets every marker by its
 * lower-cased first character, longest first, so findMarkers tries the longest candidate at each
 * position, checks word boundaries and attachment to digits, and skips past the first one
 * accepted. Some rows report "$", "kr" or "¥" instead of an ISO code; resolveCode turns kDollar,
 * kKrona and kYen into a currency from a lower-case region code. isIsoCode and hasThreeDecimals
 * answer from sets filled in the same constructor.
 */
#include "common/currency_table_p.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace quiverly::currency
{

namespace
{

// Active ISO 4217 codes, recognised as written in capitals next to an amount.
constexpr const char* kIsoCodes
    = "AED AFN ALL AMD ANG AOA ARS AUD AWG AZN BAM BBD BDT BGN BHD BIF BMD BND BOB BRL BSD BTN BWP BYN BZD CAD CDF CHF "
      "CLP CNY COP CRC CUP CVE CZK DJF DKK DOP DZD EGP ERN ETB EUR FJD FKP GBP GEL GHS GIP GMD GNF GTQ GYD HKD HNL HRK "
      "HTG HUF IDR ILS INR IQD IRR ISK JMD JOD JPY KES KGS KHR KMF KPW KRW KWD KYD KZT LAK LBP LKR LRD LSL LYD MAD MDL "
      "MGA MKD MMK MNT MOP MRU MUR MVR MWK MXN MYR MZN NAD NGN NIO NOK NPR NZD OMR PAB PEN PGK PHP PKR PLN PYG QAR RON "
      "RSD RUB RWF SAR SBD SCR SDG SEK SGD SHP SLE SLL SOS SRD SSP STN SVC SYP SZL THB TJS TMT TND TOP TRY TTD TWD TZS "
      "UAH UGX USD UYU UZS VES VND VUV WST XAF XCD XOF XPF YER ZAR ZMW ZWL";

// Codes also accepted in lower case ("eur"): none of them is an ordinary word.
constexpr const char* kLowerCaseCodes = "eur usd gbp chf pln sek nok dkk czk huf ron rub jpy cad aud nzd inr brl";

// Currencies whose minor unit has three digits: "423.923 KD" is not 423 923.
constexpr const char* kThreeDecimalCurrencies = "BHD IQD JOD KWD LYD OMR TND";

// Bit flags; a marker's flags may combine them.
enum MarkerFlag {
    kNone = 0,
    // Letters compared without regard to case ("ZŁ", "Lei").
    kAnyCase = 1,
    // Only directly in front of the digits ("R199"): a lone letter elsewhere is a word.
    kAttachedOnly = 2,
};

// The text to find and the code to report for it, which for some rows ("$", "kr", "¥") is not an
// ISO code.
struct Marker {
    QString text;
    QString code;
    int flags = kNone;
};

struct MarkerTable {
    // Markers by their first character (lower-cased), longest first.
    QHash<QChar, QList<Marker>> byFirst;
    // Upper-case active codes only: the lower-case spellings are markers, not members of this set.
    QSet<QString> isoCodes;
    QSet<QString> threeDecimals;

    MarkerTable()
    {
        // Rows are matched exactly as written unless kAnyCase; among markers of equal length,
        // earlier rows are tried first.
        const struct {
            const char* text;
            const char* code;
            int flags;
        } rows[] = {
            {"$", "$", kNone},
            {"US$", "USD", kNone},
            {"US $", "USD", kNone},
            {"U$S", "USD", kNone},
            {"A$", "AUD", kNone},
            {"AU$", "AUD", kNone},
            {"AU $", "AUD", kNone},
            {"C$", "CAD", kNone},
            {"CA$", "CAD", kNone},
            {"CAD$", "CAD", kNone},
            {"CAN$", "CAD", kNone},
            {"NZ$", "NZD", kNone},
            {"HK$", "HKD", kNone},
            {"S$", "SGD", kNone},
            {"NT$", "TWD", kNone},
            {"MX$", "MXN", kNone},
            {"R$", "BRL", kNone},
            {"€", "EUR", kNone},
            {"£", "GBP", kNone},
            {"₤", "GBP", kNone},
            {"￡", "GBP", kNone},
            {"¥", "¥", kNone},
            {"￥", "¥", kNone},
            {"円", "JPY", kNone},
            {"元", "CNY", kNone},
            {"人民币", "CNY", kNone},
            {"₹", "INR", kNone},
            {"Rs.", "INR", kNone},
            {"Rs", "INR", kNone},
            {"₨", "INR", kNone},
            {"₩", "KRW", kNone},
            {"원", "KRW", kNone},
            {"₽", "RUB", kNone},
            {"руб.", "RUB", kAnyCase},
            {"руб", "RUB", kAnyCase},
            {"р.", "RUB", kNone},
            {"₴", "UAH", kNone},
            {"грн", "UAH", kAnyCase},
            {"₺", "TRY", kNone},
            {"TL", "TRY", kNone},
            {"₪", "ILS", kNone},
            {"ש״ח", "ILS", kNone},
            {"ש\"ח", "ILS", kNone},
            {"₫", "VND", kNone},
            {"VNĐ", "VND", kNone},
            {"đ", "VND", kAttachedOnly},
            {"฿", "THB", kNone},
            {"บาท", "THB", kNone},
            {"₱", "PHP", kNone},
            {"Rp", "IDR", kNone},
            {"RM", "MYR", kNone},
            {"₦", "NGN", kNone},
            {"₵", "GHS", kNone},
            {"₸", "KZT", kNone},
            {"тг", "KZT", kNone},
            {"₼", "AZN", kNone},
            {"₾", "GEL", kNone},
            {"ლარი", "GEL", kNone},
            {"₡", "CRC", kNone},
            {"₲", "PYG", kNone},
            {"₭", "LAK", kNone},
            {"₮", "MNT", kNone},
            {"zł", "PLN", kAnyCase},
            {"zl", "PLN", kAnyCase},
            {"Kč", "CZK", kAnyCase},
            {"Ft", "HUF", kNone},
            {"lei", "RON", kAnyCase},
            {"лв", "BGN", kAnyCase},
            {"лв.", "BGN", kAnyCase},
            {"kn", "HRK", kNone},
            {"kr", "kr", kAnyCase},
            {"kr.", "kr", kAnyCase},
            {",-kr", "kr", kNone},
            {"SFr", "CHF", kNone},
            {"Fr.", "CHF", kNone},
            {"R", "ZAR", kAttachedOnly},
            {"KD", "KWD", kNone},
            {"BD", "BHD", kNone},
            {"QR", "QAR", kNone},
            {"KSh", "KES", kNone},
            {"E£", "EGP", kNone},
            {"ج.م", "EGP", kNone},
            {"جنيه", "EGP", kNone},
            {"د.إ", "AED", kNone},
            {"درهم", "AED", kNone},
            {"ر.س", "SAR", kNone},
            {"ريال", "SAR", kNone},
            {"د.ك", "KWD", kNone},
            {"ر.ق", "QAR", kNone},
            {"ر.ع", "OMR", kNone},
            {".د.ب", "BHD", kNone},
            {"د.ب", "BHD", kNone},
            {"yen", "JPY", kAnyCase},
            {"euro", "EUR", kAnyCase},
            {"euros", "EUR", kAnyCase},
            {"ден", "MKD", kAnyCase},
            {"дин", "RSD", kAnyCase},
            {"din", "RSD", kNone},
            {"лей", "MDL", kAnyCase},
            {"Р", "RUB", kNone},
            {"৳", "BDT", kNone},
            {"៛", "KHR", kNone},
            {"֏", "AMD", kNone},
            {"؋", "AFN", kNone},
            {"圆", "CNY", kNone},
            {"yuan", "CNY", kAnyCase},
            {"nis", "ILS", kAnyCase},
            {"ש'ח", "ILS", kNone},
            {"lari", "GEL", kAnyCase},
            {"stg", "GBP", kAnyCase},
            {"دج", "DZD", kNone},
            {"د.ج", "DZD", kNone},
            {"د.م", "MAD", kNone},
            {"د.ت", "TND", kNone},
            {"د.أ", "JOD", kNone},
            {"د.ا", "JOD", kNone},
            {"ل.ل", "LBP", kNone},
            {"ل.س", "SYP", kNone},
            {"ل.د", "LYD", kNone},
            {"د.ل", "LYD", kNone},
            {"ع.د", "IQD", kNone},
            {"د.ع", "IQD", kNone},
            {"ر.ي", "YER", kNone},
            {"ج.س", "SDG", kNone},
            {"рублей", "RUB", kAnyCase},
            {"SGD$", "SGD", kNone},
            {"GY$", "GYD", kNone},
            {"G$", "GYD", kNone},
            {"J$", "JMD", kNone},
            {"TT$", "TTD", kNone},
            {"BZ$", "BZD", kNone},
            {"RD$", "DOP", kNone},
            {"T$", "TOP", kNone},
            {"$U", "UYU", kNone},
            {"MOP$", "MOP", kNone},
            {"Z$", "ZWL", kNone},
            {"GH₵", "GHS", kNone},
            {"Lek", "ALL", kNone},
            {"S/.", "PEN", kNone},
            {"S/", "PEN", kAttachedOnly},
            {"B/.", "PAB", kNone},
            {"TSh", "TZS", kNone},
            {"USh", "UGX", kNone},
            {"KShs", "KES", kNone},
            {"Nu.", "BTN", kNone},
            {"FBu", "BIF", kAnyCase},
            {"Fdj", "DJF", kNone},
            {"FRw", "RWF", kNone},
            {"R₣", "RWF", kNone},
            {"Nfk", "ERN", kNone},
            {"ናቕፋ", "ERN", kNone},
            {"ብር", "ETB", kNone},
            {"ZK", "ZMW", kNone},
            {"VT", "VUV", kNone},
            {"MT", "MZN", kAttachedOnly},
            {"Ar", "MGA", kAttachedOnly},
            {"Ks", "MMK", kAttachedOnly},
            {"MK", "MWK", kAttachedOnly},
            {"Rf", "MVR", kAttachedOnly},
            {"so'm", "UZS", kAnyCase},
            {"soʻm", "UZS", kAnyCase},
            {"hrn", "UAH", kAnyCase},
            {"Rbl", "RUB", kNone},
            {"dinara", "RSD", kAnyCase},
            {"томан", "IRR", kAnyCase},
            {"تومان", "IRR", kNone},
            {"ریال", "IRR", kNone},
            {"රු", "LKR", kNone},
            {"DT", "TND", kAttachedOnly},
            {"دينار أردني", "JOD", kNone},
            {"دينار كويتي", "KWD", kNone},
            {"ش.ج", "ILS", kNone},
        };
        QList<Marker> all;
        for (const auto& row : rows) {
            // The literals hold UTF-8, so symbols such as "€" or "zł" become the right characters.
            all.append({QString::fromUtf8(row.text), QString::fromUtf8(row.code), row.flags});
        }
        for (const QString& code : QString::fromLatin1(kIsoCodes).split(u' ')) {
            isoCodes.insert(code);
            // Each ISO code matches only in capitals, since it carries no kAnyCase.
            all.append({code, code, kNone});
        }
        for (const QString& code : QString::fromLatin1(kLowerCaseCodes).split(u' ')) {
            // A lower-case code reports its upper-case form, still case-sensitively: "eur" and
            // "EUR" match, while "Eur" matches neither.
            all.append({code, code.toUpper(), kNone});
        }
        for (const QString& code : QString::fromLatin1(kThreeDecimalCurrencies).split(u' ')) {
            threeDecimals.insert(code);
        }
        // Longest first makes "US $" win over "US$" and "US$" over "$" at the same position; the
        // stable sort keeps rows ahead of ISO codes, and ISO codes ahead of lower-case codes, when
        // lengths are equal.
        std::stable_sort(
            all.begin(), all.end(), [](const Marker& a, const Marker& b) { return a.text.size() > b.text.size(); });
        for (const Marker& marker : std::as_const(all)) {
            // Keyed by the lower-cased first character so the scan's lower-cased lookup also finds
            // kAnyCase markers written in capitals, such as "KR" or "ZŁ".
            byFirst[marker.text.at(0).toLower()].append(marker);
        }
    }
};

const MarkerTable& markerTable()
{
    // Built on the first call; a function-local static is initialised once even with concurrent
    // callers.
    static const MarkerTable table;
    return table;
}

} // namespace

QList<FoundMarker> findMarkers(const QString& text)
{
    const MarkerTable& table = markerTable();
    QList<FoundMarker> found;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only the bucket lookup ignores case; each marker's own sensitivity is applied below.
        const auto it = table.byFirst.constFind(text.at(i).toLower());
        if (it == table.byFirst.cend()) {
            continue;
        }
        for (const Marker& marker : *it) {
            const qsizetype length = marker.text.size();
            // A marker longer than the rest of the text cannot match here, but a shorter one in
            // the bucket still may.
            if (i + length > text.size()) {
                continue;
            }
            const QStringView candidate = QStringView(text).mid(i, length);
            const Qt::CaseSensitivity sensitivity = (marker.flags & kAnyCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if (candidate.compare(marker.text, sensitivity) != 0) {
                continue;
            }
            // A marker that begins or ends with a letter must not be part of a longer word.
            if (marker.text.front().isLetter() && i > 0 && text.at(i - 1).isLetter()) {
                continue;
            }
            if (marker.text.back().isLetter() && i + length < text.size() && text.at(i + length).isLetter()) {
                continue;
            }
            // An attached-only marker needs a digit directly after or before it: "R199" and
            // "500MT" match, while "R 199" does not.
            if ((marker.flags & kAttachedOnly)
                && !(
                    (i + length < text.size() && isDigit(text.at(i + length))) || (i > 0 && isDigit(text.at(i - 1))))) {
                continue;
            }
            // The span runs from i up to i + length, exclusive of the end.
            found.append({i, i + length, marker.code, (marker.flags & kAttachedOnly) != 0});
            // With the loop's own increment the scan resumes right after the marker, so found
            // markers never overlap; break keeps the first accepted marker, and a rejected longer
            // one lets shorter ones try at the same position.
            i += length - 1;
            break;
        }
    }
    return found;
}

QString resolveCode(const QString& code, const QString& region)
{
    // Regions are lower-case two-letter codes; any region not listed, an empty one included, gives
    // USD.
    if (code == kDollar) {
        static const QHash<QString, QString> dollars = {
            {QStringLiteral("ca"), QStringLiteral("CAD")},
            {QStringLiteral("au"), QStringLiteral("AUD")},
            {QStringLiteral("nz"), QStringLiteral("NZD")},
            {QStringLiteral("sg"), QStringLiteral("SGD")},
            {QStringLiteral("hk"), QStringLiteral("HKD")},
            {QStringLiteral("tw"), QStringLiteral("TWD")},
            {QStringLiteral("mx"), QStringLiteral("MXN")},
            {QStringLiteral("ar"), QStringLiteral("ARS")},
            {QStringLiteral("cl"), QStringLiteral("CLP")},
            {QStringLiteral("co"), QStringLiteral("COP")},
            {QStringLiteral("uy"), QStringLiteral("UYU")},
            {QStringLiteral("jm"), QStringLiteral("JMD")},
            {QStringLiteral("tt"), QStringLiteral("TTD")},
            {QStringLiteral("bs"), QStringLiteral("BSD")},
            {QStringLiteral("bz"), QStringLiteral("BZD")},
            {QStringLiteral("fj"), QStringLiteral("FJD")},
            {QStringLiteral("na"), QStringLiteral("NAD")},
            {QStringLiteral("lr"), QStringLiteral("LRD")},
        };
        return dollars.value(region, QStringLiteral("USD"));
    }
    if (code == kKrona) {
        static const QHash<QString, QString> kronor = {
            {QStringLiteral("se"), QStringLiteral("SEK")},
            {QStringLiteral("no"), QStringLiteral("NOK")},
            {QStringLiteral("dk"), QStringLiteral("DKK")},
            {QStringLiteral("is"), QStringLiteral("ISK")},
            {QStringLiteral("fo"), QStringLiteral("DKK")},
            {QStringLiteral("gl"), QStringLiteral("DKK")},
        };
        // Unlike the dollar, a region not listed yields an empty string rather than a default
        // currency.
        return kronor.value(region);
    }
    if (code == kYen) {
        // Only the region "cn" makes the sign CNY; every other region, an empty one included,
        // gives JPY.
        return region == u"cn" ? QStringLiteral("CNY") : QStringLiteral("JPY");
    }
    // Every other code is already final and passes through unchanged.
    return code;
}

bool isIsoCode(const QString& code)
{
    // Case-sensitive: "EUR" is an ISO code here, "eur" is not.
    return markerTable().isoCodes.contains(code);
}

bool hasThreeDecimals(const QString& code)
{
    // Only the codes in kThreeDecimalCurrencies, in capitals, answer true.
    return markerTable().threeDecimals.contains(code);
}

} // namespace quiverly::currency
