/*
 * Holds the pages and JSON snippets for the variant extraction tests as raw string literals. The
 * pages mix selects that choose product options with selects that do not, such as newsletter
 * countries, sort orders and currencies. The JSON snippets are product groups that give their
 * variants' differing values in different shapes, plus one object that maps attribute names to
 * value lists. Each constant points to a static literal, so it lives for the whole program.
 */
#pragma once

// Product pages that offer variants, for tst_variant_extraction.cpp (kept apart because moc
// misreads "//" inside raw string literals of the file that holds the test class).

namespace fixtures
{

// Product group in JSON-LD with three variants over size and colour. The first variant carries its
// own name and image, and the third gives its size as an object with a name rather than a plain
// string. The page's only select picks a country inside a newsletter form.
inline constexpr const char* kProductGroupPage = R"(<html><head>
<script type="application/ld+json">
{"@context":"https://schema.org","@type":"ProductGroup","name":"Trail Tee","productGroupID":"TT",
 "brand":{"@type":"Brand","name":"Ridge"},"image":"https://cdn.example/tee.jpg",
 "variesBy":["https://schema.org/size","https://schema.org/color"],
 "hasVariant":[
  {"@type":"Product","sku":"TT-S-RED","name":"Trail Tee S Red","size":"S","color":"Red",
   "image":"https://cdn.example/tee-red.jpg","offers":{"@type":"Offer","price":"19.00","priceCurrency":"EUR"}},
  {"@type":"Product","sku":"TT-M-RED","size":"M","color":"Red","offers":{"price":"21.00","priceCurrency":"EUR"}},
  {"@type":"Product","sku":"TT-S-BLU","size":{"@type":"SizeSpecification","name":"S"},"color":"Blue",
   "offers":{"price":"19.00","priceCurrency":"EUR"}}]}
</script></head><body><h1>Trail Tee</h1>
<form class="newsletter" action="/subscribe"><label for="nc">Country</label>
<select id="nc" name="country"><option value="fr">France</option></select></form></body></html>)";

// Cart form with a colour select (two values) and a size select (three), each led by a placeholder
// option with an empty value. A separate form outside the cart holds a sort-order select.
inline constexpr const char* kWooCommercePage = R"(<html><body>
<h1 class="product_title entry-title">Linen Shirt</h1>
<p class="price"><span class="woocommerce-Price-amount amount">45.00&nbsp;€</span></p>
<form class="variations_form cart" action="https://shop.example/product/linen-shirt/" method="post"
      data-product_id="12">
 <table class="variations"><tbody>
  <tr><th class="label"><label for="pa_colour">Colour</label></th><td class="value">
   <select id="pa_colour" name="attribute_pa_colour" data-attribute_name="attribute_pa_colour">
    <option value="">Choose an option</option><option value="white">White</option>
    <option value="sand">Sand</option></select></td></tr>
  <tr><th class="label"><label for="pa_size">Size</label></th><td class="value">
   <select id="pa_size" name="attribute_pa_size" data-attribute_name="attribute_pa_size">
    <option value="">Choose an option</option><option value="s">S</option><option value="m">M</option>
    <option value="l">L</option></select></td></tr>
 </tbody></table>
 <input type="number" name="quantity" value="1">
 <button type="submit" class="single_add_to_cart_button button alt">Add to cart</button>
</form>
<form class="woocommerce-ordering" method="get"><select name="orderby" class="orderby" aria-label="Shop order">
 <option value="popularity">Sort by popularity</option><option value="price">Sort by price</option></select></form>
</body></html>)";

// Two labelled option selectors with data-index values sit in the cart form, and one label ends in
// a colon. A select named id lists the combined pairings. The Strap select lies outside the form
// but joins it through its form attribute, while the currency and sort selects belong to no cart
// form.
inline constexpr const char* kShopifyThemePage = R"(<html><body>
<h1 class="product-single__title">Canvas Tote</h1>
<form method="post" action="/cart/add" id="product_form_1" class="product-form" enctype="multipart/form-data">
 <div class="selector-wrapper"><label for="SingleOptionSelector-0">Color</label>
  <select class="single-option-selector" id="SingleOptionSelector-0" data-index="option1">
   <option value="Natural" selected="selected">Natural</option><option value="Black">Black</option></select></div>
 <div class="selector-wrapper"><label for="SingleOptionSelector-1">Size:</label>
  <select class="single-option-selector" id="SingleOptionSelector-1" data-index="option2">
   <option value="Small">Small</option><option value="Large">Large</option></select></div>
 <select name="id" id="ProductSelect" class="product-form__variants no-js">
  <option value="1">Natural / Small</option><option value="2">Black / Large</option></select>
 <button type="submit" name="add">Add to cart</button>
</form>
<variant-selects><label for="Option-2">Strap</label>
 <select id="Option-2" name="options[Strap]" form="product_form_1"><option value="Short">Short</option>
 <option value="Long">Long</option></select></variant-selects>
<form action="/localization" method="post"><select name="currency_code"><option>EUR</option><option>USD</option>
</select></form>
<select class="collection-sort" name="sort_by" aria-label="Sort by"><option value="best">Best selling</option></select>
</body></html>)";

// Basket form whose finish select sits inside its label, with an empty-valued placeholder and
// options that have no value attribute. The gift-wrap select has no label.
inline constexpr const char* kBasketFormPage = R"(<html><body><h1>Desk lamp Arc</h1>
<form action="/basket/add" method="post">
 <label>Finish: <select name="finish"><option value="">Select…</option><option>Brass</option><option>Chrome</option>
 </select></label>
 <select name="gift"><option>No gift wrap</option><option>Gift wrap</option></select>
 <button>Add to basket</button></form></body></html>)";

// Same heading as the basket page, with a price but no cart form. Its only select picks a
// newsletter country.
inline constexpr const char* kNewsletterOnlyPage = R"(<html><body><h1>Desk lamp Arc</h1>
<span class="price">€30.00</span>
<form class="newsletter" action="/newsletter"><label for="c">Country</label>
<select id="c" name="country"><option value="">Choose</option><option value="fr">France</option>
<option value="de">Germany</option></select><button>Subscribe</button></form></body></html>)";

// Product groups whose variants are written in other shapes.
inline constexpr const char* kAdditionalPropertyGroup = R"({"variesBy":"material","hasVariant":[
    {"additionalProperty":[{"name":"Material","value":"Oak"}]},
    {"additionalProperty":[{"name":"material","value":"Ash"}]}]})";
// Without variesBy, the varying properties appear only as color and size on each variant, with
// size given as a number.
inline constexpr const char* kUsualPropertiesGroup
    = R"({"hasVariant":[{"color":"Red","size":42},{"color":"Green","size":43}]})";
// Variants given only as references, one as an object holding @id and one as a bare string, so
// neither has values of its own.
inline constexpr const char* kReferencesOnlyGroup = R"({"variesBy":"size","hasVariant":[{"@id":"#v1"},"#v2"]})";
// variesBy names the property with a prefix and a colon, while the variants use the bare
// camel-case key.
inline constexpr const char* kCamelCaseGroup = R"({"variesBy":"schema:suggestedGender","hasVariant":[
    {"suggestedGender":"female"},{"suggestedGender":"male"}]})";
// hasVariant is a number rather than a list, even though variesBy is present.
inline constexpr const char* kNotAListGroup = R"({"variesBy":["size"],"hasVariant":7})";

// The second key contains escaped quotes, and the keys appear in the order Size, then Colour.
inline constexpr const char* kOrderedAttributesJson = R"({"Size":["S","M"],"Colour \"main\"":["Red"]})";

} // namespace fixtures
