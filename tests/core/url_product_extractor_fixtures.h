/*
 * Holds the raw-string page fixtures as extractor inputs, each packed with awkward cases: mixed
 * sources, duplicates, blanks, placeholders and conflicting values. They are `inline constexpr` so
 * that several translation units can include the header without duplicate definitions.
 */
#pragma once

// Page fixtures of tst_url_product_extractor.cpp. They live here because moc misreads "//" inside
// raw string literals of the file that holds the test class.

namespace fixtures
{

// A graph whose first node is not a product, a type given as a list, a padded name, and two offers
// with different price types and currencies. It also has an image list mixing objects and strings,
// a repeated property name and a property without a value.
inline constexpr const char* kJsonLdGraph = R"({"@context":"https://schema.org",
            "@graph":[{"@type":"WebPage","name":"Page"},
                      {"@type":["Thing","Product"],"name":" Chair ","productID":"P-1",
                       "offers":[{"price":19.9,"priceCurrency":"EUR"},{"price":"5","priceCurrency":"USD"}],
                       "brand":{"@type":"Brand","name":"Acme"},
                       "image":[{"url":"/a-300x300.jpg"},"/a-800x800.jpg",{"contentUrl":"/b.jpg"}],
                       "additionalProperty":[{"name":"Width","value":40},{"name":"Width","value":"42"},
                                             {"name":"Colour"}]}]})";

// A name outside the item scope, a name that spans lines, and a brand with its own nested name.
// The price in `content` differs from the visible text, and the image src is a data URI with the
// path in `data-src`.
inline constexpr const char* kMicrodataScope = R"(<span itemprop="name">Outside</span>
            <div itemscope itemtype="http://schema.org/Product">
              <h1 itemprop="name"> Lamp
                Orbit </h1>
              <meta itemprop="mpn" content="M-9">
              <div itemprop="brand"><span itemprop="name">Lumen</span></div>
              <span itemprop="price" content="89.90">€89.90</span>
              <meta itemprop="priceCurrency" content="EUR">
              <img itemprop="image" src="data:image/gif;base64,R0lGOD" data-src="/lamp.jpg">
            </div>)";

// Metas keyed by `name` or `property`, an empty description, an upper-case property, and two
// differing price amounts.
inline constexpr const char* kOpenGraphMeta = R"(<head>
            <meta name="title" content="Named title">
            <meta property="og:description" content="">
            <meta property="OG:IMAGE" content="https://cdn.example/og.jpg">
            <meta property="product:price:amount" content="12.50">
            <meta property="product:price:amount" content="99">
            <meta name="product:sku" content="S-1">
            <meta property="og:brand" content="Brandy"></head>)";

// Name, brand, sku and price are offered by several sources with different values each, so a test
// can tell which source wins.
inline constexpr const char* kAllSourcesPage = R"(<html><head>
            <meta property="og:title" content="OG name"><meta property="og:description" content="OG description">
            <meta property="og:image" content="/og.jpg"><meta property="product:brand" content="OG brand">
            <script type="application/ld+json">{"@type":"Product","name":"LD name","sku":"LD-SKU",
              "category":"LD category","offers":{"price":"1","priceCurrency":"EUR"}}</script></head><body>
            <h1 class="x-item-title__mainTitle">Site name</h1>
            <div class="x-price-primary"><span class="ux-textspans">$12.00</span></div>
            <div itemscope itemtype="https://schema.org/Product"><span itemprop="name">Microdata name</span>
              <span itemprop="sku">MD-SKU</span><span itemprop="price">7.50</span></div>
            <div class="product-brand">CSS brand</div></body></html>)";

// A padded title, a price with a comma decimal, a price block whose `content` differs from its
// text, a data-URI image with a zoom URL, and an ASIN attribute.
inline constexpr const char* kAmazonLikePage = R"(<span id="productTitle"> Kettle  </span>
            <span class="a-price"><span class="a-offscreen">12,99</span></span>
            <span id="priceblock_ourprice" content="15.00">soon</span>
            <img id="landingImage" src="data:image/gif;base64,R0lG" data-zoom-image="https://m.media/k-500x500.jpg">
            <img class="a-dynamic-image" src="https://m.media/k-1000x1000.jpg">
            <div data-asin="B000TEST"></div>
            <a id="bylineInfo">Visit the Kettle Store</a>)";

} // namespace fixtures
