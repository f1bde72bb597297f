/*
 * Supplies the inputs the extraction benchmarks read, plus one statistic. sharedDir locates the
 * corpus directory, and loadCorpus reads every saved HTML page in it, pairing each with a URL from
 * the index file. syntheticPage builds one large page in memory, and percentile picks a
 * rounded-rank value from a list of timings. No state is kept between calls: loadCorpus looks up
 * sharedDir again each time, and syntheticPage rebuilds its page on every call, so callers should
 * keep the result.
 */
#pragma once

// The pages the extraction benchmarks share: the saved pages of ../shared/corpus and a synthetic
// 1.6 MB retailer page.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>

namespace quiverly::bench
{

// The card loop stops once the page reaches 20,000 bytes below this value, so the final size comes
// close to it but is not exact.
inline constexpr qsizetype kSyntheticBytes = 1'600'000;

// One saved page. name is the file name without ".html", url comes from INDEX.tsv or is a
// placeholder, and body holds the raw file bytes.
struct Page {
    QString name;
    QString url;
    QByteArray body;
};

// The shared directory: next to the repository, or next to the worktrees' parent.
inline QString sharedDir()
{
    // Candidates are tried in order: the compiled-in path, then the environment variable, then two
    // levels above the compiled-in path. An unset variable yields an empty string, which the
    // isEmpty check skips.
    for (const QString& candidate : {QStringLiteral(QUIVERLY_SHARED_DIR), qEnvironmentVariable("QUIVERLY_SHARED_DIR"),
             QStringLiteral(QUIVERLY_SHARED_DIR "/../../shared")}) {
        const QString path = QDir::cleanPath(candidate);
        if (!candidate.isEmpty() && QDir(path + QStringLiteral("/corpus/pages")).exists()) {
            return path;
        }
    }
    // When no candidate holds corpus/pages, the compiled-in path is returned anyway, and
    // loadCorpus then finds no files and returns an empty list.
    return QStringLiteral(QUIVERLY_SHARED_DIR);
}

inline QList<Page> loadCorpus()
{
    const QDir dir(sharedDir() + QStringLiteral("/corpus/pages"));
    QHash<QString, QString> urls;
    // INDEX.tsv maps a page name (column 0) to its URL (column 2). Without the file, every page
    // gets the placeholder URL.
    QFile index(dir.filePath(QStringLiteral("INDEX.tsv")));
    if (index.open(QIODevice::ReadOnly)) {
        // Discards the header line.
        index.readLine();
        while (!index.atEnd()) {
            const QList<QByteArray> fields = index.readLine().split('\t');
            // Lines with fewer than three tab-separated fields are ignored.
            if (fields.size() >= 3) {
                urls.insert(QString::fromUtf8(fields.at(0)), QString::fromUtf8(fields.at(2)));
            }
        }
    }
    QList<Page> pages;
    // Sorting by name keeps the page order the same from run to run.
    for (const QString& file : dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
        QFile html(dir.filePath(file));
        // A file that cannot be opened is skipped without notice.
        if (!html.open(QIODevice::ReadOnly)) {
            continue;
        }
        // Removing the five characters of ".html" leaves the key that INDEX.tsv uses.
        const QString name = file.chopped(5);
        const QString url = urls.value(name);
        pages.append({name, url.isEmpty() ? QStringLiteral("https://example.com/") : url, html.readAll()});
    }
    return pages;
}

// A large listing-style product page: navigation, a gallery, many product cards with prices,
// a specifications table, reviews, scripts and structured data, like a heavy retailer page.
inline QByteArray syntheticPage()
{
    QByteArray page = "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Canapé 3 places</title>"
                      "<meta property=\"og:title\" content=\"Canapé 3 places Oslo\">"
                      "<meta property=\"og:image\" content=\"https://cdn.shop.example/oslo-1200x800.jpg\">"
                      "<meta name=\"description\" content=\"Canapé trois places en tissu bouclé, pieds en chêne.\">"
                      "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Product\","
                      "\"name\":\"Canapé 3 places Oslo\",\"sku\":\"OSL-3\",\"offers\":{\"price\":\"1299.00\","
                      "\"priceCurrency\":\"EUR\"},\"image\":[\"https://cdn.shop.example/oslo.jpg\"]}</script>"
                      "</head><body><header class=\"site-header\"><nav class=\"menu\"><ul>";
    // Sixty menu entries, numbered 0 to 59.
    for (int i = 0; i < 60; ++i) {
        page += "<li class=\"menu-item\"><a href=\"/c/" + QByteArray::number(i) + "\">Catégorie "
            + QByteArray::number(i) + "</a></li>";
    }
    page += "</ul></nav></header><nav class=\"breadcrumb\"><ul><li><a href=\"/\">Accueil</a></li>"
            "<li><a href=\"/salon\">Salon</a></li><li><a href=\"/salon/canapes\">Canapés</a></li></ul></nav>"
            "<main><div class=\"product\"><div class=\"product-gallery\">";
    // Twelve gallery images, each with zoom and srcset variants, giving many attribute URLs per
    // image.
    for (int i = 0; i < 12; ++i) {
        page += "<img src=\"/img/oslo-" + QByteArray::number(i) + "-300x300.jpg\" data-zoom-image=\"/img/oslo-"
            + QByteArray::number(i) + "-1600x1600.jpg\" srcset=\"/img/oslo-" + QByteArray::number(i)
            + "-600x600.jpg 600w, /img/oslo-" + QByteArray::number(i) + "-1200x1200.jpg 1200w\">";
    }
    page += "</div><h1 class=\"product-title\">Canapé 3 places Oslo</h1><div class=\"price-box\"><span class=\"price\">"
            "1 299,00 €</span></div><div class=\"product-description\"><p>Un canapé généreux, garni de mousse haute "
            "résilience et recouvert d'un tissu bouclé déhoussable.</p></div><div class=\"specifications\"><table>";
    // Forty specification rows.
    for (int i = 0; i < 40; ++i) {
        page += "<tr><th>Caractéristique " + QByteArray::number(i) + "</th><td>Valeur " + QByteArray::number(i)
            + "</td></tr>";
    }
    page += "</table></div></div><section class=\"related\">";
    int card = 0;
    // Cards are appended until the page passes the threshold. n takes the value before the
    // increment, so the first card has data-id 0 and, with card already 1, the price 100 + 1 % 900
    // = 101, giving "101,99 €".
    while (page.size() < kSyntheticBytes - 20'000) {
        const QByteArray n = QByteArray::number(card++);
        page += "<article class=\"product-card\" data-id=\"" + n + "\"><div class=\"card-media\"><a href=\"/p/" + n
            + "\"><img loading=\"lazy\" src=\"/img/card-" + n + "-200x200.jpg\" alt=\"Produit " + n
            + "\"></a></div><div class=\"card-body\"><h3 class=\"card-title\"><a href=\"/p/" + n
            + "\">Produit associé numéro " + n
            + " en chêne massif</a></h3><div class=\"card-rating\" "
              "aria-label=\"4,5 sur 5\"><span class=\"star\"></span><span class=\"star\"></span><span "
              "class=\"star\"></span></div><div class=\"card-price\"><span class=\"amount\">"
            + QByteArray::number(100 + card % 900)
            + ",99 €</span></div><button class=\"add-to-cart\" "
              "type=\"button\">Ajouter au panier</button></div></article>\n";
    }
    page += "</section></main><footer><p>© Boutique</p></footer><script>window.dataLayer=[];"
            "function track(){return 1;}</script></body></html>";
    return page;
}

// Sorts a copy and rounds fraction × (size − 1) to the nearest index. For example, 0.95 over 20
// values gives 18.55, which truncates to index 18. The function expects at least one value.
inline double percentile(QList<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const qsizetype index
        = std::clamp<qsizetype>(qsizetype(fraction * double(values.size() - 1) + 0.5), 0, values.size() - 1);
    return values.at(index);
}

} // namespace quiverly::bench
