// End to end with a company whose shop is the sandbox's Shopify store: back-office sign-in, the
// shop's authorisation in the browser from the CRM form, a restart that takes the shop's token from
// the keychain, and a product with options and variants created in the shop.
#include "auth/system_browser_auth_session.h"
#include "backoffice_fixture.h"
#include "base/app_config.h"
#include "base/service_locator.h"
#include "crm/direct_connections.h"
#include "crm/shopify_direct_service.h"
#include "gui/app/app_initializer.h"
#include "gui/app/app_services.h"
#include "gui/app/main_window.h"
#include "gui/common/navigator.h"
#include "gui/crm/crm_login_form.h"
#include "gui/product/product_form.h"
#include "gui/product/product_page.h"
#include "product/product_repository.h"
#include "product/product_view_model.h"
#include "scripted_browser.h"
#include "shopify_routes.h"
#include "storage/secure_storage_keys.h"
#include "widgets_test_support.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>

using namespace quiverly;
using namespace Qt::StringLiterals;
using sandbox::ShopifyEmulator;
using test::BackofficeFixture;

class TestShopifyE2e : public QObject
{
    Q_OBJECT

    // The product page the start-up opened, in a window that lives until the next "start".
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<MainWindow> m_window;
    QPointer<ProductPage> m_page;
    std::shared_ptr<test::ScriptedBrowser> m_browser;

    void start()
    {
        m_window.reset();
        m_services.reset();
        m_page.clear();
        // A new process: nothing registered, only the keychain remembers.
        test::resetServices();
        // The system browser sign-in, with a browser that approves on the shop's consent page and
        // hands the callback to the application as the desktop would.
        ServiceLocator::instance().registerSingleton<BrowserAuthSession>(
            std::make_shared<SystemBrowserAuthSession>(m_browser));
        m_services = std::make_unique<AppServices>(ServiceLocator::instance());
        m_services->setProductPageFactory([this](std::optional<FieldSchema> schema, std::optional<QJsonObject> crm) {
            auto* page = new ProductPage(m_services->productPage(), std::move(schema), std::move(crm));
            m_page = page;
            return page;
        });
        m_window = std::make_unique<MainWindow>();
        m_window->setRoutes(*m_services);
        m_window->resize(1280, 800);
        m_window->show();
        m_window->startApp();
        QTRY_VERIFY_WITH_TIMEOUT(m_page, 20'000);
    }

    CrmLoginForm* crmForm() const { return qobject_cast<CrmLoginForm*>(m_page->form()->crmForm()); }

private Q_SLOTS:
    void initTestCase() { test::useMemoryKeychain(); }

    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void cleanup()
    {
        m_window.reset();
        m_services.reset();
        m_browser.reset();
        AppConfig::setShopifyOrigin(std::nullopt);
        test::resetServices();
    }

    void connectRestartAndSaveIntoShop()
    {
        MemoryKeychain::sharedStore()->clear();
        BackofficeFixture fixture;
        fixture.backoffice->setCrmMode(sandbox::Backoffice::CrmMode::Shopify);
        ShopifyEmulator* shop = ShopifyEmulator::of(fixture.server);
        AppConfig::setBackendUrl(fixture.server.baseUrl());
        AppConfig::setShopifyOrigin(fixture.server.baseUrl() + u"/shopify"_s);
        m_browser = std::make_shared<test::ScriptedBrowser>(fixture.nam);
        // The administrator signed in to the back-office in an earlier run.
        auto earlier = std::make_shared<BackendApiClient>(
            fixture.server.baseUrl(), fixture.nam, std::make_unique<MemoryKeychain>(MemoryKeychain::sharedStore()));
        test::runTask(earlier->login(BackofficeFixture::email(0), BackofficeFixture::password(0), false));

        // First run: the company's shop is the sandbox's; the page offers "Connect with Shopify".
        start();
        QCOMPARE(m_page->crmConnectionInfo()->value(u"crmType"_s).toString(), u"shopify"_s);
        CrmLoginForm* form = crmForm();
        QVERIFY(form && form->isShopifyForm());
        QWidget* subtitle = form->findChild<QWidget*>(u"crmSubtitle"_s);
        const QString subtitleText = qobject_cast<QPushButton*>(subtitle) ? qobject_cast<QPushButton*>(subtitle)->text()
                                                                          : qobject_cast<QLabel*>(subtitle)->text();
        QVERIFY2(subtitleText.contains(u"SHOPIFY - quiverly-demo.myshopify.com"_s), qPrintable(subtitleText));
        QVERIFY(!m_page->viewModel()->repository().isDirect());
        form->findChild<QPushButton*>(u"shopifyConnectButton"_s)->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_page->crmCredentialsValid(), 10'000);
        QCOMPARE(m_browser->openedCount(), 1);
        QVERIFY(m_browser->lastOpened().toString().startsWith(
            fixture.server.baseUrl() + u"/shopify/admin/oauth/authorize"_s));
        // The token is kept in the keychain with the shop it belongs to.
        const auto store = MemoryKeychain::sharedStore();
        QVERIFY(store->value(keys::kShopifyAccessToken.toString()).startsWith(u"shpat_"_s));
        QCOMPARE(store->value(keys::kShopifyShopDomain.toString()), ShopifyEmulator::kShopDomain.toString());
        // This page keeps saving through the back-office; the next one uses the shop.
        QVERIFY(!m_page->viewModel()->repository().isDirect());

        // Restart: the start-up registers the shop from the keychain, so this page saves into it.
        start();
        QCOMPARE(m_page->viewModel()->repository().kind(), RepositoryKind::ShopifyDirect);
        QTRY_VERIFY(m_page->crmCredentialsValid());
        QCOMPARE(m_browser->openedCount(), 1);
        const qsizetype productsBefore = shop->products().size();
        ProductViewModel* viewModel = m_page->viewModel();
        viewModel->updateField(0, u"name"_s, u"E2E desk lamp"_s);
        viewModel->updateField(0, u"list_price"_s, u"49.9"_s);
        viewModel->updateField(0, u"default_code"_s, u"DESK"_s);
        viewModel->addAttribute(0, u"Colour"_s, {u"Black"_s, u"Brass"_s});
        viewModel->addAttribute(0, u"Size"_s, {u"S"_s, u"M"_s, u"L"_s});
        test::runTask(m_page->saveCurrentProduct());
        // The save runs on after the page handed it over.
        QTRY_COMPARE(shop->products().size(), productsBefore + 1);
        QJsonObject created;
        for (const QJsonValue& product : shop->products()) {
            if (product.toObject().value(u"title"_s).toString() == u"E2E desk lamp"_s) {
                created = product.toObject();
            }
        }
        QVERIFY(!created.isEmpty());
        const QJsonArray variants = created.value(u"variants"_s).toArray();
        QCOMPARE(variants.size(), 6);
        QCOMPARE(variants.first().toObject().value(u"price"_s).toString(), u"49.90"_s);
        QCOMPARE(variants.last().toObject().value(u"sku"_s).toString(), u"DESK-6"_s);
        QCOMPARE(created.value(u"options"_s).toArray().size(), 2);
        // Nothing went to the back-office.
        QCOMPARE(fixture.backoffice->storedProducts().size(), 0);
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestShopifyE2e)
#include "tst_shopify_e2e.moc"
