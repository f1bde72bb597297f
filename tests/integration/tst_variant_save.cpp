// A product read with its options from a demo shop page, saved with them: as options and variants
// in the shop emulator, as attribute lines in the Odoo emulator.
#include "backoffice_fixture.h"
#include "crm/odoo_direct_repository.h"
#include "crm/odoo_direct_service.h"
#include "crm/shopify_direct_repository.h"
#include "crm/shopify_direct_service.h"
#include "extraction/url_product_extractor.h"
#include "odoo_routes.h"
#include "recording_presenter.h"
#include "shopify_routes.h"
#include "test_support.h"

#include <QJsonArray>

using namespace quiverly;
using namespace Qt::StringLiterals;
using sandbox::OdooEmulator;
using sandbox::ShopifyEmulator;
using test::BackofficeFixture;
using test::runTask;

// The product is extracted once from the sandbox demo page in initTestCase. Each test then saves
// it through one direct repository and reads the result back from that emulator. The fixture is a
// plain member, so both tests share one sandbox for the object's lifetime.
class TestVariantSave : public QObject
{
    Q_OBJECT

private:
    BackofficeFixture m_fixture;
    // Filled by initTestCase; both save tests depend on it.
    ExtractedProduct m_product;

    // A missing name or price becomes an empty string value, not a missing key. The price goes
    // through cleanPrice, and the Shopify test later sees it as "19.00".
    ProductValues values() const
    {
        ProductValues values;
        values.insert(u"name"_s, QJsonValue(m_product.name.value_or(QString())));
        values.insert(u"list_price"_s, QJsonValue(m_product.cleanPrice().value_or(QString())));
        return values;
    }

    // Copies each attribute name with its option list. The order that reaches the repositories is
    // whatever ProductAttributes keeps after these inserts.
    ProductAttributes attributes() const
    {
        ProductAttributes attributes;
        for (const auto& [name, options] : m_product.attributes) {
            attributes.insert(name, options);
        }
        return attributes;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Uses the fixture's network manager and allows the extraction 30 s.
        const UrlProductExtractor extractor(m_fixture.nam.get());
        const auto product
            = runTask(extractor.extractFromUrl(m_fixture.server.baseUrl() + u"/shop/variant-product"_s), 30'000);
        QVERIFY(product);
        m_product = *product;
        QCOMPARE(m_product.name, u"Trail Tee"_s);
        // Pins the extracted attributes, Size S/M/L then Colour Red/Blue. The option counts and
        // orders checked below follow from this.
        QCOMPARE(m_product.attributes,
            (VariantAttributes{{u"Size"_s, {u"S"_s, u"M"_s, u"L"_s}}, {u"Colour"_s, {u"Red"_s, u"Blue"_s}}}));
    }
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void intoShopifyAsOptionsAndVariants()
    {
        // Points the service at the emulator mounted under /shopify. The access token must be set
        // before the repository makes any call.
        auto shop = std::make_shared<ShopifyDirectService>(
            ShopifyEmulator::kShopDomain.toString(), m_fixture.nam, m_fixture.server.baseUrl() + u"/shopify"_s);
        shop->setAccessToken(ShopifyEmulator::developmentAccessToken());
        ShopifyDirectRepository repository(shop);
        const QJsonValue id
            = runTask(repository.createProduct(values(), attributes(), std::make_shared<test::RecordingPresenter>()));
        // A numeric id means the product was created; otherwise the returned value's text is shown
        // as the failure message.
        QVERIFY2(id.isDouble(), qPrintable(id.toString()));
        // The product is read back through a raw REST call, so the check does not depend on the
        // repository's own reading.
        const QJsonObject saved
            = runTask(shop->_restCall(u"GET"_s, u"/products/"_s + QString::number(qint64(id.toDouble())) + u".json"_s))
                  .value(u"product"_s)
                  .toObject();
        const QJsonArray options = saved.value(u"options"_s).toArray();
        QCOMPARE(options.size(), 2);
        QCOMPARE(options.at(0).toObject().value(u"name"_s).toString(), u"Size"_s);
        QCOMPARE(options.at(0).toObject().value(u"values"_s).toArray(), (QJsonArray{u"S"_s, u"M"_s, u"L"_s}));
        QCOMPARE(options.at(1).toObject().value(u"name"_s).toString(), u"Colour"_s);
        const QJsonArray variants = saved.value(u"variants"_s).toArray();
        // Six variants is 3 sizes × 2 colours. The first pairs S with Red and the last pairs L
        // with Blue.
        QCOMPARE(variants.size(), 6);
        QCOMPARE(variants.first().toObject().value(u"option1"_s).toString(), u"S"_s);
        QCOMPARE(variants.first().toObject().value(u"option2"_s).toString(), u"Red"_s);
        QCOMPARE(variants.last().toObject().value(u"option1"_s).toString(), u"L"_s);
        QCOMPARE(variants.last().toObject().value(u"option2"_s).toString(), u"Blue"_s);
        QCOMPARE(variants.first().toObject().value(u"price"_s).toString(), u"19.00"_s);
    }

    void intoOdooAsAttributeLines()
    {
        // The emulator's database under /odoo. An API key is created for the demo user before the
        // repository is used.
        auto odoo = std::make_shared<OdooDirectService>(
            m_fixture.server.baseUrl() + u"/odoo"_s, OdooEmulator::kDatabase.toString(), m_fixture.nam);
        runTask(odoo->createApiKey(OdooEmulator::demoUser().login, OdooEmulator::demoUser().password));
        OdooDirectRepository repository(odoo);
        const QJsonValue id
            = runTask(repository.createProduct(values(), attributes(), std::make_shared<test::RecordingPresenter>()));
        QVERIFY2(id.isDouble(), qPrintable(id.toString()));
        // search_read on the attribute lines with the domain product_tmpl_id = id. attribute_id
        // comes back as an [id, name] pair, so at(1) is the attribute's name.
        const QJsonArray lines = runTask(odoo->execute(u"product.template.attribute.line"_s, u"search_read"_s,
                                             QJsonArray{QJsonArray{QJsonArray{u"product_tmpl_id"_s, u"="_s, id}}},
                                             QJsonObject{{u"fields"_s, QJsonArray{u"attribute_id"_s, u"value_ids"_s}}}))
                                     .toArray();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0).toObject().value(u"attribute_id"_s).toArray().at(1).toString(), u"Size"_s);
        QCOMPARE(lines.at(0).toObject().value(u"value_ids"_s).toArray().size(), 3);
        QCOMPARE(lines.at(1).toObject().value(u"attribute_id"_s).toArray().at(1).toString(), u"Colour"_s);
        QCOMPARE(lines.at(1).toObject().value(u"value_ids"_s).toArray().size(), 2);
        // Reads the template's variant count, which should again be 3 × 2 = 6.
        const QJsonArray templates = runTask(odoo->execute(u"product.template"_s, u"read"_s,
                                                 QJsonArray{QJsonArray{id}, QJsonArray{u"product_variant_count"_s}}))
                                         .toArray();
        QCOMPARE(templates.first().toObject().value(u"product_variant_count"_s).toInt(), 6);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestVariantSave)
#include "tst_variant_save.moc"
