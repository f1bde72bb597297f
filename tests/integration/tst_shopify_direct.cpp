// The direct Shopify connector: prices, shop domains, the product sent for a set of values and
// attributes, the REST calls and the browser sign-in, against the in-process sandbox's shop.
#include "backoffice_fixture.h"
#include "base/app_config.h"
#include "credentials/secure_storage_service.h"
#include "crm/active_repository.h"
#include "crm/direct_connections.h"
#include "crm/shopify_direct_repository.h"
#include "crm/shopify_direct_service.h"
#include "crm/shopify_oauth_service.h"
#include "l10n/app_localizations.h"
#include "recording_presenter.h"
#include "scripted_browser.h"
#include "shopify_routes.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QUrlQuery>

#include <numeric>

using namespace quiverly;
using namespace Qt::StringLiterals;
using sandbox::ShopifyEmulator;
using test::BackofficeFixture;
using test::runTask;
using test::thrownText;

namespace
{

ProductValues valuesOf(const QJsonObject& json)
{
    ProductValues values;
    for (auto it = json.begin(); it != json.end(); ++it) {
        values.insert(it.key(), it->isUndefined() ? std::nullopt : std::optional<QJsonValue>(*it));
    }
    return values;
}

ProductAttributes attributesOf(const QList<std::pair<QString, QStringList>>& entries)
{
    ProductAttributes attributes;
    for (const auto& [name, values] : entries) {
        attributes.insert(name, values);
    }
    return attributes;
}

// A 1x1 PNG.
const QString kPngBase64
    = u"iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="_s;

// The in-process sandbox with its shop, and services that reach the shop through the origin
// override.
struct ShopRig {
    QString origin() const { return fixture.server.baseUrl() + u"/shopify"_s; }
    std::shared_ptr<ShopifyDirectService> service(
        std::optional<QString> token = ShopifyEmulator::developmentAccessToken())
    {
        auto shopService
            = std::make_shared<ShopifyDirectService>(ShopifyEmulator::kShopDomain.toString(), fixture.nam, origin());
        if (token) {
            shopService->setAccessToken(*token);
        }
        return shopService;
    }
    ShopifyEmulator* shop() { return ShopifyEmulator::of(fixture.server); }

    BackofficeFixture fixture;
};

} // namespace

class TestShopifyDirect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    void cleanup()
    {
        AppConfig::setShopifyOrigin(std::nullopt);
        test::resetServices();
    }

    // --- prices and shop domains -----------------------------------------------------------------

    void formatPrice_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("European form") << QJsonValue(u"1.234,56"_s) << u"1234.56"_s;
        QTest::newRow("English form") << QJsonValue(u"1,234.56"_s) << u"1234.56"_s;
        QTest::newRow("decimal comma") << QJsonValue(u"12,5"_s) << u"12.50"_s;
        QTest::newRow("thousands comma") << QJsonValue(u"1,234"_s) << u"1234.00"_s;
        QTest::newRow("euro sign and blank") << QJsonValue(u"€ 9,99"_s) << u"9.99"_s;
        QTest::newRow("several commas") << QJsonValue(u"1,234,567"_s) << u"1234567.00"_s;
        QTest::newRow("several points") << QJsonValue(u"1.234.567"_s) << u"1234567.00"_s;
        QTest::newRow("several points, decimals") << QJsonValue(u"1.234.567,89"_s) << u"1234567.89"_s;
        QTest::newRow("one point stays decimal") << QJsonValue(u"19.9"_s) << u"19.90"_s;
        QTest::newRow("no digits") << QJsonValue(u"on request"_s) << u"0.00"_s;
        QTest::newRow("signs only") << QJsonValue(u" $ "_s) << u"0.00"_s;
        QTest::newRow("empty") << QJsonValue(u""_s) << u"0.00"_s;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << u"0.00"_s;
        QTest::newRow("number") << QJsonValue(5) << u"5.00"_s;
        QTest::newRow("fraction") << QJsonValue(0.5) << u"0.50"_s;
        QTest::newRow("currency code") << QJsonValue(u"19,99 EUR"_s) << u"19.99"_s;
        QTest::newRow("apostrophes") << QJsonValue(u"CHF 1'234.50"_s) << u"1234.50"_s;
    }

    void formatPrice()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(ShopifyDirectRepository::_formatPrice(value), expected);
    }

    void formatPriceAbsent() { QCOMPARE(ShopifyDirectRepository::_formatPrice(std::nullopt), u"0.00"_s); }

    // A price with digits that cannot be read fails rather than publishing the product at 0.00.
    void unreadablePriceFails_data()
    {
        QTest::addColumn<QString>("price");
        QTest::newRow("percentage") << u"10%"_s;
        QTest::newRow("points out of groups") << u"1.2.3"_s;
        QTest::newRow("a time") << u"12:30"_s;
        QTest::newRow("a date") << u"12/2024"_s;
        QTest::newRow("beyond a double") << u"1e999"_s;
    }

    void unreadablePriceFails()
    {
        QFETCH(QString, price);
        const QString text = thrownText([&] { ShopifyDirectRepository::_formatPrice(QJsonValue(price)); });
        QVERIFY2(text.contains(price), qPrintable(text));
    }

    void normalizeShopDomain_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("scheme, case and slash") << u"https://My-Shop/"_s << u"my-shop.myshopify.com"_s;
        QTest::newRow("plain name") << u"demo"_s << u"demo.myshopify.com"_s;
        QTest::newRow("already a shop domain") << u"Demo.MyShopify.com"_s << u"demo.myshopify.com"_s;
        QTest::newRow("http, with suffix") << u"http://demo.myshopify.com/"_s << u"demo.myshopify.com"_s;
        QTest::newRow("only one slash removed") << u"demo.myshopify.com//"_s << u"demo.myshopify.com/"_s;
    }

    void normalizeShopDomain()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QCOMPARE(ShopifyOAuthService::_normalizeShopDomain(given), expected);
    }

    // What a description may name as the shop: only a bare shop host opens an authorisation page.
    void onlyShopHostsAreAskedFor_data()
    {
        QTest::addColumn<QString>("shop");
        QTest::addColumn<bool>("valid");
        QTest::newRow("shop") << u"demo.myshopify.com"_s << true;
        QTest::newRow("suffix in a path") << u"evil.example/x.myshopify.com"_s << false;
        QTest::newRow("suffix before another host") << u"demo.myshopify.com.evil.example"_s << false;
        QTest::newRow("user info") << u"user@demo.myshopify.com"_s << false;
        QTest::newRow("port") << u"demo.myshopify.com:8443"_s << false;
        QTest::newRow("sub-domain") << u"a.b.myshopify.com"_s << false;
    }

    void onlyShopHostsAreAskedFor()
    {
        QFETCH(QString, shop);
        QFETCH(bool, valid);
        QCOMPARE(ShopifyOAuthService::isShopHost(ShopifyOAuthService::_normalizeShopDomain(shop)), valid);
    }

    // --- the product sent ----------------------------------------------------------------------

    void productWithoutAttributes()
    {
        const QJsonObject product = ShopifyDirectRepository::buildProduct(
            valuesOf({{u"name"_s, u"Desk lamp"_s}, {u"description"_s, u"<p>Brass</p>"_s}, {u"list_price"_s, u"49,90"_s},
                {u"default_code"_s, u"LAMP"_s}, {u"categ_id"_s, u"Lighting"_s},
                {u"seller_ids"_s, QJsonArray{u"Lumen"_s, u"Other"_s}}, {u"tags"_s, u"desk, brass"_s},
                {u"active"_s, false}}),
            {});
        QCOMPARE(product.value(u"title"_s).toString(), u"Desk lamp"_s);
        QCOMPARE(product.value(u"body_html"_s).toString(), u"<p>Brass</p>"_s);
        QCOMPARE(product.value(u"product_type"_s).toString(), u"Lighting"_s);
        QCOMPARE(product.value(u"vendor"_s).toString(), u"Lumen"_s);
        QCOMPARE(product.value(u"tags"_s).toString(), u"desk, brass"_s);
        QCOMPARE(product.value(u"status"_s).toString(), u"draft"_s);
        QVERIFY(!product.contains(u"options"_s));
        QVERIFY(!product.contains(u"images"_s));
        const QJsonArray variants = product.value(u"variants"_s).toArray();
        QCOMPARE(variants.size(), 1);
        const QJsonObject variant = variants.first().toObject();
        QCOMPARE(variant.value(u"price"_s).toString(), u"49.90"_s);
        QCOMPARE(variant.value(u"sku"_s).toString(), u"LAMP"_s);
        QCOMPARE(variant.value(u"barcode"_s).toString(), QString());
        QCOMPARE(variant.value(u"inventory_management"_s).toString(), u"shopify"_s);
    }

    // A form built for the shop (Shopify's field names) loses nothing on the way.
    void productFromShopFieldNames()
    {
        const QJsonObject product = ShopifyDirectRepository::buildProduct(
            valuesOf({{u"title"_s, u"Desk lamp"_s}, {u"body_html"_s, u"<p>Brass</p>"_s}, {u"price"_s, u"19,90"_s},
                {u"sku"_s, u"LAMP"_s}, {u"vendor"_s, u"Lumen"_s}, {u"product_type"_s, u"Lighting"_s},
                {u"images"_s, kPngBase64}}),
            {});
        QCOMPARE(product.value(u"title"_s).toString(), u"Desk lamp"_s);
        QCOMPARE(product.value(u"body_html"_s).toString(), u"<p>Brass</p>"_s);
        QCOMPARE(product.value(u"vendor"_s).toString(), u"Lumen"_s);
        QCOMPARE(product.value(u"product_type"_s).toString(), u"Lighting"_s);
        QCOMPARE(product.value(u"images"_s).toArray(), (QJsonArray{QJsonObject{{u"attachment"_s, kPngBase64}}}));
        const QJsonObject variant = product.value(u"variants"_s).toArray().first().toObject();
        QCOMPARE(variant.value(u"price"_s).toString(), u"19.90"_s);
        QCOMPARE(variant.value(u"sku"_s).toString(), u"LAMP"_s);
    }

    void titleStatusAndFlatVariantKeys()
    {
        // "title" wins over "name"; the flat variant keys stand in for the short ones.
        QJsonObject product = ShopifyDirectRepository::buildProduct(
            valuesOf({{u"title"_s, u"Shop title"_s}, {u"name"_s, u"Odoo name"_s}, {u"active"_s, true},
                {u"variants[0].price"_s, u"12"_s}, {u"variants[0].sku"_s, u"FLAT"_s},
                {u"variants[0].barcode"_s, u"4006381333931"_s}}),
            {});
        QCOMPARE(product.value(u"title"_s).toString(), u"Shop title"_s);
        QCOMPARE(product.value(u"status"_s).toString(), u"active"_s);
        QJsonObject variant = product.value(u"variants"_s).toArray().first().toObject();
        QCOMPARE(variant.value(u"price"_s).toString(), u"12.00"_s);
        QCOMPARE(variant.value(u"sku"_s).toString(), u"FLAT"_s);
        QCOMPARE(variant.value(u"barcode"_s).toString(), u"4006381333931"_s);

        // A present short key wins even when it holds nothing; without "active" no status is sent.
        ProductValues values = valuesOf({{u"name"_s, u"Lamp"_s}, {u"variants[0].sku"_s, u"FLAT"_s}});
        values.insert(u"sku"_s, std::nullopt);
        product = ShopifyDirectRepository::buildProduct(values, {});
        QVERIFY(!product.contains(u"status"_s));
        variant = product.value(u"variants"_s).toArray().first().toObject();
        QCOMPARE(variant.value(u"sku"_s).toString(), QString());
    }

    // The price before a reduction becomes the variant's compare-at price, from a shop form, an
    // Odoo form or the flat variant key; one that is unreadable or not above the price is left out.
    void compareAtPrice_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // empty: no compare-at price
        QTest::newRow("shop field") << u"compare_at_price"_s << u"329,00"_s << u"329.00"_s;
        QTest::newRow("odoo field") << u"compare_list_price"_s << u"329"_s << u"329.00"_s;
        QTest::newRow("flat variant key") << u"variants[0].compare_at_price"_s << u"€329.00"_s << u"329.00"_s;
        QTest::newRow("not above the price") << u"compare_at_price"_s << u"259"_s << QString();
        QTest::newRow("unreadable") << u"compare_at_price"_s << u"12/2024"_s << QString();
        QTest::newRow("empty") << u"compare_at_price"_s << u" "_s << QString();
    }
    void compareAtPrice()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        ProductValues values = valuesOf({{u"name"_s, u"Chair"_s}, {u"price"_s, u"259,00"_s}});
        values.insert(key, QJsonValue(value));
        for (const ProductAttributes& attributes : {ProductAttributes{}, attributesOf({{u"Colour"_s, {u"Red"_s}}})}) {
            const QJsonObject product = ShopifyDirectRepository::buildProduct(values, attributes);
            const QJsonObject variant = product.value(u"variants"_s).toArray().first().toObject();
            QCOMPARE(variant.value(u"price"_s).toString(), u"259.00"_s);
            QCOMPARE(variant.value(u"compare_at_price"_s).toString(), expected);
            QCOMPARE(variant.contains(u"compare_at_price"_s), !expected.isEmpty());
        }
    }

    void variantsFromAttributes_data()
    {
        QTest::addColumn<QString>("sku");
        QTest::addColumn<QStringList>("skus");
        QTest::newRow("with a SKU") << u"TEE"_s
                                    << QStringList{
                                           u"TEE-1"_s, u"TEE-2"_s, u"TEE-3"_s, u"TEE-4"_s, u"TEE-5"_s, u"TEE-6"_s};
        QTest::newRow("without a SKU") << QString() << QStringList(6, QString());
    }

    void variantsFromAttributes()
    {
        QFETCH(QString, sku);
        QFETCH(QStringList, skus);
        ProductValues values = valuesOf({{u"name"_s, u"T-shirt"_s}, {u"price"_s, u"19.9"_s}});
        if (!sku.isEmpty()) {
            values.insert(u"default_code"_s, QJsonValue(sku));
        }
        const QJsonObject product = ShopifyDirectRepository::buildProduct(
            values, attributesOf({{u"Colour"_s, {u"Red"_s, u"Blue"_s}}, {u"Size"_s, {u"S"_s, u"M"_s, u"L"_s}}}));
        const QJsonArray options = product.value(u"options"_s).toArray();
        QCOMPARE(options.size(), 2);
        QCOMPARE(options.at(0).toObject().value(u"name"_s).toString(), u"Colour"_s);
        QCOMPARE(options.at(1).toObject().value(u"values"_s).toArray(), (QJsonArray{u"S"_s, u"M"_s, u"L"_s}));
        const QJsonArray variants = product.value(u"variants"_s).toArray();
        QCOMPARE(variants.size(), 6);
        QStringList combinations;
        QStringList gotSkus;
        for (const QJsonValue& entry : variants) {
            const QJsonObject variant = entry.toObject();
            combinations.append(variant.value(u"option1"_s).toString() + u'/' + variant.value(u"option2"_s).toString());
            gotSkus.append(variant.value(u"sku"_s).toString());
            QCOMPARE(variant.value(u"price"_s).toString(), u"19.90"_s);
            QCOMPARE(variant.value(u"inventory_management"_s).toString(), u"shopify"_s);
            QVERIFY(!variant.contains(u"option3"_s));
        }
        QCOMPARE(
            combinations, (QStringList{u"Red/S"_s, u"Red/M"_s, u"Red/L"_s, u"Blue/S"_s, u"Blue/M"_s, u"Blue/L"_s}));
        QCOMPARE(gotSkus, skus);
    }

    void image_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("sent");
        QTest::newRow("web address") << u"https://cdn.example.com/lamp.png"_s << u"src"_s
                                     << u"https://cdn.example.com/lamp.png"_s;
        QTest::newRow("data address") << u"data:image/png;base64,"_s + kPngBase64 << u"attachment"_s << kPngBase64;
        QTest::newRow("Base64 text") << kPngBase64 << u"attachment"_s << kPngBase64;
    }

    void image()
    {
        QFETCH(QString, value);
        QFETCH(QString, key);
        QFETCH(QString, sent);
        const QJsonObject product
            = ShopifyDirectRepository::buildProduct(valuesOf({{u"name"_s, u"Lamp"_s}, {u"image_1920"_s, value}}), {});
        const QJsonArray images = product.value(u"images"_s).toArray();
        QCOMPARE(images.size(), 1);
        QCOMPARE(images.first().toObject(), (QJsonObject{{key, sent}}));
    }

    // More options or variants than a shop takes are refused before any variant is built: the
    // last row would be a thousand million variants.
    void variantLimits_data()
    {
        QTest::addColumn<QList<int>>("valueCounts");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("3 options, 100 variants") << QList<int>{10, 5, 2} << QString();
        QTest::newRow("4 options") << QList<int>{1, 1, 1, 1} << u"shopify_too_many_options"_s;
        QTest::newRow("101 variants") << QList<int>{101} << u"shopify_too_many_variants"_s;
        QTest::newRow("10^9 variants") << QList<int>{1000, 1000, 1000} << u"shopify_too_many_variants"_s;
    }

    void variantLimits()
    {
        QFETCH(QList<int>, valueCounts);
        QFETCH(QString, refusal);
        ProductAttributes attributes;
        for (int i = 0; i < valueCounts.size(); ++i) {
            QStringList values;
            for (int v = 0; v < valueCounts.at(i); ++v) {
                values.append(QString::number(v));
            }
            attributes.insert(u"A"_s + QString::number(i), values);
        }
        // No token: a product that got past the check would fail with "Not authenticated".
        auto service = std::make_shared<ShopifyDirectService>(u"demo.myshopify.com"_s, nullptr);
        ShopifyDirectRepository repository(service);
        auto presenter = std::make_shared<test::RecordingPresenter>();
        const QJsonValue result
            = runTask(repository.createProduct(valuesOf({{u"name"_s, u"Many"_s}}), attributes, presenter));
        QCOMPARE(presenter->loadingOpen, 0);
        if (refusal.isEmpty()) {
            QCOMPARE(result.toString(), u"Error: ShopifyApiException: Not authenticated. Please login first."_s);
            return;
        }
        const QString expected = AppLocalizations::of().translate(refusal,
            {{u"max"_s, refusal.endsWith(u"options") ? u"3"_s : u"100"_s},
                {u"count"_s,
                    refusal.endsWith(u"options") ? QString::number(valueCounts.size())
                                                 : QString::number(std::accumulate(valueCounts.begin(),
                                                     valueCounts.end(), qint64(1), std::multiplies<qint64>()))}});
        QCOMPARE(result.toString(), u"Error: "_s + expected);
    }

    void unreadablePriceFailsTheSave()
    {
        auto service = std::make_shared<ShopifyDirectService>(u"demo.myshopify.com"_s, nullptr);
        ShopifyDirectRepository repository(service);
        const QJsonValue result = runTask(
            repository.createProduct(valuesOf({{u"name"_s, u"Lamp"_s}, {u"price"_s, u"10%"_s}}), {}, nullptr));
        QCOMPARE(result.toString(),
            u"Error: "_s + AppLocalizations::of().translate(u"shopify_price_unreadable", {{u"price"_s, u"10%"_s}}));
    }

    // --- the service without a shop ------------------------------------------------------------

    void exceptionTextForm()
    {
        QCOMPARE(ShopifyApiException(u"Oops"_s).toString(), u"ShopifyApiException: Oops"_s);
        QCOMPARE(ShopifyApiException(u"Oops"_s, 422).toString(), u"ShopifyApiException: Oops (HTTP 422)"_s);
        QCOMPARE(ShopifyOAuthException(u"No"_s).toString(), u"ShopifyOAuthException: No"_s);
    }

    void callsWithoutShop_data()
    {
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("error");
        QTest::newRow("no token") << false << u"GET"_s
                                  << u"ShopifyApiException: Not authenticated. Please login first."_s;
        QTest::newRow("unsupported method")
            << true << u"patch"_s << u"ShopifyApiException: Unsupported HTTP method: patch"_s;
    }

    void callsWithoutShop()
    {
        QFETCH(bool, withToken);
        QFETCH(QString, method);
        QFETCH(QString, error);
        // Nothing is sent: the service has no network at all.
        ShopifyDirectService service(u"demo.myshopify.com"_s, nullptr);
        if (withToken) {
            service.setAccessToken(u"shpat_test"_s);
        }
        QCOMPARE(thrownText([&] { runTask(service._restCall(method, u"/shop.json"_s)); }), error);
        if (!withToken) {
            QVERIFY(!runTask(service.validateCredentials()));
        }
    }

    // --- the service against the sandbox's shop -----------------------------------------------

    void restCallAnswers_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("error");
        QTest::newRow("rate limited")
            << u"throttled"_s << u"ShopifyApiException: Rate limited. Please retry after 2.0 seconds. (HTTP 429)"_s;
        QTest::newRow("422 errors object")
            << u"blank title"_s << u"ShopifyApiException: title: [can't be blank] (HTTP 422)"_s;
        QTest::newRow("422 several fields")
            << u"four options"_s << u"ShopifyApiException: options: [are too many (maximum is 3)] (HTTP 422)"_s;
        QTest::newRow("errors text, bad token") << u"bad token"_s
                                                << u"ShopifyApiException: [API] Invalid API key or access token "
                                                   "(unrecognized login or wrong password) (HTTP 401)"_s;
        QTest::newRow("errors text, unknown product")
            << u"unknown product"_s << u"ShopifyApiException: Not Found (HTTP 404)"_s;
        QTest::newRow("success") << u"shop"_s << QString();
    }

    void restCallAnswers()
    {
        QFETCH(QString, call);
        QFETCH(QString, error);
        ShopRig rig;
        auto service = rig.service(call == u"bad token" ? u"shpat_00000000000000000000000000000000"_s
                                                        : ShopifyEmulator::developmentAccessToken());
        QJsonObject answer;
        const QString thrown = thrownText([&] {
            if (call == u"throttled") {
                rig.shop()->throttleNextCalls(1);
                answer = runTask(service->_restCall(u"GET"_s, u"/shop.json"_s));
            } else if (call == u"blank title") {
                answer = runTask(service->_restCall(
                    u"POST"_s, u"/products.json"_s, QJsonObject{{u"product"_s, QJsonObject{{u"title"_s, u""_s}}}}));
            } else if (call == u"four options") {
                QJsonArray options;
                for (const QString& name : {u"A"_s, u"B"_s, u"C"_s, u"D"_s}) {
                    options.append(QJsonObject{{u"name"_s, name}, {u"values"_s, QJsonArray{u"x"_s}}});
                }
                answer = runTask(service->_restCall(u"post"_s.toUpper(), u"/products.json"_s,
                    QJsonObject{{u"product"_s, QJsonObject{{u"title"_s, u"Four"_s}, {u"options"_s, options}}}}));
            } else if (call == u"unknown product") {
                answer = runTask(service->_restCall(u"delete"_s, u"/products/123.json"_s));
            } else {
                answer = runTask(service->_restCall(u"get"_s, u"/shop.json"_s));
            }
        });
        QCOMPARE(thrown, error);
        if (error.isEmpty()) {
            QCOMPARE(answer.value(u"shop"_s).toObject().value(u"myshopify_domain"_s).toString(),
                ShopifyEmulator::kShopDomain.toString());
        }
    }

    // Answers a shop seldom gives, injected into the sandbox's shop.
    void restCallOddAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty body") << 200 << QByteArray() << QString();
        QTest::newRow("not JSON") << 200 << QByteArray("<html>Shop closed</html>")
                                  << u"ShopifyApiException: API call failed: FormatException: "_s;
        QTest::newRow("JSON list") << 200 << QByteArray("[1]") << u"ShopifyApiException: API call failed: "_s;
        QTest::newRow("error without errors")
            << 503 << QByteArray("{\"message\":\"down\"}") << u"ShopifyApiException: HTTP 503 (HTTP 503)"_s;
        QTest::newRow("error page") << 502 << QByteArray("<html>Bad gateway</html>")
                                    << u"ShopifyApiException: HTTP 502 (HTTP 502)"_s;
        QTest::newRow("errors of another kind")
            << 422 << QByteArray("{\"errors\":[\"no\"]}") << u"ShopifyApiException: HTTP 422 (HTTP 422)"_s;
        QTest::newRow("422 errors text") << 422 << QByteArray("{\"errors\":\"Product is locked\"}")
                                         << u"ShopifyApiException: Product is locked (HTTP 422)"_s;
    }

    void restCallOddAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        ShopRig rig;
        ShopifyEmulator::Fault fault;
        fault.status = status;
        fault.body = body;
        rig.shop()->injectFault(1, fault);
        QJsonObject answer;
        const QString thrown
            = thrownText([&] { answer = runTask(rig.service()->_restCall(u"GET"_s, u"/shop.json"_s)); });
        if (error.isEmpty()) {
            QCOMPARE(thrown, QString());
            QCOMPARE(answer, (QJsonObject{{u"success"_s, true}}));
        } else {
            QVERIFY2(thrown.startsWith(error), qPrintable(thrown));
        }
    }

    // A shop that stops answering: the call ends at the time limit, and the connection check
    // reads it as a refusal.
    void silentShopTimesOut()
    {
        ShopRig rig;
        ShopifyEmulator::Fault fault;
        fault.delayMs = 3000;
        rig.shop()->injectFault(2, fault);
        auto service = rig.service();
        QCOMPARE(ShopifyDirectService::kRequestTimeoutMs, 30'000);
        service->setRequestTimeoutMs(300);
        const QString text = thrownText([&] { runTask(service->_restCall(u"GET"_s, u"/shop.json"_s)); });
        QVERIFY2(text.startsWith(
                     u"ShopifyApiException: API call failed: HttpError: GET /shopify/admin/api/2024-01/shop.json"_s),
            qPrintable(text));
        QVERIFY2(text.contains(u"timed out"_s), qPrintable(text));
        QVERIFY(!runTask(service->validateCredentials()));
    }

    void validateCredentials_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("valid");
        QTest::newRow("development token") << ShopifyEmulator::developmentAccessToken() << true;
        QTest::newRow("unknown token") << u"shpat_00000000000000000000000000000000"_s << false;
    }

    void validateCredentials()
    {
        QFETCH(QString, token);
        QFETCH(bool, valid);
        ShopRig rig;
        auto service = rig.service(token);
        QCOMPARE(runTask(service->validateCredentials()), valid);
        // The shop refusing is not a reason to forget the token here: the connection check does.
        QVERIFY(service->hasAccessToken());
    }

    void createInShop_data()
    {
        QTest::addColumn<bool>("withAttributes");
        QTest::addColumn<QString>("image");
        QTest::newRow("no attributes, image address") << false << u"https://cdn.example.com/lamp.png"_s;
        QTest::newRow("2 x 3 attributes, image data") << true << u"data:image/png;base64,"_s + kPngBase64;
    }

    void createInShop()
    {
        QFETCH(bool, withAttributes);
        QFETCH(QString, image);
        ShopRig rig;
        ShopifyDirectRepository repository(rig.service());
        auto presenter = std::make_shared<test::RecordingPresenter>();
        const ProductValues values = repository.filterProduct(valuesOf({{u"name"_s, u"Reading lamp"_s},
            {u"description"_s, u"<p>Brass</p>"_s}, {u"list_price"_s, u"1.234,50"_s}, {u"default_code"_s, u"LAMP"_s},
            {u"barcode"_s, u"4006381333931"_s}, {u"image_1920"_s, image}, {u"active"_s, QJsonValue::Null}}));
        QVERIFY(values.contains(u"active"_s));
        const ProductAttributes attributes = withAttributes
            ? attributesOf({{u"Colour"_s, {u"Black"_s, u"Brass"_s}}, {u"Size"_s, {u"S"_s, u"M"_s, u"L"_s}}})
            : ProductAttributes();
        const QJsonValue id = runTask(repository.createProduct(values, attributes, presenter));
        QVERIFY2(id.isDouble(), qPrintable(valueText(id)));
        QCOMPARE(presenter->loadingShown, 1);
        QCOMPARE(presenter->loadingOpen, 0);

        const std::optional<QJsonObject> stored = rig.shop()->product(static_cast<qint64>(id.toDouble()));
        QVERIFY(stored);
        QCOMPARE(stored->value(u"title"_s).toString(), u"Reading lamp"_s);
        QCOMPARE(stored->value(u"body_html"_s).toString(), u"<p>Brass</p>"_s);
        const QJsonArray variants = stored->value(u"variants"_s).toArray();
        QStringList skus;
        for (const QJsonValue& variant : variants) {
            skus.append(variant.toObject().value(u"sku"_s).toString());
            QCOMPARE(variant.toObject().value(u"price"_s).toString(), u"1234.50"_s);
        }
        const QJsonArray images = stored->value(u"images"_s).toArray();
        QCOMPARE(images.size(), 1);
        if (withAttributes) {
            QCOMPARE(stored->value(u"options"_s).toArray().size(), 2);
            QCOMPARE(skus, (QStringList{u"LAMP-1"_s, u"LAMP-2"_s, u"LAMP-3"_s, u"LAMP-4"_s, u"LAMP-5"_s, u"LAMP-6"_s}));
            QCOMPARE(variants.at(3).toObject().value(u"option1"_s).toString(), u"Brass"_s);
            QCOMPARE(variants.at(3).toObject().value(u"option2"_s).toString(), u"S"_s);
            // The shop stored the attachment and serves it from its own address.
            QVERIFY(images.first().toObject().value(u"src"_s).toString().startsWith(u"https://cdn.shopify.com/"_s));
        } else {
            QCOMPARE(skus, (QStringList{u"LAMP"_s}));
            QCOMPARE(variants.first().toObject().value(u"barcode"_s).toString(), u"4006381333931"_s);
            QCOMPARE(images.first().toObject().value(u"src"_s).toString(), image);
        }
    }

    // What the shop refuses reaches the page as a failed save with the shop's message.
    void refusedProduct()
    {
        ShopRig rig;
        ShopifyDirectRepository repository(rig.service());
        const qsizetype productsBefore = rig.shop()->products().size();
        const QJsonValue result = runTask(
            repository.createProduct(valuesOf({{u"description"_s, u"No title"_s}, {u"price"_s, u"5"_s}}), {}, nullptr));
        QCOMPARE(result.toString(), u"Error: ShopifyApiException: title: [can't be blank] (HTTP 422)"_s);
        QCOMPARE(rig.shop()->products().size(), productsBefore);
        // Sign-out forgets the token: the next save does not reach the shop.
        runTask(repository.logout());
        QVERIFY(!repository.service().hasAccessToken());
    }

    // --- the browser sign-in --------------------------------------------------------------------

    void signIn_data()
    {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("error");
        QTest::newRow("approved") << QString() << QString();
        QTest::newRow("denied") << u"deny"_s << u"ShopifyOAuthException: No authorization code received"_s;
        QTest::newRow("cancelled") << u"cancel"_s << u"Authentication cancelled"_s;
        QTest::newRow("state mismatch") << u"state"_s
                                        << u"ShopifyOAuthException: State mismatch - possible CSRF attack"_s;
        QTest::newRow("another shop") << u"shop"_s << u"ShopifyOAuthException: Shop mismatch - possible CSRF attack"_s;
        // The shop must be a bare "<name>.myshopify.com" host, equal to the one asked for, in the
        // callback and in the exchange's answer alike.
        QTest::newRow("a host around the shop")
            << u"host"_s << u"ShopifyOAuthException: Shop mismatch - possible CSRF attack"_s;
        QTest::newRow("exchange names another shop")
            << u"exchange"_s << u"ShopifyOAuthException: Shop mismatch - possible CSRF attack"_s;
    }

    void signIn()
    {
        QFETCH(QString, browser);
        QFETCH(QString, error);
        ShopRig rig;
        rig.fixture.signIn();
        auto scripted = std::make_shared<test::ScriptedBrowser>(rig.fixture.nam);
        scripted->setDenies(browser == u"deny");
        scripted->setCancels(browser == u"cancel");
        if (browser == u"state") {
            scripted->setTamperedState(u"forged"_s);
        } else if (browser == u"shop") {
            scripted->setTamperedShop(u"other-shop.myshopify.com"_s);
        } else if (browser == u"host") {
            scripted->setTamperedShop(ShopifyEmulator::kShopDomain.toString() + u".evil.example"_s);
        } else if (browser == u"exchange") {
            sandbox::Backoffice::Fault other;
            other.status = 200;
            other.body = R"({"accessToken":"shpat_other","shopDomain":"other-shop.myshopify.com","scope":"x"})";
            rig.fixture.backoffice->injectFault(u"/api/auth/shopify/direct-exchange"_s, 1, other);
        }
        test::LogCapture log;
        ShopifyOAuthService oauth(rig.fixture.client, scripted, u"quiverly"_s, rig.origin());
        // The description may name the shop loosely; the page opened is the normalised shop's.
        const ShopifyOAuthResult result
            = runTask(oauth.authenticate(std::nullopt, ShopifyEmulator::kClientId.toString(), u"Quiverly-Demo"_s));
        QCOMPARE(scripted->openedCount(), 1);
        const QUrlQuery opened(scripted->lastOpened());
        QCOMPARE(opened.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded), u"quiverly://shopify/callback"_s);
        QCOMPARE(opened.queryItemValue(u"state"_s).size(), 43);
        const int exchanges = rig.fixture.backoffice->requestCount(u"/api/auth/shopify/direct-exchange"_s);
        if (browser == u"exchange") {
            QCOMPARE(result.error.value_or(QString()), error);
            QVERIFY(!result.success);
            QCOMPARE(exchanges, 1);
            return;
        }
        if (!error.isEmpty()) {
            QVERIFY(!result.success);
            QCOMPARE(result.error.value_or(QString()), error);
            QVERIFY(!result.accessToken);
            QCOMPARE(exchanges, 0);
            return;
        }
        QVERIFY2(result.success, qPrintable(result.error.value_or(QString())));
        QCOMPARE(exchanges, 1);
        QCOMPARE(result.shopDomain, ShopifyEmulator::kShopDomain.toString());
        QVERIFY(result.scope && result.scope->contains(u"write_products"_s));
        QVERIFY(result.accessToken && result.accessToken->startsWith(u"shpat_"_s));
        QVERIFY(!log.contains(*result.accessToken));
        // The token opens the shop's Admin API.
        QVERIFY(runTask(rig.service(result.accessToken)->validateCredentials()));
    }

    // --- the origin override --------------------------------------------------------------------

    void originOverride_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("origin");
        QTest::newRow("none") << QStringList{u"quiverly"_s} << QByteArray() << QString();
        QTest::newRow("command line") << QStringList{u"quiverly"_s, u"--shopify-origin"_s,
            u"http://127.0.0.1:9/shopify/"_s}
                                      << QByteArray() << u"http://127.0.0.1:9/shopify"_s;
        QTest::newRow("environment") << QStringList{u"quiverly"_s} << QByteArray("http://127.0.0.1:8/shopify")
                                     << u"http://127.0.0.1:8/shopify"_s;
    }

    void originOverride()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, environment);
        QFETCH(QString, origin);
        const QString backend = AppConfig::backendUrl();
        if (!environment.isEmpty()) {
            qputenv("QUIVERLY_SHOPIFY_ORIGIN", environment);
        }
        if (!origin.isEmpty()) {
            // Said loudly, as the memory keychain is.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Shop origin override in effect.*"_s + origin));
        }
        AppConfig::initialize(arguments);
        qunsetenv("QUIVERLY_SHOPIFY_ORIGIN");
        AppConfig::setBackendUrl(backend);
        QCOMPARE(AppConfig::shopifyOrigin().value_or(QString()), origin);

        registerShopifyDirectService(u"shpat_test"_s, u"demo.myshopify.com"_s);
        const auto service = registeredShopifyDirectService();
        QVERIFY(service && service->accessToken() == u"shpat_test"_s);
        QCOMPARE(getActiveRepository()->kind(), RepositoryKind::ShopifyDirect);
        const QString expectedOrigin = origin.isEmpty() ? u"https://demo.myshopify.com"_s : origin;
        QCOMPARE(service->baseUrl(), expectedOrigin + u"/admin/api/2024-01"_s);
        const QUrl authorize
            = ShopifyOAuthService(nullptr, nullptr, u"quiverly"_s, AppConfig::shopifyOrigin())
                  .authorizeUrl(u"demo.myshopify.com"_s, u"client-1"_s, u"quiverly://shopify/callback"_s, u"st"_s);
        QCOMPARE(authorize.toString(QUrl::RemoveQuery), expectedOrigin + u"/admin/oauth/authorize"_s);
        const QUrlQuery query(authorize);
        QCOMPARE(query.queryItemValue(u"client_id"_s), u"client-1"_s);
        QCOMPARE(query.queryItemValue(u"scope"_s, QUrl::FullyDecoded), u"write_products,read_locations"_s);
        QCOMPARE(query.queryItemValue(u"redirect_uri"_s, QUrl::FullyDecoded), u"quiverly://shopify/callback"_s);
        QCOMPARE(query.queryItemValue(u"state"_s), u"st"_s);
        const auto items = query.queryItems(QUrl::FullyDecoded);
        QCOMPARE(items.last(), (std::pair<QString, QString>{u"grant_options[]"_s, u"per-user"_s}));
        QCOMPARE(query.queryItems().size(), 5);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestShopifyDirect)
#include "tst_shopify_direct.moc"
