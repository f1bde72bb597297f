#pragma once

#include <QCborMap>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace quiverly
{

// What a prompt is built from: the visible text of a page, its JSON-LD product, its microdata
// product, its Open Graph and product tags (in page order, never empty when present), up to ten
// image candidates and the meta description.
struct PageContent {
    QString pageText;
    std::optional<QCborMap> jsonLd;
    // The schema.org microdata product, as "name", "description", "sku", "brand", "price",
    // "priceCurrency" and "image" (a list of absolute addresses), each only when the page states it.
    std::optional<QCborMap> microdata;
    std::optional<QList<QPair<QString, QString>>> ogTags;
    QStringList imageUrls;
    std::optional<QString> metaDescription;

    // Every reader over the page's HTML text (decoded), `url` being the page address.
    static PageContent fromHtml(const QString& html, const QString& url);

    // ---- The readers, each a pure function of the HTML text.
    static std::optional<QList<QPair<QString, QString>>> extractOgTagsForAI(const QString& html);
    static std::optional<QCborMap> extractJsonLdForAI(const QString& html);
    static std::optional<QCborMap> findProductInJsonLd(const QCborValue& value, int depth = 0);
    static std::optional<QString> extractMetaDescription(const QString& html);
    static std::optional<QCborMap> extractMicrodataForAI(const QString& html, const QString& url);
    static QStringList extractImageUrlsForAI(
        const QString& html, const QString& url, const std::optional<QList<QPair<QString, QString>>>& ogTags);
    static bool isTrackingPixel(const QString& url);
    // The body text without scripts, styles and noscript blocks, white space collapsed.
    static QString visibleText(const QString& html);

    static constexpr qsizetype kMaxImageUrls = 10;
};

} // namespace quiverly
