// The direct Odoo connector and its repository against the in-process Odoo emulator.
#include "crm/odoo_direct_repository.h"
#include "crm/odoo_direct_service.h"
#include "odoo_routes.h"
#include "recording_presenter.h"
#include "sandbox_server.h"
#include "test_support.h"

#include <QHttpServer>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

using namespace quiverly;
using namespace Qt::StringLiterals;
using sandbox::OdooEmulator;
using test::runTask;
using test::thrownText;

namespace
{

// Database name as a QString, used as the default for service() and in the data rows.
const QString kDatabase = OdooEmulator::kDatabase.toString();
// The message expected when the server answers an older-style sign-in with uid false.
const QString kInvalidLogin = u"Invalid username or password.\n\nPlease verify your credentials and try again."_s;

// Fixture built once per test: its own sandbox server, the Odoo emulator registered on it, and one
// shared network manager for every service it makes.
struct Rig {
    Rig()
    {
        // Every test needs the server, so a failed start aborts at once instead of letting each
        // test fail against a dead address.
        if (!server.start(0)) {
            qFatal("sandbox did not start: %s", qPrintable(server.errorString()));
        }
        emulator = OdooEmulator::of(server);
    }

    QString url() const { return server.baseUrl() + u"/odoo"_s; }

    // A service that has not signed in; a different db lets a test aim at a database the emulator
    // does not have.
    std::shared_ptr<OdooDirectService> service(const QString& db = kDatabase)
    {
        return std::make_shared<OdooDirectService>(url(), db, nam);
    }

    // Signs in as the demo user through createApiKey, which leaves the service holding credentials
    // for later calls.
    std::shared_ptr<OdooDirectService> signedIn()
    {
        auto odoo = service();
        runTask(odoo->createApiKey(OdooEmulator::demoUser().login, OdooEmulator::demoUser().password));
        return odoo;
    }

    // Reads rows through a separate signed-in service: the domain is wrapped as the one positional
    // argument and the field list is passed as the fields keyword, so checks do not depend on the
    // service under test.
    QJsonArray searchRead(const QString& model, const QJsonArray& domain, const QJsonArray& fields = {})
    {
        auto odoo = signedIn();
        return runTask(odoo->execute(model, u"search_read"_s, QJsonArray{domain}, QJsonObject{{u"fields"_s, fields}}))
            .toArray();
    }

    sandbox::SandboxServer server;
    OdooEmulator* emulator = nullptr;
    std::shared_ptr<QNetworkAccessManager> nam = std::make_shared<QNetworkAccessManager>();
};

// One domain condition as a three-element array, for example ["name", "ilike", "lamp"].
QJsonArray leaf(const QString& field, const QString& op, const QJsonValue& value)
{
    return QJsonArray{field, op, value};
}

// A 1x1 PNG.
const char* const kPngBase64
    = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

} // namespace

class TestOdooConnector : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Any warning fails the test, so a test that expects one must announce it with
    // QTest::ignoreMessage, as productWithAttributes does.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // QJsonObject orders its keys alphabetically, which would put id first; the expected prefixes
    // show callBody writes jsonrpc, method, params and then id in that order, and leaves out
    // method when passed false.
    void callBodiesKeepOdooKeyOrder()
    {
        const QByteArray call = OdooDirectService::callBody(QJsonObject{{u"service"_s, u"object"_s}});
        QVERIFY(call.startsWith(R"({"jsonrpc":"2.0","method":"call","params":{"service":"object"},"id":)"));
        const QByteArray signIn = OdooDirectService::callBody(QJsonObject{{u"db"_s, u"x"_s}}, false);
        QVERIFY(signIn.startsWith(R"({"jsonrpc":"2.0","params":{"db":"x"},"id":)"));
        // The id comes last and is parsed as a number, which must be positive.
        QVERIFY(QJsonDocument::fromJson(signIn).object().value(u"id"_s).toDouble() > 0);
    }

    void signInKeepsPasswordAndUserId()
    {
        Rig rig;
        auto odoo = rig.service();
        const QStringList key
            = runTask(odoo->createApiKey(OdooEmulator::demoUser().login, OdooEmulator::demoUser().password));
        // Sign-in gives back the password that was used together with the user id, which for the
        // demo user is 2.
        QCOMPARE(key, (QStringList{OdooEmulator::demoUser().password, u"2"_s}));
        QCOMPARE(odoo->uid(), std::optional<QString>(u"2"_s));
        QVERIFY(odoo->isSignedIn());
        // The stored credentials are checked with a second request to the emulator.
        QVERIFY(runTask(odoo->validateCredentials()));
    }

    // Each row gives the sign-in inputs, whether the emulator answers in the older style, an
    // optional fault, and the start of the expected message; only the prefix is compared, because
    // the messages continue with details.
    void signInFailures_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("legacyAnswer");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expectedStart");

        QTest::newRow("wrong password, older answer uid false")
            << u"wrong"_s << kDatabase << true << QString() << kInvalidLogin;
        QTest::newRow("wrong password, AccessDenied")
            << u"wrong"_s << kDatabase << false << QString()
            << u"Authentication failed: Access Denied\n\nPlease verify:\n1. Your username and password are correct\n"
               "2. The database name is correct: quiverly_demo\n3. Your account is active"_s;
        QTest::newRow("wrong database") << OdooEmulator::demoUser().password << u"nope"_s << false << QString()
                                        << u"Authentication failed: Database not found.\n\nPlease verify:"_s;
        // One HTTP 500 from the emulator; the message starts with the status and then the URL to
        // check.
        QTest::newRow("server error")
            << OdooEmulator::demoUser().password << kDatabase << false << u"http500"_s
            << u"Connection failed (HTTP 500).\n\nPlease check:\n1. The Odoo URL is correct: "_s;
        // The service is replaced by one aimed at port 1 of the local host.
        QTest::newRow("server down") << OdooEmulator::demoUser().password << kDatabase << false << u"down"_s
                                     << u"Failed to connect to Odoo: HttpError: "_s;
    }

    void signInFailures()
    {
        QFETCH(QString, password);
        QFETCH(QString, database);
        QFETCH(bool, legacyAnswer);
        QFETCH(QString, fault);
        QFETCH(QString, expectedStart);
        Rig rig;
        rig.emulator->setLegacyAuthentication(legacyAnswer);
        std::shared_ptr<OdooDirectService> odoo = rig.service(database);
        if (fault == u"http500") {
            rig.emulator->injectFault(OdooEmulator::FaultKind::Http500, 1);
        } else if (fault == u"down") {
            // A port nothing listens on: the connection is refused.
            odoo = std::make_shared<OdooDirectService>(u"http://127.0.0.1:1/odoo"_s, database, rig.nam);
        }
        // Stays empty when no OdooApiKeyException is thrown; every row has a non-empty expected
        // prefix, so a sign-in that succeeds fails the check below.
        QString message;
        try {
            runTask(odoo->createApiKey(OdooEmulator::demoUser().login, password));
        } catch (const OdooApiKeyException& error) {
            message = error.message();
        }
        QVERIFY2(message.startsWith(expectedStart), qPrintable(message));
        // A failed sign-in must not leave the service looking signed in.
        QVERIFY(!odoo->isSignedIn());
    }

    void callsAndTheirFailures()
    {
        Rig rig;
        auto odoo = rig.signedIn();
        const qint64 id = runTask(
            odoo->create(u"product.template"_s, QJsonObject{{u"name"_s, u"Desk lamp"_s}, {u"list_price"_s, 39.5}}));
        // ilike matches "Desk lamp" for the lowercase pattern "lamp", and the search returns just
        // the id created above.
        QCOMPARE(runTask(odoo->search(u"product.template"_s, QJsonArray{leaf(u"name"_s, u"ilike"_s, u"lamp"_s)})),
            QList<qint64>{id});
        const QJsonValue rows = runTask(odoo->execute(u"product.template"_s, u"read"_s, QJsonArray{QJsonArray{id}},
            QJsonObject{{u"fields"_s, QJsonArray{u"name"_s, u"list_price"_s}}}));
        QCOMPARE(rows.toArray().first().toObject().value(u"list_price"_s).toDouble(), 39.5);

        // Odoo's own message, behind the call's markers.
        QCOMPARE(thrownText([&] {
            runTask(odoo->create(u"product.template"_s, QJsonObject{{u"colour"_s, u"red"_s}}));
        }),
            u"Exception: Error during JSON-RPC call: Exception: RPC error: Invalid field 'colour' on model "
            "'product.template'"_s);
        // The next single request gets HTTP 500, which turns into an HTTP status error instead of
        // an RPC error.
        rig.emulator->injectFault(OdooEmulator::FaultKind::Http500, 1);
        QCOMPARE(thrownText([&] { runTask(odoo->search(u"product.template"_s, {})); }),
            u"Exception: Error during JSON-RPC call: Exception: HTTP error! Status: 500"_s);

        // Credentials Odoo refuses, and none at all.
        odoo->setCredentials(u"stale-key"_s, u"2"_s);
        // A key that Odoo refuses gives false instead of throwing, and so does having no
        // credentials after clearCredentials.
        QVERIFY(!runTask(odoo->validateCredentials()));
        odoo->clearCredentials();
        QVERIFY(!runTask(odoo->validateCredentials()));
        // Once credentials are cleared, a call fails before any request with the "Not
        // authenticated" text.
        QCOMPARE(thrownText([&] { runTask(odoo->search(u"product.template"_s, {})); }),
            u"Exception: Not authenticated. Please login first."_s);
    }

    void apiKeySignsCallsToo()
    {
        Rig rig;
        auto odoo = rig.service();
        // The demo user's API key works in place of the password for signed calls.
        odoo->setCredentials(OdooEmulator::demoUser().apiKey, u"2"_s);
        QVERIFY(runTask(odoo->validateCredentials()));
    }

    // args is JSON text turned into the array of positional arguments; message is a piece of the
    // emulator's error that must appear in the text.
    void emulatorAnswersOdooErrors_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<QString>("message");

        const QString db = kDatabase;
        QTest::newRow("unknown model") << db << u"x.nothing"_s << u"search"_s << QByteArray("[[]]")
                                       << u"Object x.nothing doesn't exist"_s;
        QTest::newRow("missing required field")
            << db << u"product.template"_s << u"create"_s << QByteArray(R"([{"list_price": 3}])")
            << u"a mandatory field is not set"_s;
        QTest::newRow("wrong value type")
            << db << u"product.template"_s << u"create"_s << QByteArray(R"([{"name": "A", "list_price": "abc"}])")
            << u"could not convert string to float: 'abc'"_s;
        QTest::newRow("value outside a selection")
            << db << u"product.template"_s << u"create"_s << QByteArray(R"([{"name": "A", "detailed_type": "gadget"}])")
            << u"Wrong value for product.template.detailed_type: 'gadget'"_s;
        QTest::newRow("unknown method") << db << u"product.template"_s << u"explode"_s << QByteArray("[[]]")
                                        << u"The method 'product.template.explode' does not exist"_s;
        QTest::newRow("private method") << db << u"product.template"_s << u"_compute"_s << QByteArray("[[]]")
                                        << u"Private methods"_s;
        QTest::newRow("wrong database") << u"nope"_s << u"product.template"_s << u"search"_s << QByteArray("[[]]")
                                        << u"database \"nope\" does not exist"_s;
    }

    void emulatorAnswersOdooErrors()
    {
        QFETCH(QString, database);
        QFETCH(QString, model);
        QFETCH(QString, method);
        QFETCH(QByteArray, args);
        QFETCH(QString, message);
        Rig rig;
        auto odoo = rig.service(database);
        // Credentials are set directly, so no sign-in request is made and even the row with a
        // wrong database reaches the call itself.
        odoo->setCredentials(OdooEmulator::demoUser().password, u"2"_s);
        const QString text
            = thrownText([&] { runTask(odoo->execute(model, method, QJsonDocument::fromJson(args).array())); });
        // Every row must fail as an RPC error from the emulator, not as a transport or sign-in
        // failure.
        QVERIFY2(text.startsWith(u"Exception: Error during JSON-RPC call: Exception: RPC error: "_s), qPrintable(text));
        QVERIFY2(text.contains(message), qPrintable(text));
    }

    // Drives the emulator with raw execute calls: [0, 0, values] creates a linked record, [6, 0,
    // ids] sets the links, [5, 0, 0] clears them and [4, id, 0] links one.
    void emulatorDomainsAndRelationCommands()
    {
        Rig rig;
        auto odoo = rig.signedIn();
        auto call = [&](const QString& model, const QString& method, const QByteArray& args) {
            return runTask(odoo->execute(model, method, QJsonDocument::fromJson(args).array()));
        };
        // Values created through the attribute (command 0), a line set with command 6.
        const qint64 size = qint64(call(u"product.attribute"_s, u"create"_s,
            R"([{"name": "Size", "value_ids": [[0, 0, {"name": "S"}], [0, 0, {"name": "M"}]]}])")
                                       .toDouble());
        // Builds the arguments [[id], ["value_ids"]] around the attribute id to read back the two
        // values S and M.
        const QJsonArray values = call(
            u"product.attribute"_s, u"read"_s, QByteArray::number(size).prepend("[[").append(R"(], ["value_ids"]])"))
                                      .toArray()
                                      .first()
                                      .toObject()
                                      .value(u"value_ids"_s)
                                      .toArray();
        QCOMPARE(values.size(), 2);
        const QByteArray ids = QJsonDocument(values).toJson(QJsonDocument::Compact);
        // One attribute line for the shirt that links both values, so the shirt should get two
        // variants.
        const QByteArray line
            = "[0, 0, {\"attribute_id\": " + QByteArray::number(size) + ", \"value_ids\": [[6, 0, " + ids + "]]}]";
        const qint64 shirt = qint64(call(u"product.template"_s, u"create"_s,
            R"([{"name": "Shirt", "list_price": 20, "attribute_line_ids": [)" + line + "]}]")
                                        .toDouble());
        call(u"product.template"_s, u"create"_s, R"([{"name": "Scarf", "list_price": 4}])");
        call(u"product.template"_s, u"create"_s, R"([{"name": "Hat", "list_price": 9, "active": false}])");
        auto variants = [&] {
            return call(
                u"product.template"_s, u"read"_s, "[[" + QByteArray::number(shirt) + R"(], ["product_variant_count"]])")
                .toArray()
                .first()
                .toObject()
                .value(u"product_variant_count"_s)
                .toInt();
        };
        // Two linked values give two variants; after the write below keeps one value, the count
        // drops to 1.
        QCOMPARE(variants(), 2);
        // The shirt's line is the only attribute line at this point, so an empty domain finds it.
        const QByteArray lineId = QByteArray::number(
            call(u"product.template.attribute.line"_s, u"search"_s, "[[]]").toArray().first().toInt());
        // Command 5 clears, command 4 links one value back.
        call(u"product.template.attribute.line"_s, u"write"_s,
            "[[" + lineId + R"(], {"value_ids": [[5, 0, 0], [4, )" + QByteArray::number(values.at(0).toInt())
                + ", 0]]}]");
        QCOMPARE(variants(), 1);

        auto count = [&](const QByteArray& domain) {
            return call(u"product.template"_s, u"search_count"_s, "[" + domain + "]").toInt();
        };
        // Shirt and Scarf are active and Hat is archived, so the count is 2.
        QCOMPARE(count(R"([])"), 2); // the archived hat is left out
        QCOMPARE(count(R"([["active", "=", false]])"), 1);
        QCOMPARE(count(R"(["|", ["name", "=", "Shirt"], ["name", "=", "Scarf"]])"), 2);
        // Hat matches the name but is archived, so only Shirt counts.
        QCOMPARE(count(R"([["name", "in", ["Shirt", "Hat"]]])"), 1);
        QCOMPARE(count(R"([["name", "!=", "Shirt"]])"), 1);
        // Both Shirt and Scarf contain an s, but only Shirt costs more than 10.
        QCOMPARE(count(R"(["&", ["name", "ilike", "s"], ["list_price", ">", 10]])"), 1);
        call(u"product.template"_s, u"unlink"_s, "[[" + QByteArray::number(shirt) + "]]");
        QCOMPARE(count(R"([])"), 1);
        // Unlinking the shirt also removed its attribute line.
        QCOMPARE(call(u"product.template.attribute.line"_s, u"search_count"_s, "[[]]").toInt(), 0);
    }

    void searchReadsIds_data()
    {
        QTest::addColumn<QByteArray>("result");
        // The answer gives ids as text or numbers; values outside whole numbers up to 2^53,
        // including 9007199254740994, or text that is not a number, make search throw.
        QTest::addColumn<QList<qint64>>("ids"); // empty: the answer is refused as "not a record id"
        QTest::newRow("numbers and texts") << QByteArray(R"(["7", 8])") << QList<qint64>{7, 8};
        // 9007199254740992 is 2^53, the largest value accepted here.
        QTest::newRow("largest exact") << QByteArray("[9007199254740992]") << QList<qint64>{9007199254740992};
        QTest::newRow("beyond 64 bits") << QByteArray("[1e90]") << QList<qint64>{};
        QTest::newRow("beyond exact doubles") << QByteArray("[9007199254740994]") << QList<qint64>{};
        QTest::newRow("fraction") << QByteArray("[2.5]") << QList<qint64>{};
        QTest::newRow("text that is no number") << QByteArray(R"(["seven"])") << QList<qint64>{};
    }

    void searchReadsIds()
    {
        QFETCH(QByteArray, result);
        QFETCH(QList<qint64>, ids);
        // A server that writes ids its own way.
        QHttpServer http;
        // Every request gets the same JSON-RPC answer, so the service's search sees exactly the
        // row's result.
        http.route(u"/jsonrpc"_s, [result] {
            return QHttpServerResponse(QJsonObject{
                {u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, 1}, {u"result"_s, QJsonDocument::fromJson(result).array()}});
        });
        // Port 0 asks for any free port; QHttpServer::listen returns 0 when it cannot listen.
        const quint16 port = http.listen(QHostAddress::LocalHost, 0);
        QVERIFY(port != 0);
        OdooDirectService odoo(
            u"http://127.0.0.1:%1"_s.arg(port), kDatabase, std::make_shared<QNetworkAccessManager>());
        // Set directly, because this bare server answers only the JSON-RPC route and cannot handle
        // a sign-in.
        odoo.setCredentials(u"key"_s, u"2"_s);
        if (ids.isEmpty()) {
            QVERIFY(
                thrownText([&] { runTask(odoo.search(u"product.attribute"_s, {})); }).contains(u"not a record id"_s));
        } else {
            QCOMPARE(runTask(odoo.search(u"product.attribute"_s, {})), ids);
        }
    }

    // Computed fields are dropped even when filled, and so is the empty description, while sale_ok
    // false is kept; a false value counts as a value, not as empty.
    void computedFieldsAreNotSent()
    {
        ProductValues values;
        for (const QString& name : OdooDirectRepository::computedFields()) {
            values.insert(name, u"filled"_s);
        }
        values.insert(u"name"_s, u"Lamp"_s);
        values.insert(u"description_sale"_s, u""_s);
        values.insert(u"sale_ok"_s, false);
        // The count of computed fields is pinned, so adding or removing one makes this test fail.
        QCOMPARE(OdooDirectRepository::computedFields().size(), 33);
        QCOMPARE(OdooDirectRepository::_filterProductForCreate(values),
            (QJsonObject{{u"name"_s, u"Lamp"_s}, {u"sale_ok"_s, false}}));
    }

    void productWithAttributes()
    {
        Rig rig;
        auto odoo = rig.signedIn();
        // "M" exists already, under another attribute.
        const qint64 size = runTask(odoo->create(u"product.attribute"_s, QJsonObject{{u"name"_s, u"Size"_s}}));
        const qint64 sizeM = runTask(
            odoo->create(u"product.attribute.value"_s, QJsonObject{{u"name"_s, u"M"_s}, {u"attribute_id"_s, size}}));

        OdooDirectRepository repository(odoo);
        ProductValues values;
        values.insert(u"name"_s, u"Linen shirt"_s);
        values.insert(u"display_name"_s, u"[X] Linen shirt"_s);
        // display_name and write_date are set here; the read-back shows display_name built from
        // the name, not the value sent.
        values.insert(u"write_date"_s, u"2024-01-01 00:00:00"_s);
        values.insert(u"image_1920"_s, QString::fromLatin1(kPngBase64));
        ProductAttributes attributes;
        // Material has no values, so the repository warns and skips it; that leaves 1 attribute
        // and a single line.
        attributes.insert(u"Material"_s, {}); // Odoo refuses a line without values
        attributes.insert(u"Length"_s, {u"M"_s, u"L"_s});
        auto presenter = std::make_shared<test::RecordingPresenter>();
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(u"Attribute \"Material\" .* must have at least one value"_s));
        const QJsonValue result = runTask(repository.createProduct(values, attributes, presenter));
        QVERIFY(result.isDouble());
        // The loading display opened once and closed again, and one notice reports the attributes
        // that were added.
        QCOMPARE(presenter->loadingShown, 1);
        QCOMPARE(presenter->loadingOpen, 0);
        QCOMPARE(presenter->notices.size(), 1);
        QVERIFY(presenter->notices.first().contains(u"1 attribute"_s));

        const QJsonArray templates = rig.searchRead(u"product.template"_s, QJsonArray{leaf(u"id"_s, u"="_s, result)},
            {u"name"_s, u"display_name"_s, u"product_variant_count"_s});
        QCOMPARE(templates.first().toObject().value(u"display_name"_s).toString(), u"Linen shirt"_s);
        // The Length line with M and L gives two variants.
        QCOMPARE(templates.first().toObject().value(u"product_variant_count"_s).toInt(), 2);
        const QJsonArray lines = rig.searchRead(u"product.template.attribute.line"_s,
            QJsonArray{leaf(u"product_tmpl_id"_s, u"="_s, result)}, {u"attribute_id"_s, u"value_ids"_s});
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().toObject().value(u"attribute_id"_s).toArray().at(1).toString(), u"Length"_s);
        const QJsonArray lineValues = lines.first().toObject().value(u"value_ids"_s).toArray();
        QCOMPARE(lineValues.size(), 2);
        // The line's values are new records, not Size's M, which makes two values named M in all.
        QVERIFY(!lineValues.contains(double(sizeM)));
        QCOMPARE(rig.searchRead(u"product.attribute.value"_s, QJsonArray{leaf(u"name"_s, u"="_s, u"M"_s)}).size(), 2);
    }

    // A template that Odoo refuses comes back from createProduct as an error text, not as a thrown
    // exception; a null presenter is accepted.
    void failedTemplateIsAnErrorText()
    {
        Rig rig;
        OdooDirectRepository repository(rig.signedIn());
        ProductValues values;
        values.insert(u"name"_s, u"Broken"_s);
        values.insert(u"image_1920"_s, u"bm90IGFuIGltYWdl"_s); // "not an image"
        const QJsonValue result = runTask(repository.createProduct(values, {}, nullptr));
        QCOMPARE(result.toString(),
            u"Error: Exception: Error during JSON-RPC call: Exception: RPC error: This file "
            "could not be decoded as an image file."_s);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestOdooConnector)
#include "tst_odoo_connector.moc"
