// End to end with a company whose CRM is the sandbox's Odoo emulator: back-office sign-in, Odoo
// sign-in in the CRM form, a restart that takes the Odoo credentials from the keychain, and a
// product with attributes saved straight into Odoo.
#include "backoffice_fixture.h"
#include "base/app_config.h"
#include "base/service_locator.h"
#include "gui/app/app_initializer.h"
#include "gui/app/app_services.h"
#include "gui/app/main_window.h"
#include "gui/common/navigator.h"
#include "gui/crm/crm_login_form.h"
#include "gui/product/product_form.h"
#include "gui/product/product_page.h"
#include "odoo_routes.h"
#include "product/product_repository.h"
#include "product/product_view_model.h"
#include "storage/secure_storage_keys.h"
#include "widgets_test_support.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>

using namespace quiverly;
using namespace Qt::StringLiterals;
using sandbox::OdooEmulator;
using test::BackofficeFixture;

class TestOdooE2e : public QObject
{
    Q_OBJECT

    // The product page the start-up opened, in a window that lives until the next "start".
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<MainWindow> m_window;
    QPointer<ProductPage> m_page;

    void start()
    {
        m_window.reset();
        m_services.reset();
        m_page.clear();
        // A new process: nothing registered, only the keychain remembers.
        test::resetServices();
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

    QJsonArray searchRead(OdooEmulator* odoo, const QString& model, const QJsonArray& domain, const QStringList& fields)
    {
        return odoo->model()
            .call(model, u"search_read"_s, QJsonArray{domain},
                QJsonObject{{u"fields"_s, QJsonArray::fromStringList(fields)}}, sandbox::OdooModel::kAdminUid)
            .toArray();
    }

private Q_SLOTS:
    void initTestCase() { test::useMemoryKeychain(); }

    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void cleanup()
    {
        m_window.reset();
        m_services.reset();
        test::resetServices();
    }

    void connectRestartAndSaveIntoOdoo()
    {
        MemoryKeychain::sharedStore()->clear();
        BackofficeFixture fixture;
        OdooEmulator* odoo = OdooEmulator::of(fixture.server);
        AppConfig::setBackendUrl(fixture.server.baseUrl());
        // The administrator signed in to the back-office in an earlier run.
        auto earlier = std::make_shared<BackendApiClient>(
            fixture.server.baseUrl(), fixture.nam, std::make_unique<MemoryKeychain>(MemoryKeychain::sharedStore()));
        test::runTask(earlier->login(BackofficeFixture::email(0), BackofficeFixture::password(0), false));

        // First run: the company's CRM is the emulator; the page asks for the Odoo login.
        start();
        QCOMPARE(m_page->crmConnectionInfo()->value(u"url"_s).toString(), fixture.server.baseUrl() + u"/odoo"_s);
        auto* form = qobject_cast<CrmLoginForm*>(m_page->form()->crmForm());
        QVERIFY(form);
        QVERIFY(!m_page->viewModel()->repository().isDirect());
        form->findChild<QLineEdit*>(u"crmUsernameField"_s)->setText(OdooEmulator::demoUser().login);
        form->findChild<QLineEdit*>(u"crmPasswordField"_s)->setText(OdooEmulator::demoUser().password);
        form->findChild<QPushButton*>(u"crmConnectButton"_s)->click();
        QTRY_VERIFY(m_page->crmCredentialsValid());
        QVERIFY(MemoryKeychain::sharedStore()->contains(keys::kCrmApiKey.toString()));

        // Restart: the start-up registers Odoo from the keychain, so this page saves into Odoo.
        start();
        QVERIFY(m_page->viewModel()->repository().isDirectOdoo());
        QTRY_VERIFY(m_page->crmCredentialsValid());
        ProductViewModel* viewModel = m_page->viewModel();
        viewModel->updateField(0, u"name"_s, u"E2E reading lamp"_s);
        viewModel->updateField(0, u"list_price"_s, u"49.9"_s);
        viewModel->addAttribute(0, u"Colour"_s, {u"Black"_s, u"Brass"_s});
        viewModel->addAttribute(0, u"Bulb"_s, {u"E27"_s});
        test::runTask(m_page->saveCurrentProduct());
        // The save runs on after the page handed it over; the last line marks its end.
        const QJsonArray domain{QJsonArray{u"name"_s, u"="_s, u"E2E reading lamp"_s}};
        const QStringList fields{u"list_price"_s, u"attribute_line_ids"_s, u"product_variant_count"_s};
        QTRY_COMPARE(searchRead(odoo, u"product.template"_s, domain, fields).size(), 1);
        QTRY_COMPARE(searchRead(odoo, u"product.template"_s, domain, fields)
                         .first()
                         .toObject()
                         .value(u"attribute_line_ids"_s)
                         .toArray()
                         .size(),
            2);
        const QJsonArray templates = searchRead(odoo, u"product.template"_s, domain, fields);
        const QJsonObject product = templates.first().toObject();
        QCOMPARE(product.value(u"list_price"_s).toDouble(), 49.9);
        QCOMPARE(product.value(u"attribute_line_ids"_s).toArray().size(), 2);
        QCOMPARE(product.value(u"product_variant_count"_s).toInt(), 2);
        const QJsonArray lines = searchRead(odoo, u"product.template.attribute.line"_s,
            QJsonArray{QJsonArray{u"product_tmpl_id"_s, u"="_s, product.value(u"id"_s)}},
            {u"attribute_id"_s, u"value_ids"_s});
        QStringList names;
        for (const QJsonValue& line : lines) {
            for (const QJsonValue& valueId : line.toObject().value(u"value_ids"_s).toArray()) {
                const QJsonArray value = searchRead(odoo, u"product.attribute.value"_s,
                    QJsonArray{QJsonArray{u"id"_s, u"="_s, valueId}}, {u"display_name"_s});
                names.append(value.first().toObject().value(u"display_name"_s).toString());
            }
        }
        QCOMPARE(names, (QStringList{u"Colour: Black"_s, u"Colour: Brass"_s, u"Bulb: E27"_s}));
        // Nothing went to the back-office.
        QCOMPARE(fixture.backoffice->storedProducts().size(), 0);
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestOdooE2e)
#include "tst_odoo_e2e.moc"
