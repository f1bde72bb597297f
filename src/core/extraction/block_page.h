#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace quiverly
{

class HtmlDocument;

// What stands in for a product page that the shop does not show: the kinds a page can be
// recognised as.
enum class BlockKind {
    // A bot check or challenge: the shop asks to prove a person is reading (Cloudflare's "Just a
    // moment...", "Verify you are human", a captcha standing in for the page), or refuses too many
    // requests.
    botCheck,
    // The shop refuses the request ("Access Denied", HTTP 401, 403 or 451).
    accessDenied,
    // A consent wall that stands in for the page ("Before you continue").
    consent,
    // The product or page does not exist (HTTP 404 or 410, "Page not found", "no longer
    // available").
    notFound,
};

// A page that was recognised as standing in for the product: nothing is read from it.
struct BlockedPage {
    BlockKind kind = BlockKind::notFound;
    // What to tell the user, in the interface language (blockedPageReason()).
    QString reason;

    bool operator==(const BlockedPage&) const = default;
};

// "bot-check", "access-denied", "consent", "not-found": the kind as the tools and logs write it.
QString blockKindName(BlockKind kind);
// The kind named so; absent for any other text.
std::optional<BlockKind> blockKindFromName(QStringView name);
// The user text for the kind, from the localization table in the interface language.
QString blockedPageReason(BlockKind kind);
// The kind with its user text.
BlockedPage blockedPage(BlockKind kind);

// Recognises block pages from the HTTP status and what the page shows: its title and main heading,
// the short lines of its main text (navigation, footers, scripts and styles left out), the
// markers that challenge pages carry, and captcha containers standing in for a page that shows
// nothing else. The phrases are those such pages write in the five interface languages (English,
// French, German, Spanish, Polish), compared without case or accents.
//
// A product page that merely mentions cookies, robots or a captcha is read as usual: the title,
// the heading and the challenge markers decide unless the page's structured data describes a
// product; a line of the main text or a captcha container only when the page prices nothing.
class BlockPageDetector
{
public:
    // How much product data the page's readers found.
    enum class ProductEvidence {
        // Nothing that prices or describes a product.
        none,
        // A price an element marks (the heuristics), but no structured description.
        marked,
        // The page's structured data (JSON-LD, microdata, OpenGraph price) or its site selectors
        // read a product.
        structured,
    };

    // Lines of the main text read, and their longest length: block pages say what they are at once,
    // and in short lines.
    static constexpr int kMaxLines = 80;
    static constexpr qsizetype kMaxLineLength = 300;
    // Elements looked at for captcha containers, and raw bytes searched for challenge markers.
    static constexpr int kMaxElements = 4000;
    static constexpr qsizetype kMaxMarkerBytes = 512 * 1024;
    // A page whose main text is shorter than this shows nothing but what stands in for it.
    static constexpr qsizetype kThinPageChars = 1500;

    // The kind of block page `document` (parsed from `utf8`) is, served with HTTP `status`; absent
    // for a page to read. A status other than 200 is never read as a product: 404 and 410 are
    // missing pages, 401, 403 and 451 refusals and 429 a bot check unless the page says more; any
    // other gives a kind only when the page shows one.
    static std::optional<BlockKind> classify(
        int status, const QByteArray& utf8, const HtmlDocument& document, ProductEvidence evidence);

    // Lower case, accents and apostrophe forms folded, whitespace simplified: how phrases and page
    // texts are compared.
    static QString fold(QStringView text);
};

} // namespace quiverly
