// Pages that stand in for a product (bot checks, refusals, consent walls, missing products) are
// named and fill nothing; product pages that merely mention the words are read as usual.

#include "extraction/block_page.h"
#include "extraction/url_product_extractor.h"
#include "l10n/app_localizations.h"
#include "raw_http_server.h"
#include "test_support.h"

#include <QJsonObject>
#include <QNetworkAccessManager>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// Wraps head and body into a complete UTF-8 document whose lang attribute defaults to "en". The
// non-English rows pass their own code so the detector sees the page language.
QByteArray html(const QByteArray& head, const QByteArray& body, const QByteArray& lang = "en")
{
    QByteArray page = "<!DOCTYPE html><html lang=\"" + lang + "\"><head><meta charset=\"utf-8\">" + head
        + "</head><body>" + body + "</body></html>";
    return page;
}

// Ordinary shop navigation links, placed before a product so a row with refusal words in its
// footer looks like a full shop page.
const char* const kShopNav = "<nav><a href=\"/\">Home</a> <a href=\"/lamps\">Lamps</a></nav>";

} // namespace

class TestBlockPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // Each row gives the HTTP status, the page bytes and the expected kind as the string
    // blockKindName returns. Empty bodies test the status on its own.
    void blockPagesFillNothing_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("kind");
        // Kinds are compared as these names rather than enum values, so the naming used by the
        // JSON output is checked too.
        const QString bot = u"bot-check"_s;
        const QString denied = u"access-denied"_s;
        const QString consent = u"consent"_s;
        const QString missing = u"not-found"_s;

        // ---- Bot checks
        QTest::newRow("challenge with its markers, served 403")
            << 403
            << html("<title>Just a moment...</title><meta name=\"robots\" content=\"noindex,nofollow\">",
                   "<div class=\"main-wrapper\"><h1 class=\"zone-name-title\">shop.example</h1>"
                   "<div id=\"challenge-stage\"></div><h2>Verify you are human by completing the action below."
                   "</h2><noscript>Enable JavaScript and cookies to continue</noscript></div>"
                   "<script>window._cf_chl_opt={cType:'managed'};</script>")
            << bot;
        // The challenge title alone is enough even with status 200, and the spinner adds nothing
        // product-like.
        QTest::newRow("challenge title alone, served 200")
            << 200 << html("<title>Just a moment...</title>", "<div id=\"spinner\"></div>") << bot;
        // Here there is no telling title, only the challenge form ids, and the 503 status does not
        // turn the page into a plain failure.
        QTest::newRow("challenge markers alone, served 503")
            << 503
            << html("<title>shop.example</title>",
                   "<form id=\"challenge-form\"><div id=\"challenge-running\">"
                   "</div></form>")
            << bot;
        // Only a sentence in the body marks this page. The title is just the host name.
        QTest::newRow("English verification line")
            << 200
            << html("<title>shop.example</title>",
                   "<main><h2>One more step</h2><p>Please verify you are a human to continue.</p></main>")
            << bot;
        QTest::newRow("Pardon Our Interruption")
            << 200
            << html("<title>Pardon Our Interruption</title>",
                   "<h1>Pardon Our Interruption</h1><p>As you were browsing something about your browser made us "
                   "think you were a bot.</p>")
            << bot;
        // The page is served 403 with an "Access ... denied" title, yet the press-and-hold human
        // check makes it a bot check rather than a refusal.
        QTest::newRow("press and hold, refused")
            << 403
            << html("<title>Access to this page has been denied</title>",
                   "<h1>Access to this page has been denied</h1><p>Press &amp; Hold to confirm you are a human (and "
                   "not a bot).</p><div id=\"px-captcha\"></div>")
            << bot;
        // The language rows use accented and non-ASCII letters, which the detector must match
        // after folding (see the folding test at the end).
        QTest::newRow("French") << 200
                                << html("<title>Vérification de sécurité</title>",
                                       "<p>Vérifiez que vous êtes un humain en cochant la case ci-dessous.</p>", "fr")
                                << bot;
        QTest::newRow("German") << 200
                                << html("<title>Einen Moment…</title>",
                                       "<p>Bitte bestätigen Sie, dass Sie ein Mensch sind.</p>", "de")
                                << bot;
        QTest::newRow("Spanish")
            << 200
            << html("<title>tienda.example</title>",
                   "<h1>¿Eres un robot?</h1><p>Verifica que eres un ser humano para continuar.</p>", "es")
            << bot;
        QTest::newRow("Polish") << 200
                                << html(
                                       "<title>Chwileczkę...</title>", "<p>Potwierdź, że jesteś człowiekiem.</p>", "pl")
                                << bot;
        // A captcha form that is the whole page counts as a bot check. Compare the review-form
        // captcha in the product rows, which does not.
        QTest::newRow("captcha standing in for the page")
            << 200
            << html("<title>shop.example</title>",
                   "<form method=\"post\"><div class=\"g-recaptcha\" data-sitekey=\"k\"></div>"
                   "<button>Continue</button></form>")
            << bot;
        // Status 429 with an empty body is classified from the status alone.
        QTest::newRow("too many requests") << 429 << QByteArray() << bot;

        // ---- Refusals
        QTest::newRow("Access Denied, served 403")
            << 403
            << html("<title>Access Denied</title>",
                   "<h1>Access Denied</h1>You don't have permission to access \"http://shop.example/p/1\" on this "
                   "server.<p>Reference #18.1d</p>")
            << denied;
        // The refusal is read from the page text even though the status is 200.
        QTest::newRow("blocked, served 200")
            << 200
            << html("<title>Attention Required! | Cloudflare</title>",
                   "<h1>Sorry, you have been blocked</h1><h2>You are unable to access shop.example</h2>")
            << denied;
        // A 403 with an empty body is a refusal, while a 403 carrying challenge markup above is a
        // bot check, so content decides before status.
        QTest::newRow("refused without a page") << 403 << QByteArray() << denied;
        // Status 451 with a page that says nothing is still a refusal.
        QTest::newRow("unavailable for legal reasons") << 451 << html("<title>451</title>", "") << denied;
        QTest::newRow("French refusal") << 200
                                        << html("<title>Accès refusé</title>",
                                               "<p>Vous n'avez pas l'autorisation d'accéder à cette page.</p>", "fr")
                                        << denied;
        QTest::newRow("German refusal") << 200
                                        << html("<title>shop.example</title>", "<h1>Zugriff verweigert</h1>", "de")
                                        << denied;
        // Only the title says "Acceso denegado", and the body holds just a reference number.
        QTest::newRow("Spanish refusal") << 200
                                         << html("<title>Acceso denegado | Tienda</title>",
                                                "<p>Error de referencia 18.2</p>", "es")
                                         << denied;
        QTest::newRow("Polish refusal") << 200 << html("<title>sklep.example</title>", "<h1>Odmowa dostępu</h1>", "pl")
                                        << denied;

        // ---- Consent walls
        QTest::newRow("English consent wall")
            << 200
            << html("<title>Before you continue to Shop</title>",
                   "<form action=\"/save\"><p>We use cookies and data to deliver our services.</p>"
                   "<button>Reject all</button><button>Accept all</button></form>")
            << consent;
        // The cookie line alone marks the wall here, under a title that is only the host name.
        QTest::newRow("English cookie wall line")
            << 200
            << html("<title>shop.example</title>",
                   "<div class=\"wall\"><p>Please accept cookies to continue.</p><button>Accept</button></div>")
            << consent;
        QTest::newRow("French consent wall")
            << 200 << html("<title>Avant d'accéder à Boutique</title>", "<button>Tout accepter</button>", "fr")
            << consent;
        QTest::newRow("German consent wall")
            << 200
            << html("<title>Shop</title>", "<h1>Bevor Sie fortfahren</h1><button>Alle akzeptieren</button>", "de")
            << consent;
        QTest::newRow("Spanish consent wall")
            << 200 << html("<title>Antes de ir a Tienda</title>", "<button>Aceptar todo</button>", "es") << consent;
        QTest::newRow("Polish consent wall")
            << 200
            << html(
                   "<title>Sklep</title>", "<h1>Zanim przejdziesz dalej</h1><button>Zaakceptuj wszystko</button>", "pl")
            << consent;

        // ---- Missing products
        QTest::newRow("404, even with a product on it")
            << 404
            << html("<title>Oslo lamp</title><script type=\"application/ld+json\">{\"@type\":\"Product\","
                    "\"name\":\"Oslo lamp\",\"offers\":{\"price\":\"49.90\"}}</script>",
                   "<h1>Oslo lamp</h1>")
            << missing;
        // Status 410 with an empty body counts as a missing product, like the 404 row.
        QTest::newRow("410 without a page") << 410 << QByteArray() << missing;
        // A not-found notice wins over another product's price shown in a related-products block,
        // so no name or price is taken from it.
        QTest::newRow("page not found beside another product's price")
            << 200
            << html("<title>Page not found | Shop</title>",
                   "<h1>Oops!</h1><p>The page you are looking for does not exist.</p>"
                   "<div class=\"related\"><a href=\"/p/2\">Desk lamp</a><span class=\"price\">19,90 €</span></div>")
            << missing;
        // A title starting with 404 beside the shop name is enough, even under status 200.
        QTest::newRow("title 404 with the shop's name")
            << 200 << html("<title>404 - Shop</title>", "<p>Go back to the home page.</p>") << missing;
        // The whole page announces that the product is gone. Compare the product row where the
        // phrase is followed by "in white".
        QTest::newRow("product no longer available")
            << 200 << html("<title>Shop</title>", "<h1>This product is no longer available</h1><a href=\"/\">Home</a>")
            << missing;
        QTest::newRow("French missing page")
            << 200 << html("<title>Page introuvable – Boutique</title>", "<p>Retour à l'accueil</p>", "fr") << missing;
        QTest::newRow("German missing page")
            << 200 << html("<title>Shop</title>", "<h1>Seite nicht gefunden</h1>", "de") << missing;
        QTest::newRow("Spanish product gone")
            << 200
            << html("<title>Tienda</title>", "<main><p>Lo sentimos, este producto ya no está disponible.</p></main>",
                   "es")
            << missing;
        QTest::newRow("Polish missing page")
            << 200 << html("<title>Nie znaleziono strony</title>", "<p>Wróć do strony głównej.</p>", "pl") << missing;
    }

    // Each block page must come back as an outcome, not an empty optional, with only the block
    // filled in. The reason must equal the localized text for its kind, and the URL must be
    // carried over unchanged.
    void blockPagesFillNothing()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, page);
        QFETCH(QString, kind);
        const auto product = UrlProductExtractor::extractFromBody(
            page, "text/html; charset=utf-8", u"https://shop.example/p/1"_s, status);
        QVERIFY(product);
        QVERIFY2(product->blocked, qPrintable(product->toString()));
        QCOMPARE(blockKindName(product->blocked->kind), kind);
        QCOMPARE(product->blocked->reason, blockedPageReason(product->blocked->kind));
        QVERIFY(!product->hasData());
        QVERIFY(!product->name);
        QVERIFY(!product->price);
        QCOMPARE(product->url, u"https://shop.example/p/1"_s);
    }

    // Every page contains words the block rows rely on but also a real product. The expected name
    // and price show which source was read: "49.90" from structured data, and "49,90" from a
    // visible price span.
    void productPagesThatMentionTheWordsAreRead_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        const QByteArray jsonLd = "<script type=\"application/ld+json\">{\"@type\":\"Product\",\"name\":\"Oslo lamp\","
                                  "\"offers\":{\"price\":\"49.90\",\"priceCurrency\":\"EUR\"}}</script>";
        // A captcha inside a review form and robot and cookie wording in the footer do not block a
        // page that has JSON-LD product data.
        QTest::newRow("captcha in the review form and the footer") << html("<title>Oslo lamp | Shop</title>" + jsonLd,
            "<h1>Oslo lamp</h1><form class=\"review\"><textarea></textarea><div class=\"g-recaptcha\"></div>"
            "</form><footer>This site is protected by reCAPTCHA. Are you a robot? We use cookies."
            "</footer>") << u"Oslo lamp"_s << u"49.90"_s;
        // A consent dialog over the page is ignored because the product is still present behind
        // it.
        QTest::newRow("consent box over the page") << html("<title>Oslo lamp | Shop</title>" + jsonLd,
            "<div role=\"dialog\"><h1>Before you continue</h1><p>Please accept cookies to continue.</p>"
            "<button>Accept all</button></div><h1>Oslo lamp</h1>")
                                                   << u"Oslo lamp"_s << u"49.90"_s;
        // With no structured data, the name comes from the product-title heading and the price
        // from the price span, with the comma kept and the currency sign dropped.
        QTest::newRow("cookie settings with a marked price") << html("<title>Oslo lamp</title>",
            "<div class=\"cookie-banner\"><p>Before you continue, choose your cookie settings.</p></div>"
            "<h1 class=\"product-title\">Oslo lamp</h1><span class=\"price\">49,90 €</span>")
                                                             << u"Oslo lamp"_s << u"49,90"_s;
        // Refusal and not-found questions in the footer, after a navigation bar and a priced
        // product, leave the page readable.
        QTest::newRow("refusal words in the footer") << html("<title>Oslo lamp</title>",
            QByteArray(kShopNav)
                + "<h1 class=\"product-title\">Oslo lamp</h1><span class=\"price\">49,90 €</span><footer>"
                  "Access denied? Page not found? Contact us.</footer>")
                                                     << u"Oslo lamp"_s << u"49,90"_s;
        // "No longer available" followed by a qualifier names one variant, not the whole product,
        // so the page is read.
        QTest::newRow("a size no longer available") << html("<title>Oslo lamp</title>" + jsonLd,
            "<h1>Oslo lamp</h1><p>This product is no longer available in white.</p>")
                                                    << u"Oslo lamp"_s << u"49.90"_s;
        // The title holds "Robot check" and "Security check", yet the product data makes it a
        // product page.
        QTest::newRow("a product named with block words")
            << html("<title>Robot check valve – Security check kit</title>"
                    "<script type=\"application/ld+json\">{\"@type\":\"Product\",\"name\":\"Robot check valve\","
                    "\"offers\":{\"price\":\"12.00\"}}</script>",
                   "<h1>Robot check valve</h1>")
            << u"Robot check valve"_s << u"12.00"_s;
        // The microdata price is taken from its content attribute, giving "49.90" rather than the
        // visible "49,90 €". The noindex robots meta, which also appeared on the challenge page,
        // is not a block marker by itself.
        QTest::newRow("microdata product with a robots meta") << html(
            "<title>Lampe Oslo</title><meta name=\"robots\" content=\"noindex\">",
            "<div itemscope itemtype=\"https://schema.org/Product\"><h1 itemprop=\"name\">Lampe Oslo</h1>"
            "<span itemprop=\"price\" content=\"49.90\">49,90 €</span></div>"
            "<p>Cookie-Einstellungen</p><p>Sind Sie ein Roboter? Nein.</p>",
            "de") << u"Lampe Oslo"_s << u"49.90"_s;
        // jsonLd is const, so it is copied before replace edits the copy in place to rename the
        // product.
        QTest::newRow("Polish page with a captcha note")
            << html("<title>Lampa Oslo</title>" + QByteArray(jsonLd).replace("Oslo lamp", "Lampa Oslo"),
                   "<h1>Lampa Oslo</h1><p>Strona chroniona przez reCAPTCHA. Czy jesteś robotem?</p>", "pl")
            << u"Lampa Oslo"_s << u"49.90"_s;
    }

    // Uses the form of extractFromBody without a status argument, unlike the block-page test.
    void productPagesThatMentionTheWordsAreRead()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, name);
        QFETCH(QString, price);
        const auto product
            = UrlProductExtractor::extractFromBody(page, "text/html; charset=utf-8", u"https://shop.example/p/1"_s);
        QVERIFY(product);
        // In Qt 6 the message is evaluated only when the check fails, and then blocked is set, so
        // reading its kind is sound there.
        QVERIFY2(!product->blocked, qPrintable(blockKindName(product->blocked->kind)));
        QCOMPARE(product->name, name);
        QCOMPARE(product->price, price);
    }

    // Other failing statuses with nothing to tell are no block page: nothing is read, as before.
    void otherErrorsReadNothing_data()
    {
        // These statuses carry an ordinary product page, which is no block page, so the whole
        // result is expected to be empty.
        QTest::addColumn<int>("status");
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
        QTest::newRow("302") << 302;
    }

    void otherErrorsReadNothing()
    {
        QFETCH(int, status);
        const QByteArray page = html("<title>Oslo lamp</title><script type=\"application/ld+json\">{\"@type\":"
                                     "\"Product\",\"name\":\"Oslo lamp\"}</script>",
            "<h1>Oslo lamp</h1>");
        // Unlike the 404 row, which names a missing product, these statuses give an empty optional
        // rather than an outcome.
        QVERIFY(!UrlProductExtractor::extractFromBody(page, "text/html", u"https://shop.example/p/1"_s, status));
    }

    // The status the download came with reaches the reader.
    void downloadedBlockPages()
    {
        // Serves three paths over real HTTP: "/gone" answers 404 with a product heading,
        // "/challenge" answers 403 with the challenge title, and any other path answers 200 with a
        // product.
        test::RawHttpServer shop([](const test::RawRequest& request) {
            if (request.path == "/gone") {
                return test::RawHttpServer::Answer{404, "Content-Type: text/html\r\n", "<h1>Oslo lamp</h1>"};
            }
            if (request.path == "/challenge") {
                return test::RawHttpServer::Answer{
                    403, "Content-Type: text/html\r\n", html("<title>Just a moment...</title>", "")};
            }
            return test::RawHttpServer::Answer{200, "Content-Type: text/html\r\n",
                html("<title>Oslo lamp</title><script type=\"application/ld+json\">{\"@type\":\"Product\","
                     "\"name\":\"Oslo lamp\"}</script>",
                    "")};
        });
        QVERIFY(shop.isListening());
        QNetworkAccessManager network;
        UrlProductExtractor extractor(&network);
        // The 404 from the response reaches the detector, so a page that would otherwise name a
        // product is classified as not found.
        const auto gone = test::runTask(extractor.extractFromUrl(shop.origin() + u"/gone"_s));
        QVERIFY(gone && gone->blocked);
        QCOMPARE(gone->blocked->kind, BlockKind::notFound);
        const auto challenge = test::runTask(extractor.extractFromUrl(shop.origin() + u"/challenge"_s));
        QVERIFY(challenge && challenge->blocked);
        QCOMPARE(challenge->blocked->kind, BlockKind::botCheck);
        const auto product = test::runTask(extractor.extractFromUrl(shop.origin() + u"/p"_s));
        QVERIFY(product && !product->blocked);
        QCOMPARE(product->name, u"Oslo lamp"_s);
    }

    // The outcome says its kind with the user's text; the tools print it so.
    void outcomeNamesTheKind()
    {
        // blockedProduct builds an outcome for a kind and URL with no data, and its reason is the
        // English localized text.
        const ExtractedProduct product
            = UrlProductExtractor::blockedProduct(BlockKind::botCheck, u"https://shop.example/p/1"_s);
        QCOMPARE(product.blocked->reason, AppLocalizations(u"en"_s).extractionBlockedBotCheck());
        QVERIFY(product.blocked->reason.contains(u"prove you are human"));
        // The JSON form of a block carries exactly two keys, the kind name and the reason. The
        // product JSON and toString show only the kind name.
        QCOMPARE(blockedPageToJson(*product.blocked),
            (QJsonObject{{u"blocked"_s, u"bot-check"_s}, {u"reason"_s, product.blocked->reason}}));
        QCOMPARE(extractedProductToJson(product).value(u"blocked"_s).toString(), u"bot-check"_s);
        QCOMPARE(product.toString(), u"ExtractedProduct(blocked: bot-check)"_s);
        // For every kind, the name must round-trip through blockKindFromName, and the reason must
        // be non-empty. Every kind other than notFound must also have a reason different from
        // notFound's.
        for (const BlockKind kind :
            {BlockKind::botCheck, BlockKind::accessDenied, BlockKind::consent, BlockKind::notFound}) {
            QVERIFY(blockKindFromName(blockKindName(kind)) == kind);
            QVERIFY(!blockedPageReason(kind).isEmpty());
            QVERIFY(blockedPageReason(kind) != blockedPageReason(BlockKind::notFound) || kind == BlockKind::notFound);
        }
        // A name that is no kind gives an empty optional.
        QVERIFY(!blockKindFromName(u"blocked"));
    }

    // A block page stands against another reading of the same page that prices nothing (the
    // challenge's heading read once rendered); a reading with a price was past the block.
    void blockStandsAgainstReadingsWithoutAPrice()
    {
        const ExtractedProduct blocked
            = UrlProductExtractor::blockedProduct(BlockKind::botCheck, u"https://shop.example/p/1"_s);
        ExtractedProduct heading;
        heading.name = u"shop.example"_s;
        // A reading with a name but no price cannot outweigh the block. The merge keeps the block
        // and drops the name, and argument order makes no difference.
        const auto kept = UrlProductExtractor::_mergeProducts(heading, blocked);
        QVERIFY(kept && kept->blocked);
        QVERIFY(!kept->name);
        QVERIFY(UrlProductExtractor::_mergeProducts(blocked, heading)->blocked);

        ExtractedProduct rendered = heading;
        rendered.name = u"Oslo lamp"_s;
        rendered.price = u"49.90"_s;
        // Once a reading has a price, both argument orders drop the block and keep that reading's
        // name and price.
        for (const auto& merged : {UrlProductExtractor::_mergeProducts(rendered, blocked),
                 UrlProductExtractor::_mergeProducts(blocked, rendered)}) {
            QVERIFY(merged && !merged->blocked);
            QCOMPARE(merged->name, u"Oslo lamp"_s);
            QCOMPARE(merged->price, u"49.90"_s);
        }
    }

    void foldingIgnoresCaseAccentsAndPunctuation()
    {
        // fold lowercases, strips accents, removes punctuation such as the ellipsis and "!",
        // collapses runs of spaces and trims the ends. "Vérifiez" becomes "verifiez".
        QCOMPARE(BlockPageDetector::fold(u"  Vérifiez   QUE vous êtes… un HUMAIN ! "),
            u"verifiez que vous etes un humain"_s);
        // ź, ż and ś lose their marks, but ł stays because it has no Unicode decomposition into a
        // base letter and an accent.
        QCOMPARE(BlockPageDetector::fold(u"Potwierdź, że jesteś człowiekiem"), u"potwierdz ze jestes człowiekiem"_s);
        // A typographic apostrophe becomes a space, so "don’t" folds to "don t".
        QCOMPARE(BlockPageDetector::fold(u"You don’t have permission"), u"you don t have permission"_s);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestBlockPages)
#include "tst_block_pages.moc"
