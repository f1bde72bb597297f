// The settle probe: watches the document from its first run on and tells whether the name and
// price selectors (or a JSON-LD product with offers) read something and how long ago the document
// last changed. Called with SELECTORS {name, price}; returns {"product": bool, "quietMs": number}.
(function (SELECTORS) {
'use strict';
var state = window.__quiverlySettle;
if (!state) {
  state = window.__quiverlySettle = {last: performance.now()};
  try {
    new MutationObserver(function () { state.last = performance.now(); })
      .observe(document, {subtree: true, childList: true, characterData: true, attributes: true});
  } catch (e) {}
}
function readable(selectors) {
  var parts = selectors.split(', ');
  for (var i = 0; i < parts.length; i++) {
    try {
      var element = document.querySelector(parts[i].trim());
      var text = element && (element.textContent || element.getAttribute('content') || '');
      if (text && String(text).replace(/\s+/g, ' ').trim()) return true;
    } catch (e) {}
  }
  return false;
}
function structured() {
  var blocks = document.querySelectorAll('script[type="application/ld+json"]');
  for (var i = 0; i < blocks.length; i++) {
    var text = blocks[i].textContent || '';
    if (text.indexOf('"name"') >= 0 && text.indexOf('"price"') >= 0) return true;
  }
  return false;
}
var product = false;
try { product = (readable(SELECTORS.name) && readable(SELECTORS.price)) || structured(); } catch (e) {}
return JSON.stringify({product: product, quietMs: performance.now() - state.last});
})
