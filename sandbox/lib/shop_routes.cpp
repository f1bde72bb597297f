/*
 * Serves the demo product pages and pictures under /shop/ from a QHttpServer. Most pages are fixed
 * HTML held in string constants, the Cyrillic page is encoded byte by byte into windows-1251, and
 * the PNG is held as raw bytes. JPEG or PNG pictures are drawn on request, with colours taken from
 * a hash of each file name. Most routes answer at once through page(); /shop/slow, /shop/endless
 * and /shop/huge instead move the responder into a shared holder and finish it later from timers
 * parented to the caller's context object. Before each delayed write, a QPointer confirms the
 * client socket is still connected.
 */
#include "shop_routes.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace quiverly::sandbox
{

namespace
{

// The longest delay /shop/slow accepts, so a test cannot park a connection forever.
constexpr int kMaxSlowDelayMs = 60'000;
// Streamed answers are written in pieces of this size every few milliseconds.
constexpr qsizetype kStreamChunkBytes = 256 * 1024;
// At 256 KiB every 2 ms the stream tops out near 128 MiB per second, and it runs slower whenever
// the socket's buffer is still full.
constexpr int kStreamIntervalMs = 2;
// An endless answer still ends here, in case a client keeps reading.
constexpr qint64 kStreamHardLimitBytes = 64LL * 1024 * 1024;
// What /shop/huge announces: more than the 15 MB page cap.
constexpr qint64 kHugePageBytes = 16LL * 1024 * 1024;
// Side of the demo pages' product pictures, in pixels.
constexpr int kShopPictureSize = 480;

// The Product sits inside an "@graph" array next to a WebPage node. It has two offers at different
// prices, an image list that mixes a plain URL with an ImageObject, and additionalProperty pairs.
// It is served with no charset, so its UTF-8 accented text has to be recognised from the bytes.
const char* kGraphPage = R"(<!DOCTYPE html>
<html lang="fr"><head><title>Fauteuil Écume — Boutique démo</title>
<script type="application/ld+json">
{"@context": "https://schema.org", "@graph": [
  {"@type": "WebPage", "name": "Fauteuil Écume — Boutique démo", "url": "/shop/graph-product"},
  {"@type": "Product", "name": "Fauteuil Écume en velours côtelé", "sku": "ECU-042",
   "description": "Un fauteuil profond, garni de mousse à mémoire de forme, pieds en chêne massif.",
   "brand": {"@type": "Brand", "name": "Atelier Léon"}, "category": "Salon > Fauteuils",
   "image": ["/shop/images/ecume-800x800.jpg", {"@type": "ImageObject", "url": "/shop/images/ecume-side.jpg"}],
   "offers": [{"@type": "Offer", "price": "449.00", "priceCurrency": "EUR"},
              {"@type": "Offer", "price": "399.00", "priceCurrency": "EUR"}],
   "additionalProperty": [{"@type": "PropertyValue", "name": "Largeur", "value": "82 cm"},
                          {"@type": "PropertyValue", "name": "Matière", "value": "Velours"}]}
]}
</script></head>
<body><header><a href="/">Boutique démo</a></header>
<main><p>Fiche produit.</p></main></body></html>
)";

// The product is described only through itemprop attributes, with nested Brand and Offer scopes.
// The price appears both as content="89.90" and as displayed text, and the brand name contains an
// HTML entity.
const char* kMicrodataPage = R"(<!DOCTYPE html>
<html><head><title>Desk lamp</title><meta charset="utf-8"></head>
<body>
<div itemscope itemtype="https://schema.org/Product">
  <h2 itemprop="name">Brass Desk Lamp Orbit</h2>
  <img itemprop="image" src="/shop/images/orbit.jpg" alt="Orbit lamp">
  <p itemprop="description">A brass desk lamp with a weighted base and a dimmable LED bulb.</p>
  <span itemprop="sku">ORB-7</span>
  <div itemprop="brand" itemscope itemtype="https://schema.org/Brand"><span itemprop="name">Lumen &amp; Co</span></div>
  <div itemprop="offers" itemscope itemtype="https://schema.org/Offer">
    <span itemprop="price" content="89.90">€89.90</span>
    <meta itemprop="priceCurrency" content="EUR">
  </div>
</div>
</body></html>
)";

// There is no structured data, so every field has to come from class names, the gallery's
// data-large attribute, the breadcrumb and the attributes table. The price uses a comma decimal, a
// dot thousands separator and a non-breaking space before the currency sign.
const char* kWooPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Oak stool</title></head>
<body class="product-template-default single-product woocommerce">
<nav class="woocommerce-breadcrumb breadcrumb"><ul><li><a href="/">Home</a></li><li><a href="/shop/stools">Stools</a></li></ul></nav>
<div class="product">
  <div class="woocommerce-product-gallery product-gallery">
    <img src="/shop/images/stool-300x300.jpg" data-large="/shop/images/stool-1024x1024.jpg" alt="">
    <img src="/shop/images/stool-detail.jpg" alt="">
  </div>
  <h1 class="product_title entry-title">Solid Oak Stool</h1>
  <p class="price"><span class="woocommerce-Price-amount amount">1.299,00&nbsp;€</span></p>
  <div class="woocommerce-product-details__short-description"><p>A three-legged stool turned from solid European oak and finished with natural oil.</p></div>
  <div class="product_meta"><span class="sku_wrapper">SKU: <span class="product-sku">OAK-ST-3</span></span>
    <span class="posted_in">Category: <a href="/shop/stools">Stools</a></span></div>
  <div class="product-brand"><a href="/brand/nordwood">Nordwood</a></div>
  <table class="woocommerce-product-attributes shop_attributes">
    <tr class="woocommerce-product-attributes-item"><th>Height</th><td>45 cm</td></tr>
    <tr class="woocommerce-product-attributes-item"><th>Wood</th><td>Oak</td></tr>
  </table>
</div>
</body></html>
)";

// These are raw single-byte escapes, not UTF-8. The literal is split right after an escape
// whenever the next character is a hex digit ('e', 'a'). Without the split, a C++ \x escape keeps
// consuming hex digits, so \xe9e would be read as a single out-of-range escape.
const char* kLatin1Page = "<!DOCTYPE html>\n<html><head><title>Caf\xe9</title></head><body>\n"
                          "<h1 class=\"product-title\">Cafeti\xe8re \xe0 piston Cr\xe8me br\xfbl\xe9"
                          "e</h1>\n"
                          "<div class=\"product-description\">Une cafeti\xe8re en verre \xe9pais, filtre inox, "
                          "id\xe9"
                          "ale pour quatre tasses.</div>\n"
                          "<span class=\"price\">24,90 \x80</span>\n</body></html>\n";

// A product sold in sizes and colours: a WooCommerce-like variations form, and a newsletter form
// whose country list is not an option of the product.
const char* kVariantPage = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Trail Tee — Demo shop</title></head>
<body><h1 class="product_title">Trail Tee</h1>
<p class="price"><span class="amount">19.00 EUR</span></p>
<span class="sku">TT-100</span>
<form class="variations_form cart" method="post" action="/shop/variant-product">
<table class="variations"><tbody>
<tr><th class="label"><label for="pa_size">Size</label></th><td class="value">
<select id="pa_size" name="attribute_pa_size"><option value="">Choose an option</option>
<option value="s">S</option><option value="m">M</option><option value="l">L</option></select></td></tr>
<tr><th class="label"><label for="pa_colour">Colour</label></th><td class="value">
<select id="pa_colour" name="attribute_pa_colour"><option value="">Choose an option</option>
<option value="red">Red</option><option value="blue">Blue</option></select></td></tr>
</tbody></table>
<button type="submit" class="single_add_to_cart_button">Add to cart</button></form>
<form class="newsletter" action="/shop/newsletter"><label for="country">Country</label>
<select id="country" name="country"><option value="fr">France</option><option value="de">Germany</option></select>
<button>Subscribe</button></form>
</body></html>
)";

// Nothing on this page names the product until its script ran (not even inside the script text,
// where the price heuristics would find it).
const char* kJsPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Loading</title></head>
<body><div id="app"></div>
<script>
  setTimeout(function () {
    var parts = ['Rendered', 'Walnut', 'Shelf'];
    var amount = (129).toFixed(2);
    document.getElementById('app').innerHTML =
      '<h1 class="product-title">' + parts.join(' ') + '</h1><span class="price">EUR&nbsp;' + amount + '</span>';
  }, 50);
</script>
</body></html>
)";

// windows-1251 by hand: Qt's own converters do not include it on every platform.
QByteArray encodeWindows1251(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // ASCII passes through as one byte per character.
        if (u < 0x80) {
            bytes.append(char(u));
        } else if (u >= 0x0410 && u <= 0x044F) {
            bytes.append(char(0xC0 + (u - 0x0410)));
        } else if (u == 0x0401 || u == 0x0451) {
            bytes.append(char(u == 0x0401 ? 0xA8 : 0xB8));
        } else if (u == 0x00AB || u == 0x00BB) {
            bytes.append(char(u));
        } else {
            bytes.append('?');
        }
    }
    return bytes;
}

// The text is UTF-16 in the QStringLiteral and becomes windows-1251 bytes only through the encoder
// above. Any character outside the mapped ranges would appear on the page as '?'.
QByteArray cyrillicPage()
{
    return encodeWindows1251(QStringLiteral(
        "<!DOCTYPE html><html><head><title>Чайник</title></head><body>"
        "<h1 class=\"product-title\">Чайник чугунный «Тула»</h1>"
        "<div class=\"product-description\">Чугунный чайник на 1,2 литра с эмалированной внутренней поверхностью.</div>"
        "<span class=\"price\">2 490,00 руб.</span></body></html>"));
}

// Puts the MIME type first, as QHttpServerResponse's constructor expects, and leaves the status at
// its default of 200.
QHttpServerResponse page(const QByteArray& body, const QByteArray& contentType)
{
    return QHttpServerResponse(contentType, body);
}

// A long answer written piece by piece while the client stays connected.
void stream(QHttpServerResponder&& responder, QObject* context, qint64 announcedLength)
{
    // Taken before the responder is moved, so each tick can tell whether the client disconnected.
    // The QPointer becomes null if the socket is deleted.
    QPointer<QTcpSocket> socket = responder.socket();
    // The responder can only be moved, but Qt copies the timer's lambda, so the responder lives in
    // a shared_ptr shared by every copy. It is released when the timer and its lambda are deleted.
    auto holder = std::make_shared<QHttpServerResponder>(std::move(responder));
    holder->writeStatusLine(QHttpServerResponder::StatusCode::Ok);
    holder->writeHeader("Content-Type", "text/html; charset=utf-8");
    if (announcedLength > 0) {
        holder->writeHeader("Content-Length", QByteArray::number(announcedLength));
    }
    holder->writeHeader("Connection", "close");
    // Ends the header block with an empty line, written through writeBody after the headers above.
    holder->writeBody("\r\n", 2);
    holder->writeBody("<!DOCTYPE html><html><body>");

    // Parented to context, so destroying context ends every running stream. The timer also deletes
    // itself once its stream ends.
    auto* timer = new QTimer(context);
    // Counts the bytes written so far, shared across lambda copies. The opening HTML written above
    // is not counted.
    auto written = std::make_shared<qint64>(0);
    // A single chunk of 'x' bytes, built once and reused for every write.
    const QByteArray chunk(kStreamChunkBytes, 'x');
    // The timer is the connection's context object, so the lambda stops being called once
    // deleteLater destroys the timer.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, socket, holder, written, chunk, announcedLength] {
        // With an announced length the stream stops there: 16 MiB / 256 KiB = 64 chunks for
        // /shop/huge. Without one it stops at 64 MiB / 256 KiB = 256 chunks.
        const qint64 limit = announcedLength > 0 ? announcedLength : kStreamHardLimitBytes;
        // Stops when the socket is gone, no longer connected, or the limit has been reached.
        if (!socket || socket->state() != QAbstractSocket::ConnectedState || *written >= limit) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        // Keep the socket's own buffer small: only write once the previous piece went out.
        if (socket->bytesToWrite() > 4 * kStreamChunkBytes) {
            return;
        }
        holder->writeBody(chunk);
        *written += chunk.size();
    });
    timer->start(kStreamIntervalMs);
}

} // namespace

// Returns the same fixed bytes on every call, so tests can compare them with what they received.
// /shop/tiny.png serves only the first 80 of them.
QByteArray shopPngImage()
{
    // A 12×12 PNG of noise, so that it does not compress below the size of a real image.
    static const char kPng[]
        = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x0c\x00\x00\x00\x0c\x08"
          "\x02\x00\x00\x00\xd9\x17\xcb\xb0\x00\x00\x01\xc7\x49\x44\x41\x54\x78\xda\x01\xbc\x01\x43\xfe\x00\xa5"
          "\x4d\xca\x18\x25\x30\xbb\x1d\x6d\x13\x2c\xde\xd6\x23\x7b\x2e\xd9\x1e\x3f\x72\x1f\xcb\x19\x71\x17\x44"
          "\x94\xd6\x49\x3c\x9d\x5c\x34\x60\xbe\x31\x00\x20\x1e\x69\xfe\xda\xa0\xee\xe8\xb9\x99\x7f\x5c\x7c\x29"
          "\x99\xfd\xaf\xe5\x93\x25\x3c\xd6\x54\xaf\x4d\xfa\xd7\x14\x27\xa0\xae\xb3\xfe\xe9\x23\x2f\x00\x8a\xf2"
          "\x21\x1f\x9e\xe4\x91\xc5\xb1\x0b\xec\xb5\x56\x3b\xfc\x1e\x6f\x93\x42\x7e\xcb\xc8\xfe\x29\x55\xe5\xcd"
          "\x8e\x46\xdc\x8e\xd4\xb7\xc2\x76\x4d\x00\x2a\x5a\x4d\x76\x77\x06\xf8\x5d\x86\x90\x02\x4a\xd6\xbd\xa3"
          "\x40\x1b\xe9\xc8\xcb\xcc\xc9\x35\xf6\xcd\x1f\x61\x22\x6a\xe1\x53\x38\xae\x1a\x34\x00\x00\x4d\x33\xba"
          "\x0d\x24\x6a\xc0\x4c\x81\xb1\xba\xf2\x3e\x3b\xf9\xee\xf5\xf7\x9f\x2b\x49\x34\xaf\x87\xf5\x52\x0b\x69"
          "\xb9\x4b\x0d\x98\x2e\x85\xbb\x55\x00\xb6\x72\xa8\x72\x63\x7a\xcd\x74\x66\xfc\xb6\x0e\x0e\x8f\xf1\x84"
          "\x63\xb0\xe4\xb2\xba\x29\x70\x34\x74\xf0\x64\xac\x68\xf7\x00\xf5\xb0\x2b\x3d\xc6\x00\x66\xf4\x5b\xde"
          "\xaa\x2c\xca\xed\xcd\x2b\x51\x57\x41\x0e\x4d\xee\x4a\xf2\xb3\x4f\x43\x0a\x07\x34\x47\xde\x63\x6c\x0e"
          "\x80\x6c\x95\x7b\xa6\x84\xd6\x00\x43\x1f\xb5\xea\xd7\x42\x4d\x09\xe1\x5d\x02\x4c\x58\x48\xf2\x3d\x1f"
          "\xa6\xf7\x36\x1d\x7f\x61\x8d\x15\x32\xe7\x0e\x20\xe2\xa6\x66\x8d\xe7\xf4\x7e\x00\x84\x67\xe5\x46\xd5"
          "\x3e\xc8\xe2\xa1\x25\x7b\xdb\x25\x6c\x9b\x3e\x4f\xbb\x49\x81\x46\xef\x70\x30\xcb\xf9\x53\x72\x52\xdc"
          "\xce\xad\xd7\x64\xb6\xa3\x00\x2f\xbb\x09\xad\xea\xe1\x09\xc4\xa9\x97\x20\x39\x75\x35\x2b\x87\x8b\x14"
          "\x5c\x8a\x42\xd8\x84\xcf\x4c\xfd\xa7\x2d\x8e\x1d\x5d\xd9\x25\x89\x08\x2d\x00\x85\x2a\x71\x22\x87\x3e"
          "\xe8\x05\xad\xd5\x89\x42\x16\x7a\x38\x52\x86\x19\x5c\x67\x9f\x9c\x69\x94\xe4\x5b\x8a\xb1\x09\x80\x12"
          "\x07\x09\x61\xf3\x7d\x00\xe4\x36\xdd\xfd\xc9\x9d\x6e\x75\xaf\x65\x47\xcf\xb1\x1b\x42\x07\x24\x82\xdc"
          "\x53\x1c\x2b\xc3\x90\x7c\x96\x17\xeb\x5e\x50\x89\xe4\x01\x86\xba\xa8\xaa\x72\xd2\xaf\xe1\x48\xbf\x92"
          "\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    // sizeof includes the literal's terminating null, which is not part of the image. Passing the
    // length explicitly also keeps the embedded zero bytes, where a C-string constructor would
    // stop.
    return QByteArray(kPng, sizeof(kPng) - 1);
}

// A product photo for every picture the demo pages name: a real JPEG (or PNG) whose colours
// follow the name, so that each picture differs. Empty for other kinds of names.
static QByteArray shopPicture(const QString& name)
{
    // Extensions are matched case-insensitively, so "A.JPG" is drawn as a JPEG.
    const bool jpeg = name.endsWith(u".jpg", Qt::CaseInsensitive) || name.endsWith(u".jpeg", Qt::CaseInsensitive);
    const bool png = name.endsWith(u".png", Qt::CaseInsensitive);
    // Other extensions, and any name containing a slash, give an empty array, which the route
    // turns into a 404.
    if ((!jpeg && !png) || name.contains(QLatin1Char('/'))) {
        return {};
    }
    // The hash only spreads names across colours: its first two bytes choose the two hues.
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    // A byte from 0 to 255 is stretched to a hue from 0 to 359; for example 128 × 359 / 255 = 180
    // in integer arithmetic. The start colour is light (value 235) and the end colour is darker
    // and more saturated.
    const QColor from = QColor::fromHsv(static_cast<unsigned char>(hash.at(0)) * 359 / 255, 90, 235);
    const QColor to = QColor::fromHsv(static_cast<unsigned char>(hash.at(1)) * 359 / 255, 160, 120);
    // Every picture is 480×480 whatever size its name mentions, so ecume-800x800.jpg is also
    // 480×480.
    QImage image(kShopPictureSize, kShopPictureSize, QImage::Format_RGB32);
    {
        // The painter is scoped so that it finishes painting before the image is saved.
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, kShopPictureSize, kShopPictureSize);
        gradient.setColorAt(0, from);
        gradient.setColorAt(1, to);
        painter.fillRect(image.rect(), gradient);
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        // Draws a white disc of radius 120, a quarter of the side, at the centre over the diagonal
        // gradient.
        painter.drawEllipse(image.rect().center(), kShopPictureSize / 4, kShopPictureSize / 4);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format follows the extension. If the save fails the array stays empty, and the route
    // answers 404.
    image.save(&buffer, jpeg ? "JPEG" : "PNG");
    return bytes;
}

// Immediate routes return a QHttpServerResponse. The three delayed ones keep their responder alive
// through a shared holder and timers owned by context, so their answers last only as long as
// context does.
void registerShopRoutes(QHttpServer& http, QObject* context)
{
    using Method = QHttpServerRequest::Method;
    http.route(
        QStringLiteral("/shop/graph-product"), Method::Get, [] { return page(QByteArray(kGraphPage), "text/html"); });
    http.route(QStringLiteral("/shop/microdata-product"), Method::Get,
        [] { return page(QByteArray(kMicrodataPage), "text/html; charset=utf-8"); });
    http.route(QStringLiteral("/shop/variant-product"), Method::Get,
        [] { return page(QByteArray(kVariantPage), "text/html; charset=utf-8"); });
    http.route(QStringLiteral("/shop/woo-product"), Method::Get,
        [] { return page(QByteArray(kWooPage), "text/html; charset=UTF-8"); });
    http.route(
        QStringLiteral("/shop/latin1-product"), Method::Get, [] { return page(QByteArray(kLatin1Page), "text/html"); });
    http.route(QStringLiteral("/shop/cyrillic-product"), Method::Get,
        [] { return page(cyrillicPage(), "text/html; charset=windows-1251"); });
    http.route(QStringLiteral("/shop/js-product"), Method::Get,
        [] { return page(QByteArray(kJsPage), "text/html; charset=utf-8"); });
    http.route(QStringLiteral("/shop/image.png"), Method::Get, [] { return page(shopPngImage(), "image/png"); });
    // shopPicture decides which names exist; it also refuses names that contain a slash.
    http.route(QStringLiteral("/shop/images/<arg>"), Method::Get, [](const QString& name) {
        const QByteArray picture = shopPicture(name);
        if (picture.isEmpty()) {
            return QHttpServerResponse(QHttpServerResponder::StatusCode::NotFound);
        }
        // Any name that gets this far ends in .jpg, .jpeg or .png, so everything that is not .png
        // is a JPEG.
        const bool jpeg = !name.endsWith(u".png", Qt::CaseInsensitive);
        return page(picture, jpeg ? "image/jpeg" : "image/png");
    });
    // The first 80 bytes of the PNG: an image/png reply that is not a whole image.
    http.route(
        QStringLiteral("/shop/tiny.png"), Method::Get, [] { return page(shopPngImage().left(80), "image/png"); });

    http.route(QStringLiteral("/shop/slow"), Method::Get,
        [context](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            // A missing or non-numeric ms gives 0, which means an immediate answer. Negative
            // values clamp to 0, and for example ms=90000 clamps to 60000.
            const int delay
                = std::clamp(QUrlQuery(request.url()).queryItemValue(QStringLiteral("ms")).toInt(), 0, kMaxSlowDelayMs);
            QPointer<QTcpSocket> socket = responder.socket();
            auto holder = std::make_shared<QHttpServerResponder>(std::move(responder));
            // Destroying context cancels this single-shot timer, and the holder is released with
            // it.
            QTimer::singleShot(delay, context, [socket, holder] {
                // Writing after the client went away crashes the server.
                if (socket && socket->state() == QAbstractSocket::ConnectedState) {
                    holder->write(QByteArray(kGraphPage), "text/html");
                }
            });
        });
    // No length is announced, so the stream runs until the client leaves or 64 MiB have been sent.
    http.route(QStringLiteral("/shop/endless"), Method::Get,
        [context](
            const QHttpServerRequest&, QHttpServerResponder&& responder) { stream(std::move(responder), context, 0); });
    // The Content-Length header says 16 MiB, so a client can refuse the page from its headers
    // alone.
    http.route(QStringLiteral("/shop/huge"), Method::Get,
        [context](const QHttpServerRequest&, QHttpServerResponder&& responder) {
            stream(std::move(responder), context, kHugePageBytes);
        });
}

} // namespace quiverly::sandbox
