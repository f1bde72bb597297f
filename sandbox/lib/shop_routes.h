#pragma once

#include <QByteArray>

class QHttpServer;
class QObject;

namespace quiverly::sandbox
{

// Demo retailer product pages under /shop/, for the demo and the extraction tests:
//   /shop/graph-product      JSON-LD with "@graph", UTF-8 served without a charset
//   /shop/microdata-product  schema.org microdata
//   /shop/woo-product        only WooCommerce-like CSS classes and a specifications table
//   /shop/variant-product    a product in sizes and colours (a WooCommerce-like variations form)
//   /shop/latin1-product     ISO-8859-1 bytes served as "text/html" without a charset
//   /shop/cyrillic-product   windows-1251 bytes with the charset in the Content-Type
//   /shop/js-product         the product only exists after the page's script ran
//   /shop/image.png, /shop/tiny.png   an image, and an answer too small to be one
//   /shop/slow?ms=N          the JSON-LD page, answered after N milliseconds
//   /shop/endless            a page that never ends (streamed until the client goes away)
//   /shop/huge               a page announcing more bytes than any download accepts
// `context` owns the timers of the delayed and streamed answers.
void registerShopRoutes(QHttpServer& http, QObject* context);

// The fixed pages, for tests that compare what the extractor read with what was served.
QByteArray shopPngImage();

} // namespace quiverly::sandbox
