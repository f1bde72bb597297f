/*
 * Serves fixed HTML pages whose content exists only through script, each built around one
 * behaviour of a client that runs it: delayed rendering, script errors, a load that does not
 * finish, navigation away, and a document that keeps changing. Every route is a GET that returns
 * one constant page. Nothing varies between requests beyond what a page's own script reads from
 * the query string.
 */
#include "scripted_shop_routes.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>

namespace quiverly::sandbox
{

namespace
{

// The page is empty as served; everything a reader can find comes from the script (prices are
// computed, so that no price text stands in the page source for the plain reader to find).
const char* kDelayedPage = R"(<!DOCTYPE html>
<html lang="fr"><head><meta charset="utf-8"><title>Chargement</title></head>
<body><header><img class="site-logo" src="/shop/images/brand/logo-maison.png" alt=""></header>
<main id="app"><p class="spinner">Chargement...</p></main>
<script>
(function () {
  var query = new URLSearchParams(location.search);
  var delay = parseInt(query.get('ms') || '300', 10);
  var variant = query.get('variant') || 'full';
  setTimeout(function () {
    var whole = [1, 299].join('.');
    var amount = (1299).toFixed(2);
    var product = {
      '@context': 'https://schema.org', '@type': 'Product', name: 'Lampe Arc en laiton', sku: 'ARC-12',
      description: 'Lampe sur pied en laiton brossé, abat-jour en lin.',
      brand: {'@type': 'Brand', name: 'Atelier Nord'}, category: 'Luminaires',
      image: ['/shop/images/arc-main.jpg', {'@type': 'ImageObject', url: '/shop/images/arc-side.jpg'}],
      offers: {'@type': 'Offer', price: variant === 'numeric-price' ? 1299 : amount, priceCurrency: 'EUR'},
      additionalProperty: [{'@type': 'PropertyValue', name: 'Hauteur', value: '180 cm'},
                           {'@type': 'PropertyValue', name: 'Poids', value: 4.5}]
    };
    var ld = document.createElement('script');
    ld.type = 'application/ld+json';
    ld.textContent = JSON.stringify(product);
    document.head.appendChild(ld);
    if (variant !== 'full') {
      document.getElementById('app').innerHTML = '';
      return;
    }
    document.title = 'Lampe Arc en laiton';
    document.getElementById('app').innerHTML =
      '<h1 class="product-title">  Lampe Arc\n   en laiton </h1>' +
      '<p class="tagline" data-note="it\'s">Lamp\'s story</p>' +
      '<div class="price">' + ['EUR', whole + ',' + '00', 'TTC'].join(' ') + '</div>' +
      '<div class="product-gallery">' +
      '<img src="/shop/images/arc-detail.jpg">' +
      '<img src="/shop/images/arc-main.jpg">' +
      '<img data-src="/shop/images/arc-lazy.jpg">' +
      '<img src="/shop/images/brand-logo.png">' +
      '<img src="/shop/icons/arc-thumb.jpg">' +
      '<img src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUg==">' +
      '</div>';
  }, delay);
})();
</script>
</body></html>
)";

// It raises four failures: a load handler that throws, a timer that calls a method on undefined, a
// rejected promise nobody handles, and a JSON.parse that throws in the body script. As a result,
// #app is never filled and the title stays "Erreur".
const char* kThrowingPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Erreur</title>
<script>
  window.addEventListener('load', function () { throw new Error('load handler failed'); });
  setTimeout(function () { undefined.render(); }, 10);
  Promise.reject(new Error('never handled'));
</script></head>
<body><div id="app"></div>
<script>
  var state = JSON.parse('{not json');
  document.getElementById('app').innerHTML = '<h1>' + state.name + '</h1>';
</script>
</body></html>
)";

// The product is written synchronously, but the load event also waits for the image at /shop/slow
// with ms=60000.
const char* kStalledPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Stalled</title></head>
<body><div id="app"></div>
<script>
  document.getElementById('app').innerHTML = '<h1 class="product-title">Stalled Armchair</h1>' +
      '<span class="price">349,00 €</span>';
</script>
<img src="/shop/slow?ms=60000" alt="">
</body></html>
)";

// The product is written at once. Fifty milliseconds after load, the page tries to open
// /shop/js-product in a new window, swallowing any error, and then navigates to the "to" query
// value, or to a file: URL when it is absent.
const char* kWanderingPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Wandering</title></head>
<body><div id="app"></div>
<script>
  document.getElementById('app').innerHTML = '<h1 class="product-title">Wandering Stool</h1>' +
      '<span class="price">79,00 €</span>';
  window.addEventListener('load', function () {
    setTimeout(function () {
      try { window.open('/shop/js-product', '_blank'); } catch (e) {}
      location.href = new URLSearchParams(location.search).get('to') || 'file:///etc/hostname';
    }, 50);
  });
</script>
</body></html>
)";

// A product written at once, and a countdown that changes the document every 100 ms for ever.
const char* kRestlessPage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Restless</title></head>
<body><div id="app"></div><p class="countdown">Offer ends in <span id="left">600</span> s</p>
<script>
  document.getElementById('app').innerHTML = '<h1 class="product-title">Restless Rocking Chair</h1>' +
      '<span class="price">219,00 €</span>';
  var left = 600;
  setInterval(function () { document.getElementById('left').textContent = String(--left); }, 100);
</script>
</body></html>
)";

QHttpServerResponse html(const char* body)
{
    // The constant is copied up to its terminating NUL and sent as UTF-8 HTML.
    return QHttpServerResponse("text/html; charset=utf-8", QByteArray(body));
}

} // namespace

void registerScriptedShopRoutes(QHttpServer& http)
{
    using Method = QHttpServerRequest::Method;
    // The page waits "ms" milliseconds (300 by default) before rendering. A "variant" other than
    // "full" only adds the JSON-LD and empties #app, and "numeric-price" turns the offer price
    // from the text "1299.00" into the number 1299.
    http.route(QStringLiteral("/shop/js-delayed-product"), Method::Get, [] { return html(kDelayedPage); });
    http.route(QStringLiteral("/shop/js-throws"), Method::Get, [] { return html(kThrowingPage); });
    http.route(QStringLiteral("/shop/js-stalled"), Method::Get, [] { return html(kStalledPage); });
    http.route(QStringLiteral("/shop/js-wander"), Method::Get, [] { return html(kWanderingPage); });
    // The countdown starts at 600 and drops by one every 100 ms, reaching 0 after 60 s and going
    // negative after that, because the interval is never cleared.
    http.route(QStringLiteral("/shop/js-restless-product"), Method::Get, [] { return html(kRestlessPage); });
}

} // namespace quiverly::sandbox
