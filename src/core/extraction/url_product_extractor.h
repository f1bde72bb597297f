#pragma once

#include "extraction/extracted_product.h"
#include "extraction/site_selectors.h"
#include "html/html_document.h"

#include <QCborValue>
#include <QCoroTask>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <optional>

class QNetworkAccessManager;

class TestUrlProductExtractor;

namespace quiverly
{

// The rule-based extractor: downloads a product page and reads it from five sources (site
// selectors, microdata, CSS heuristics, JSON-LD, OpenGraph), merged field by field in that order of
// precedence. It keeps no state besides its network access and time limit; every reader swallows
// its own failures and gives absent. The readers are public for the tests and the tools.
class UrlProductExtractor
{
public:
    // The whole page request, redirects included.
    static constexpr std::chrono::milliseconds kPageTimeout{10'000};
    // Larger pages count as failed downloads.
    static constexpr qint64 kMaxPageBytes = 15 * 1024 * 1024;
    // Image answers this small are error placeholders rather than images.
    static constexpr qint64 kMinImageBytes = 100;
    static constexpr const char* kUserAgent
        = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
          "Chrome/120.0.0.0 Safari/537.36";

    explicit UrlProductExtractor(QNetworkAccessManager* network = nullptr);

    // Tests shorten the page limit.
    void setPageTimeout(std::chrono::milliseconds timeout) { m_pageTimeout = timeout; }
    std::chrono::milliseconds pageTimeout() const { return m_pageTimeout; }

    // Whether a copied text is exactly one web link (shared with the clipboard code).
    static bool isUrl(const QString& text);

    // Downloads and reads the page; absent on any failure. A block page (a bot check, a refusal, a
    // consent wall, a missing product) gives a product with only `blocked` and the address set.
    // Never throws.
    QCoro::Task<std::optional<ExtractedProduct>> extractFromUrl(QString url) const;

    // Everything after the download: decoding, parsing, the five readers, the merge, the address
    // resolution and the block page check. `contentType` is the response header (it may name the
    // charset), `status` the HTTP status the page came with: a page with any other status than 200
    // is never read, only recognised as a block page (see BlockPageDetector).
    static std::optional<ExtractedProduct> extractFromBody(
        const QByteArray& body, const QByteArray& contentType, const QString& url, int status = 200);
    // The five readers over an already decoded page (`utf8` is the page text).
    static std::optional<ExtractedProduct> extractFromHtml(
        const QByteArray& utf8, const QString& url, int status = 200);
    // The result for a block page of `kind` at `url`: nothing filled but the address and the block.
    static ExtractedProduct blockedProduct(BlockKind kind, const QString& url);

    // ---- Structured data
    static std::optional<ExtractedProduct> _extractJsonLd(const QString& html);
    static std::optional<ExtractedProduct> _extractOpenGraph(const HtmlDocument& document);
    static std::optional<ExtractedProduct> _extractMicrodata(const HtmlDocument& document);
    // Field by field, the primary reading first. A block page stands against a reading that prices
    // nothing (a heading read from the challenge page once rendered); a reading with a price
    // outweighs it (the page rendered once its challenge passed).
    static std::optional<ExtractedProduct> _mergeProducts(
        const std::optional<ExtractedProduct>& primary, const std::optional<ExtractedProduct>& secondary);

    // ---- Variants
    // The options of a JSON-LD product group: each property of "variesBy" with the values its
    // "hasVariant" products take, in their order; empty without variants.
    static VariantAttributes _extractJsonLdVariants(const QJsonObject& product);
    // The options offered by the page's product form: WooCommerce variation selects, Shopify theme
    // option selectors, a labelled select inside an add-to-cart form. Selects elsewhere (newsletter,
    // country, currency, sort order) are left out.
    static VariantAttributes _extractVariantSelects(const HtmlDocument& document);
    // The selectors the variant reader queries.
    static QStringList variantSelectors();

    // `priceIsPageGuess`, when given, tells whether the price came from the whole-page fallback
    // rather than from an element that marks a price. `pageWideImages`, when given, receives the
    // pictures found anywhere on the page rather than in a product gallery, which the result then
    // leaves out.
    static std::optional<ExtractedProduct> _extractFromCssSelectors(
        const HtmlDocument& document, bool* priceIsPageGuess = nullptr, QStringList* pageWideImages = nullptr);
    static QStringList deduplicateImages(const QStringList& images);

    // Every selector of the heuristics and the structured-data readers, matched in one walk per
    // document; structuredDataSlots() gives the positions of the microdata product scopes, of "meta"
    // and of the Book scopes.
    static const QList<QList<HtmlElement>>& sharedMatches(const HtmlDocument& document);
    static std::array<qsizetype, 4> structuredDataSlots();

    // Every selector the extractor itself queries, for the test that compiles them all.
    static QStringList ownSelectors();

private:
    // The product reader over `node`, with `ordered` the same value as parsed with its members in
    // page order (null when unknown), so that the raw record keeps that order.
    static std::optional<ExtractedProduct> parseJsonLdProduct(
        const QJsonValue& node, const QCborValue* ordered, int depth);

    QNetworkAccessManager* m_network = nullptr;
    std::chrono::milliseconds m_pageTimeout = kPageTimeout;

public:
    // The text of a JSON-LD value (a text, a number, or the first of a list); public for the
    // JSON-LD readers of the extractor's files.
    static std::optional<QString> _getString(const QJsonValue& value);
    // A picture address as the page wrote it, made absolute against the page's address; public for
    // the AI page reader and the field source tagging, which compare addresses the same way.
    static QString _resolveImageUrl(const QString& address, const QString& pageAddress);

private:
    friend class ::TestUrlProductExtractor;
    static std::optional<ExtractedProduct> _parseJsonLdProduct(const QJsonValue& node, int depth = 0);
    static std::optional<ExtractedProduct> _extractWithSiteSelectors(
        const HtmlDocument& document, const SiteSelectors& entry);
    static std::optional<QString> _extractJsonLdPrice(const QJsonObject& product);
    static std::optional<QString> _extractJsonLdCurrency(const QJsonObject& product);
    static std::optional<QString> _extractJsonLdBrand(const QJsonObject& product);
    static QStringList _extractJsonLdImages(const QJsonValue& image);
    static std::optional<Specifications> _extractJsonLdSpecifications(const QJsonObject& product);
    // ---- Heuristics and image harvesting
    static std::optional<QString> _getElementText(HtmlElement element);
    static std::optional<QString> _getElementAttr(HtmlElement element, QStringView name);
    static QString _cleanPrice(const QString& text);
    // A reference as shown to people, without the label written before it ("Product code: 83810610"
    // gives 83810610); absent when nothing is left.
    static std::optional<QString> _skuFromText(const std::optional<QString>& text);
    static bool _looksLikePrice(const QString& text);
    static std::optional<Specifications> _extractSpecificationsFromHtml(const HtmlDocument& document);
    static bool _isValidImageUrl(const QString& address);
    // The first picture whose text alternative is `name` (the product's name): shops describe the
    // product's own picture so. Absent when there is none.
    static std::optional<QString> _pictureNamedAs(const HtmlDocument& document, const QString& name);
    // Whether the address's path names a site's own picture (a logo, an icon, a placeholder or a
    // spacer) rather than a product's.
    static bool _namesSitePicture(const QString& address);
    // Whether the element lies in a copy that a looping carousel makes of one of its slides (the
    // last slide copied ahead of the first): such a copy is not the picture the carousel shows.
    static bool _insideCarouselCopy(HtmlElement element);
    static QStringList _parseSrcset(const QString& value);
    static qint64 _extractSizeFromUrl(const QString& address);
};

} // namespace quiverly
