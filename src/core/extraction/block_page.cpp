#include "extraction/block_page.h"

#include "extraction/block_page_phrases.h"

#include "html/html_document.h"
#include "l10n/app_localizations.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <array>
#include <cstring>

namespace quiverly
{

namespace
{

// Kinds in the order they are preferred when a page shows several: a page that both refuses and
// asks to prove a person is reading wants the proof.
constexpr std::array<BlockKind, 4> kPreference{
    BlockKind::botCheck, BlockKind::accessDenied, BlockKind::consent, BlockKind::notFound};

struct FoldedPhrase {
    BlockKind kind;
    BlockPhrase::Scope scope;
    // Folded, with a space on each side: matched as whole words.
    QString text;
};

const QList<FoldedPhrase>& foldedPhrases()
{
    static const QList<FoldedPhrase> list = [] {
        QList<FoldedPhrase> folded;
        for (const BlockPhrase& phrase : blockPagePhrases()) {
            folded.append(
                {phrase.kind, phrase.scope, u' ' + BlockPageDetector::fold(QString::fromUtf8(phrase.text)) + u' '});
        }
        return folded;
    }();
    return list;
}

// The kinds whose phrases of the given scopes `folded` (padded with spaces) holds, as a bit set.
unsigned kindsIn(const QString& folded, bool headingScopes, bool lineScope)
{
    unsigned found = 0;
    if (folded.size() <= 2) {
        return found;
    }
    for (const FoldedPhrase& phrase : foldedPhrases()) {
        const bool inScope
            = (phrase.scope == BlockPhrase::Scope::wholeHeading && headingScopes && folded == phrase.text)
            || (phrase.scope == BlockPhrase::Scope::heading && headingScopes && folded.contains(phrase.text))
            || (phrase.scope == BlockPhrase::Scope::line && (headingScopes || lineScope)
                && folded.contains(phrase.text));
        if (inScope) {
            found |= 1U << unsigned(phrase.kind);
        }
    }
    return found;
}

// The kinds a title or heading names: as a whole, or in one of the parts a site joins with its own
// name ("Page not found | Shop", "404 - Shop").
unsigned kindsInHeading(const QString& text)
{
    const QString whole = BlockPageDetector::fold(text);
    if (whole.isEmpty()) {
        return 0;
    }
    unsigned found = kindsIn(u' ' + whole + u' ', true, false);
    static const QRegularExpression separators(QStringLiteral(R"(\s[-–—|·:»«]\s|[|·»«])"));
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    if (parts.size() > 1) {
        for (const QString& part : parts) {
            const QString folded = BlockPageDetector::fold(part);
            if (!folded.isEmpty()) {
                found |= kindsIn(u' ' + folded + u' ', true, false);
            }
        }
    }
    return found;
}

bool startsLine(myhtml_tag_id_t tag)
{
    switch (tag) {
    case MyHTML_TAG_P:
    case MyHTML_TAG_DIV:
    case MyHTML_TAG_LI:
    case MyHTML_TAG_TR:
    case MyHTML_TAG_TD:
    case MyHTML_TAG_TH:
    case MyHTML_TAG_DT:
    case MyHTML_TAG_DD:
    case MyHTML_TAG_BR:
    case MyHTML_TAG_H1:
    case MyHTML_TAG_H2:
    case MyHTML_TAG_H3:
    case MyHTML_TAG_H4:
    case MyHTML_TAG_H5:
    case MyHTML_TAG_H6:
    case MyHTML_TAG_SECTION:
    case MyHTML_TAG_ARTICLE:
    case MyHTML_TAG_MAIN:
    case MyHTML_TAG_FORM:
    case MyHTML_TAG_BUTTON:
    case MyHTML_TAG_LABEL:
    case MyHTML_TAG_TITLE:
        return true;
    default:
        return false;
    }
}

// Parts of a page that are not its main text: scripts and styles, and the navigation and footers
// every page of a shop repeats (where "cookies", "robots" and "captcha" are mentioned).
bool leftOut(myhtml_tag_id_t tag)
{
    return tag == MyHTML_TAG_SCRIPT || tag == MyHTML_TAG_STYLE || tag == MyHTML_TAG_NOSCRIPT
        || tag == MyHTML_TAG_TEMPLATE || tag == MyHTML_TAG_NAV || tag == MyHTML_TAG_FOOTER || tag == MyHTML_TAG_ASIDE
        || tag == MyHTML_TAG_SVG || tag == MyHTML_TAG_SELECT || tag == MyHTML_TAG_HEAD;
}

// Whether an element is a captcha or challenge widget's container ("g-recaptcha", "h-captcha",
// "cf-turnstile", "captcha-box").
bool isCaptchaContainer(myhtml_tree_node_t* node)
{
    const HtmlElement element(node);
    for (const QStringView name : {QStringView(u"id"), QStringView(u"class")}) {
        if (const auto value = element.attribute(name)) {
            if (value->contains(QLatin1StringView("captcha"), Qt::CaseInsensitive)
                || value->contains(QLatin1StringView("turnstile"), Qt::CaseInsensitive)) {
                return true;
            }
        }
    }
    return false;
}

// What the walk over the main text found.
struct MainText {
    // The kinds its short lines name.
    unsigned lineKinds = 0;
    // Characters of main text seen (counting stops at the thin-page limit).
    qsizetype characters = 0;
    bool captchaContainer = false;
    // Whether the walk reached the end of the page rather than its line limit.
    bool whole = false;
};

bool opensDialog(myhtml_tree_node_t* node)
{
    const HtmlElement element(node);
    const auto role = element.attribute(u"role");
    return (role && (*role == u"dialog" || *role == u"alertdialog")) || element.attribute(u"aria-modal") == u"true"
        || node->tag_id == MyHTML_TAG_DIALOG;
}

// `skipDialogs`: boxes over the page (a consent or sign-in dialog) are left out too.
MainText readMainText(const HtmlDocument& document, bool skipDialogs)
{
    MainText result;
    HtmlElement start = document.body();
    if (!start) {
        start = document.root();
    }
    myhtml_tree_node_t* const root = start.node();
    if (!root) {
        return result;
    }
    constexpr qsizetype kMaxLineBytes = BlockPageDetector::kMaxLineLength * 8;
    QByteArray line;
    int lines = 0;
    int elements = 0;
    const auto flush = [&line, &lines, &result] {
        const QString text = QString::fromUtf8(line).simplified();
        line.clear();
        if (text.isEmpty()) {
            return;
        }
        ++lines;
        result.characters += text.size();
        if (text.size() <= BlockPageDetector::kMaxLineLength) {
            result.lineKinds |= kindsIn(u' ' + BlockPageDetector::fold(text) + u' ', false, true);
        }
    };
    myhtml_tree_node_t* node = root;
    while (node && lines < BlockPageDetector::kMaxLines) {
        const myhtml_tag_id_t tag = node->tag_id;
        const bool skip = leftOut(tag) || (skipDialogs && tag != MyHTML_TAG__TEXT && opensDialog(node));
        if (tag == MyHTML_TAG__TEXT) {
            size_t length = 0;
            const char* text = myhtml_node_text(node, &length);
            // A run of text far longer than a line is not read whole: it is no block message.
            if (text && line.size() < kMaxLineBytes) {
                line.append(text, qsizetype(std::min<size_t>(length, size_t(kMaxLineBytes))));
            }
        } else if (tag != MyHTML_TAG__COMMENT) {
            if (startsLine(tag)) {
                flush();
            }
            if (!result.captchaContainer && elements < BlockPageDetector::kMaxElements) {
                ++elements;
                result.captchaContainer = isCaptchaContainer(node);
            }
        }
        if (node->child && !skip) {
            node = node->child;
            continue;
        }
        while (node && node != root && !node->next) {
            node = node->parent;
        }
        node = (node && node != root) ? node->next : nullptr;
    }
    flush();
    result.whole = node == nullptr;
    return result;
}

bool insideDialog(myhtml_tree_node_t* node)
{
    for (; node; node = node->parent) {
        if (opensDialog(node)) {
            return true;
        }
    }
    return false;
}

// The page's main heading, and the first heading of a dialog over it (a consent or sign-in box has
// its own).
struct Headings {
    HtmlElement main;
    HtmlElement inDialog;
};

Headings findHeadings(const HtmlDocument& document)
{
    constexpr qsizetype kMaxHeadings = 20;
    Headings headings;
    const QList<HtmlElement> all = document.querySelectorAll(QStringLiteral("h1"));
    for (const HtmlElement& heading : all.first(std::min(all.size(), kMaxHeadings))) {
        HtmlElement& slot = insideDialog(heading.node()) ? headings.inDialog : headings.main;
        if (!slot) {
            slot = heading;
        }
        if (headings.main) {
            break;
        }
    }
    return headings;
}

bool hasChallengeMarker(const QByteArray& utf8)
{
    const QByteArrayView head(utf8.constData(), std::min(utf8.size(), BlockPageDetector::kMaxMarkerBytes));
    for (const char* marker : challengePageMarkers()) {
        if (head.contains(QByteArrayView(marker, qsizetype(std::strlen(marker))))) {
            return true;
        }
    }
    return false;
}

std::optional<BlockKind> preferred(unsigned kinds)
{
    for (const BlockKind kind : kPreference) {
        if (kinds & (1U << unsigned(kind))) {
            return kind;
        }
    }
    return std::nullopt;
}

} // namespace

QString blockKindName(BlockKind kind)
{
    switch (kind) {
    case BlockKind::botCheck:
        return QStringLiteral("bot-check");
    case BlockKind::accessDenied:
        return QStringLiteral("access-denied");
    case BlockKind::consent:
        return QStringLiteral("consent");
    case BlockKind::notFound:
        return QStringLiteral("not-found");
    }
    return {};
}

std::optional<BlockKind> blockKindFromName(QStringView name)
{
    for (const BlockKind kind : kPreference) {
        if (name == blockKindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

QString blockedPageReason(BlockKind kind)
{
    const AppLocalizations texts = AppLocalizations::of();
    switch (kind) {
    case BlockKind::botCheck:
        return texts.extractionBlockedBotCheck();
    case BlockKind::accessDenied:
        return texts.extractionBlockedAccessDenied();
    case BlockKind::consent:
        return texts.extractionBlockedConsent();
    case BlockKind::notFound:
        return texts.extractionBlockedNotFound();
    }
    return {};
}

BlockedPage blockedPage(BlockKind kind)
{
    return BlockedPage{kind, blockedPageReason(kind)};
}

QString BlockPageDetector::fold(QStringView text)
{
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    bool space = true;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing) {
            continue;
        }
        if (c.isLetterOrNumber()) {
            folded += c.toLower();
            space = false;
        } else if (!space) {
            folded += u' ';
            space = true;
        }
    }
    if (folded.endsWith(u' ')) {
        folded.chop(1);
    }
    return folded;
}

std::optional<BlockKind> BlockPageDetector::classify(
    int status, const QByteArray& utf8, const HtmlDocument& document, ProductEvidence evidence)
{
    if (status == 404 || status == 410) {
        return BlockKind::notFound;
    }
    // A page served as an error is never read: whatever it shows counts.
    if (status != 200) {
        evidence = ProductEvidence::none;
    }
    // The title, the main heading and the challenge markers decide unless the page's structured data
    // describes a product.
    const Headings headings = findHeadings(document);
    unsigned strong = 0;
    if (evidence != ProductEvidence::structured) {
        strong |= kindsInHeading(document.querySelector(QStringLiteral("title")).text());
        strong |= kindsInHeading(headings.main.text());
        if (hasChallengeMarker(utf8)) {
            strong |= 1U << unsigned(BlockKind::botCheck);
        }
    }
    // The lines of the main text, and a captcha standing in for a page that shows nothing else,
    // only when the page prices nothing.
    unsigned weak = 0;
    if (evidence == ProductEvidence::none) {
        // A box over a page that has its own heading does not stand in for it.
        const MainText main = readMainText(document, bool(headings.main));
        weak = main.lineKinds;
        if (!headings.main) {
            weak |= kindsInHeading(headings.inDialog.text());
        }
        if (main.captchaContainer && main.whole && main.characters < kThinPageChars) {
            weak |= 1U << unsigned(BlockKind::botCheck);
        }
    }
    if (const auto kind = preferred(strong | weak)) {
        return kind;
    }
    switch (status) {
    case 200:
        return std::nullopt;
    case 401:
    case 403:
    case 451:
        return BlockKind::accessDenied;
    case 429:
        return BlockKind::botCheck;
    default:
        return std::nullopt;
    }
}

} // namespace quiverly
