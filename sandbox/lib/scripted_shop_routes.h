#pragma once

class QHttpServer;

namespace quiverly::sandbox
{

// Demo retailer pages built by their scripts, for the headless browser extraction:
//   /shop/js-delayed-product?ms=N&variant=V  title, price, gallery and JSON-LD written by a script N
//                        milliseconds after loading (default 300); V "ld-only" writes only the JSON-LD
//                        product, "numeric-price" the same with a number as its price
//   /shop/js-throws      scripts that fail before they write anything
//   /shop/js-stalled     a product written at once, but an image that never arrives, so loading
//                        never ends
//   /shop/js-wander?to=U a product written at once, then the page leaves for U (a local file by
//                        default) and tries to open a window
//   /shop/js-restless-product  a product written at once and a countdown that changes the
//                        document every 100 ms, so the document never falls quiet
void registerScriptedShopRoutes(QHttpServer& http);

} // namespace quiverly::sandbox
