// The pictures of a page: which addresses are product pictures, their sizes, and one entry per
// picture whatever size or address form the page gives it in.

#include "extraction/url_product_extractor.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <limits>

#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

namespace quiverly
{

namespace
{

// Inline images shorter than this are tracking pixels and placeholders.
constexpr qsizetype kMinDataImageLength = 2000;

// The area of sizes written in an address, which can hold any digits: the largest area rather than
// an overflow when the product does not fit.
qint64 areaOf(qint64 width, qint64 height)
{
    // The multiplication is checked, so a product past the range of qint64 becomes its maximum
    // instead of wrapping. For example, 3000000000 by 4000000000 gives that maximum, so such an
    // address still ranks as the largest in deduplicateImages.
    qint64 area = 0;
    return __builtin_mul_overflow(width, height, &area) ? std::numeric_limits<qint64>::max() : area;
}
// _parseSrcset drops any candidate address shorter than this.
constexpr qsizetype kMinSrcsetAddressLength = 11;

} // namespace

// Finds an element whose alt text equals the given name, ignoring case and runs of whitespace.
// Elements inside carousel copies are skipped, and the first usable attribute value is returned.
std::optional<QString> UrlProductExtractor::_pictureNamedAs(const HtmlDocument& document, const QString& name)
{
    const QString wanted = name.simplified();
    // A name that is blank after simplifying returns nothing, so it never matches an element whose
    // alt is blank.
    if (wanted.isEmpty()) {
        return std::nullopt;
    }
    // The attributes are tried in this order on each element, and the first acceptable one wins:
    // data-old-hires is taken before src on the same element.
    static const QList<QStringView> attributes
        = {u"data-old-hires", u"data-src", u"data-lazy-src", u"data-original", u"src"};
    const qsizetype slot = structuredDataSlots()[3] + 1;
    for (const HtmlElement& element : sharedMatches(document).at(slot)) {
        const auto alt = element.attribute(u"alt");
        if (!alt || alt->simplified().compare(wanted, Qt::CaseInsensitive) != 0 || _insideCarouselCopy(element)) {
            continue;
        }
        for (QStringView attribute : attributes) {
            const auto address = _getElementAttr(element, attribute);
            // Inline data: images are refused here, even though _isValidImageUrl accepts long
            // ones.
            if (address && _isValidImageUrl(*address) && !address->startsWith(QLatin1String("data:"))) {
                return address;
            }
        }
    }
    return std::nullopt;
}

bool UrlProductExtractor::_namesSitePicture(const QString& address)
{
    // Only the path counts: image servers name their fallback picture in the query
    // ("?defaultImage=NoImageAvailable") of every real one. A word names a site picture anywhere in
    // the path; a spacer only as the whole file name, since products are called "Pixel" or "blank".
    static const QRegularExpression word(
        QStringLiteral(R"((^|[^a-z])(logos?|favicons?|icons?|placeholders?)([^a-z]|$))"));
    static const QRegularExpression spacer(
        QStringLiteral(R"((^|/)(spacer|blank|pixel|grey-pixel|transparent|clear)\.(gif|png)$)"));
    if (address.startsWith(QLatin1String("data:"))) {
        return false;
    }
    // The query is cut first, then the fragment, and the rest is lowercased. For example,
    // "/img/Logo.png?defaultImage=x" becomes "/img/logo.png", where "logo" sits between "/" and
    // "." and so matches. In "/photos/iconic.jpg", "icon" is followed by a letter and does not
    // match.
    const QString path = address.section(u'?', 0, 0).section(u'#', 0, 0).toLower();
    return word.match(path).hasMatch() || spacer.match(path).hasMatch();
}

bool UrlProductExtractor::_insideCarouselCopy(HtmlElement element)
{
    // The walk starts at the element itself and climbs through each parent up to the root.
    for (myhtml_tree_node_t* node = element.node(); node; node = node->parent) {
        // Most ancestors name no copy: their class is looked at as bytes first.
        myhtml_tree_attr_t* attribute = myhtml_attribute_by_key(node, "class", 5);
        size_t length = 0;
        const char* value = attribute ? myhtml_attribute_value(attribute, &length) : nullptr;
        // An ancestor with no class gets an empty view, which contains neither word, so the walk
        // moves on.
        const QByteArrayView bytes(value, value ? qsizetype(length) : 0);
        if (!bytes.contains("clone") && !bytes.contains("duplicate")) {
            continue;
        }
        const QStringList tokens = QString::fromUtf8(bytes).split(u' ', Qt::SkipEmptyParts);
        for (const QString& token : tokens) {
            // A bare "cloned" token counts only when "owl-item" is in the same class list.
            if (token == u"slick-cloned" || token == u"bx-clone" || token == u"swiper-slide-duplicate"
                || token.endsWith(QLatin1String("slide--clone"))
                || (token == u"cloned" && tokens.contains(QLatin1String("owl-item")))) {
                return true;
            }
        }
    }
    return false;
}

bool UrlProductExtractor::_isValidImageUrl(const QString& address)
{
    if (address.isEmpty()) {
        return false;
    }
    if (address.startsWith(QLatin1String("data:"))) {
        // An inline address passes only if it is an image type and at least kMinDataImageLength
        // characters long.
        return address.startsWith(QLatin1String("data:image/")) && address.size() >= kMinDataImageLength;
    }
    if (address.size() < 4) {
        return false;
    }
    // Any address starting with "http" or "/" passes without an extension check. Other relative
    // addresses need a known image extension at the very end, so "b.jpg?x=1" fails.
    if (address.startsWith(QLatin1String("http")) || address.startsWith(u'/')) {
        return true;
    }
    const QString lower = address.toLower();
    for (const char* extension : {".jpg", ".jpeg", ".png", ".webp", ".gif", ".avif", ".svg"}) {
        if (lower.endsWith(QLatin1String(extension))) {
            return true;
        }
    }
    return false;
}

QStringList UrlProductExtractor::_parseSrcset(const QString& value)
{
    static const QRegularExpression leading(QStringLiteral(R"(^\s*(\S+))"));
    QStringList addresses;
    // Each comma-separated candidate keeps only its text up to the first whitespace, which drops
    // descriptors such as "2x". For example, "a.jpg 1x" yields "a.jpg", which is then dropped for
    // being shorter than 11 characters.
    for (const QString& part : value.split(u',')) {
        const QRegularExpressionMatch match = leading.match(part.trimmed());
        if (!match.hasMatch()) {
            continue;
        }
        const QString address = match.captured(1);
        if (address.size() >= kMinSrcsetAddressLength && !address.startsWith(QLatin1String("data:"))) {
            addresses.append(address);
        }
    }
    return addresses;
}

qint64 UrlProductExtractor::_extractSizeFromUrl(const QString& address)
{
    // A "-WxH.ext" suffix at the end, or before a query, gives the area. For example,
    // "p-800x600.jpg?v=2" gives 480000.
    static const QRegularExpression suffix(QStringLiteral(R"(-(\d+)x(\d+)\.[a-zA-Z]+($|\?))"));
    static const QRegularExpression width(QStringLiteral(R"([?&](?:width|w)=(\d+))"));
    static const QRegularExpression height(QStringLiteral(R"([?&](?:height|h)=(\d+))"));
    const QRegularExpressionMatch sized = suffix.match(address);
    if (sized.hasMatch()) {
        return areaOf(sized.captured(1).toLongLong(), sized.captured(2).toLongLong());
    }
    // A width with no height is squared, so "?w=500" gives 250000. An address carrying neither
    // form returns 0.
    const QRegularExpressionMatch w = width.match(address);
    if (w.hasMatch()) {
        const qint64 wide = w.captured(1).toLongLong();
        const QRegularExpressionMatch h = height.match(address);
        return areaOf(wide, h.hasMatch() ? h.captured(1).toLongLong() : wide);
    }
    return 0;
}

QStringList UrlProductExtractor::deduplicateImages(const QStringList& images)
{
    if (images.isEmpty()) {
        return images;
    }
    static const QRegularExpression sizeSuffix(QStringLiteral(R"(-\d+x\d+(\.[a-zA-Z]+)$)"));
    QStringList keys;
    QHash<QString, QStringList> groups;
    for (const QString& image : images) {
        // The key drops the query and any size suffix, so "a-300x200.jpg?v=1" and "a.jpg" share
        // the key "a.jpg". Keys keep the order in which they were first seen.
        QString key = image.section(u'?', 0, 0);
        key.replace(sizeSuffix, QStringLiteral("\\1"));
        auto it = groups.find(key);
        if (it == groups.end()) {
            keys.append(key);
            groups.insert(key, {image});
        } else {
            it->append(image);
        }
    }
    QStringList result;
    result.reserve(keys.size());
    for (const QString& key : keys) {
        const QStringList& group = groups.value(key);
        if (group.size() == 1) {
            result.append(group.first());
            continue;
        }
        // The first member with no size in its address is taken at once. Otherwise the largest
        // area wins, and ties go to the earlier member. For example, "a-300x200.jpg" and
        // "a-800x600.jpg" keep the 800x600 one, while "a-300x200.jpg" and "a.jpg" keep "a.jpg".
        QString choice = group.first();
        qint64 bestArea = 0;
        for (const QString& image : group) {
            const qint64 area = _extractSizeFromUrl(image);
            if (area == 0) {
                choice = image;
                break;
            }
            if (area > bestArea) {
                bestArea = area;
                choice = image;
            }
        }
        result.append(choice);
    }
    return result;
}

QString UrlProductExtractor::_resolveImageUrl(const QString& address, const QString& pageAddress)
{
    // Addresses starting with "http" or "data:" are returned unchanged, without parsing.
    if (address.startsWith(QLatin1String("http")) || address.startsWith(QLatin1String("data:"))) {
        return address;
    }
    const QUrl base(pageAddress);
    // If the page address does not parse, the relative address is returned as it stands.
    if (!base.isValid()) {
        return address;
    }
    // Relative forms follow URL resolution rules against the page address. For example, "../a.jpg"
    // on a page at path "/p/1/" resolves to path "/p/a.jpg".
    return base.resolved(QUrl(address)).toString();
}

} // namespace quiverly
