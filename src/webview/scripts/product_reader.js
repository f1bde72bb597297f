// The product reader: runs in its own script world, so the page's scripts cannot replace the
// functions it uses. Called with SELECTORS, an object of CSS selector lists (name, price, images,
// sku, brand, category); returns the product as JSON text. Every step catches its own failures.
(function (SELECTORS) {
'use strict';
var GALLERY = ['.product-gallery img', '.product-images img', '.gallery-item img', '[data-gallery] img',
  '.swiper-slide img', '.carousel-item img', '.slick-slide img', '.product-thumbnails img',
  'link[itemprop="image"]'];
var IMAGE_ATTRIBUTES = ['src', 'data-src', 'data-lazy-src', 'data-zoom-image', 'data-large', 'data-image',
  'href', 'content'];
var REJECTED_WORDS = ['placeholder', 'loading', 'logo', 'icon', 'badge'];

function absolute(address) {
  try { return new URL(address, document.baseURI).href; } catch (e) { return address; }
}
function readText(selectors) {
  var parts = selectors.split(', ');
  for (var i = 0; i < parts.length; i++) {
    try {
      var element = document.querySelector(parts[i].trim());
      if (!element) continue;
      var text = element.textContent || element.innerText || element.getAttribute('content') || '';
      text = String(text).replace(/\s+/g, ' ').trim();
      if (text) return text;
    } catch (e) {}
  }
  return null;
}
function readImages(selectors) {
  var found = [];
  var list = selectors.split(', ').concat(GALLERY);
  for (var i = 0; i < list.length; i++) {
    try {
      var elements = document.querySelectorAll(list[i].trim());
      for (var j = 0; j < elements.length; j++) {
        for (var k = 0; k < IMAGE_ATTRIBUTES.length; k++) {
          try {
            var name = IMAGE_ATTRIBUTES[k];
            var candidate = elements[j].getAttribute(name);
            if (!candidate) candidate = elements[j][name];
            if (typeof candidate !== 'string' || candidate.length <= 10 || candidate.indexOf('data:') === 0) continue;
            if (REJECTED_WORDS.some(function (word) { return candidate.indexOf(word) >= 0; })) continue;
            candidate = absolute(candidate);
            if (found.indexOf(candidate) < 0) found.push(candidate);
          } catch (e) {}
        }
      }
    } catch (e) {}
  }
  return found;
}
function cleanPrice(text) {
  if (!text) return null;
  var run = String(text).match(/[0-9.,]+/);
  return run ? run[0] : text;
}
function jsonLdImages(image) {
  var list = [];
  if (Array.isArray(image)) {
    image.forEach(function (item) {
      var address = typeof item === 'string' ? item : (item && (item.url || item.contentUrl));
      if (address) list.push(address);
    });
  } else if (typeof image === 'string') {
    list.push(image);
  } else if (image && image.url) {
    list.push(image.url);
  }
  return list.map(function (address) { return typeof address === 'string' ? absolute(address) : address; });
}
function readJsonLd() {
  var blocks = document.querySelectorAll('script[type="application/ld+json"]');
  for (var i = 0; i < blocks.length; i++) {
    try {
      var data = JSON.parse(blocks[i].textContent);
      var product = null;
      if (data && data['@type'] === 'Product') {
        product = data;
      } else if (data && Array.isArray(data['@graph'])) {
        product = data['@graph'].find(function (item) { return item && item['@type'] === 'Product'; }) || null;
      }
      if (!product) continue;
      var result = {name: product.name, sku: product.sku, category: product.category,
                    description: product.description};
      var offers = product.offers;
      if (offers && !Array.isArray(offers) && typeof offers === 'object' && offers.price != null) {
        result.price = offers.price;
      } else if (Array.isArray(offers) && offers.length > 0 && offers[0]) {
        result.price = offers[0].price;
      }
      result.brand = typeof product.brand === 'string' ? product.brand : (product.brand && product.brand.name);
      result.imageUrls = jsonLdImages(product.image);
      result.specifications = null;
      if (Array.isArray(product.additionalProperty)) {
        result.specifications = {};
        product.additionalProperty.forEach(function (entry) {
          if (entry && entry.name != null && entry.value != null) {
            result.specifications[String(entry.name)] = String(entry.value);
          }
        });
      }
      return result;
    } catch (e) {}
  }
  return {};
}
function either(first, second) { return first != null ? first : second; }

var structured = {};
try { structured = readJsonLd(); } catch (e) {}
var images = [];
try { images = (structured.imageUrls || []).slice(); } catch (e) {}
try {
  readImages(SELECTORS.images).forEach(function (address) { if (images.indexOf(address) < 0) images.push(address); });
} catch (e) {}
var value = {};
try { value.name = either(readText(SELECTORS.name), structured.name); } catch (e) {}
try { value.price = either(cleanPrice(readText(SELECTORS.price)), structured.price); } catch (e) {}
try { value.sku = either(readText(SELECTORS.sku), structured.sku); } catch (e) {}
try { value.brand = either(readText(SELECTORS.brand), structured.brand); } catch (e) {}
try { value.category = either(readText(SELECTORS.category), structured.category); } catch (e) {}
value.imageUrls = images;
value.description = structured.description;
value.specifications = either(structured.specifications, null);
return JSON.stringify(value);
})
