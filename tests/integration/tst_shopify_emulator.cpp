// The sandbox's Shopify store over real HTTP: the consent page's redirects, the back-office's code
// exchange and the Admin API's answers.
#include "backoffice_api.h"
#include "sandbox_server.h"
#include "shopify_routes.h"
#include "test_support.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

using namespace quiverly;
using sandbox::ShopifyEmulator;

namespace
{

constexpr int kTestPasswordIterations = 1000;
const QString kShop = QStringLiteral("quiverly-demo.myshopify.com");
const QString kCallback = QStringLiteral("quiverly://shopify/callback");
// A 1×1 PNG.
const QString kPng = QStringLiteral(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");

struct Reply {
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

QCoro::Task<Reply> send(QNetworkAccessManager* nam, QByteArray verb, QUrl url, QByteArray body,
    QList<std::pair<QByteArray, QByteArray>> headers)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    std::unique_ptr<QNetworkReply> reply(nam->sendCustomRequest(request, verb, body));
    co_await reply.get();
    Reply answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        answer.headers.insert(name.toLower(), value);
    }
    co_return answer;
}

QJsonObject product(const QString& title)
{
    return QJsonObject{{QStringLiteral("title"), title}};
}

QByteArray textError(const QString& message)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("errors"), message}}).toJson();
}

QByteArray fieldError(const QString& field, const QString& message)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("errors"), QJsonObject{{field, QJsonArray{message}}}}}).toJson();
}

QByteArray productBody(const QJsonObject& product)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("product"), product}}).toJson(QJsonDocument::Compact);
}

} // namespace

class TestShopifyEmulator : public QObject
{
    Q_OBJECT

private:
    sandbox::SandboxServer* m_server = nullptr;
    ShopifyEmulator* m_shopify = nullptr;
    QNetworkAccessManager* m_nam = nullptr;

    Reply call(const QByteArray& verb, const QString& url, const QByteArray& body = {},
        QList<std::pair<QByteArray, QByteArray>> headers = {})
    {
        return test::runTask(send(m_nam, verb, QUrl(url), body, std::move(headers)));
    }

    Reply admin(const QByteArray& verb, const QString& path, const QByteArray& body = {},
        const QString& token = sandbox::SandboxServer::shopifyAccessToken())
    {
        QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
        if (!token.isEmpty()) {
            headers.append({"X-Shopify-Access-Token", token.toLatin1()});
        }
        return call(verb, m_server->shopifyOrigin() + QStringLiteral("/admin/api/2024-01/") + path, body, headers);
    }

    // The redirect of the consent page's approve or deny link, as the browser would follow it.
    QUrl consent(const QString& linkId, const QString& state = QStringLiteral("st-123"))
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("client_id"), ShopifyEmulator::kClientId.toString());
        query.addQueryItem(QStringLiteral("scope"), QStringLiteral("write_products,read_locations"));
        query.addQueryItem(QStringLiteral("redirect_uri"), kCallback);
        query.addQueryItem(QStringLiteral("state"), state);
        query.addQueryItem(QStringLiteral("grant_options[]"), QStringLiteral("per-user"));
        const Reply page = call("GET",
            m_server->shopifyOrigin() + QStringLiteral("/admin/oauth/authorize?") + query.toString(QUrl::FullyEncoded));
        if (page.status != 200 || !page.body.contains(kShop.toUtf8())) {
            return {};
        }
        const auto match = QRegularExpression(QStringLiteral("id=\"%1\" href=\"(/[^\"]+)\"").arg(linkId))
                               .match(QString::fromUtf8(page.body));
        if (!match.hasMatch()) {
            return {};
        }
        const Reply redirect = call("GET", m_server->baseUrl() + match.captured(1));
        if (redirect.status != 302) {
            return {};
        }
        return QUrl::fromEncoded(redirect.headers.value("location"));
    }

    QString approvedCode()
    {
        return QUrlQuery(consent(QStringLiteral("approve"))).queryItemValue(QStringLiteral("code"));
    }

    QString backofficeToken()
    {
        const auto account = sandbox::Backoffice::demoAccounts().first();
        const QJsonObject body{
            {QStringLiteral("email"), account.email}, {QStringLiteral("password"), account.password}};
        return call("POST", m_server->baseUrl() + QStringLiteral("/api/auth/login"), QJsonDocument(body).toJson(),
            {{"Content-Type", "application/json"}})
            .json()
            .value(u"accessToken")
            .toString();
    }

    Reply exchange(const QString& code, const QString& shop, const QString& bearer)
    {
        const QJsonObject body{{QStringLiteral("code"), code}, {QStringLiteral("shop"), shop}};
        QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
        if (!bearer.isEmpty()) {
            headers.append({"Authorization", "Bearer " + bearer.toLatin1()});
        }
        return call("POST", m_server->baseUrl() + QStringLiteral("/api/auth/shopify/direct-exchange"),
            QJsonDocument(body).toJson(), headers);
    }

private Q_SLOTS:
    void initTestCase() { sandbox::Backoffice::setPasswordIterations(kTestPasswordIterations); }

    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        m_server = new sandbox::SandboxServer(this);
        QVERIFY2(m_server->start(0), qPrintable(m_server->errorString()));
        m_shopify = m_server->shopify();
        QVERIFY(m_shopify);
        m_nam = new QNetworkAccessManager(this);
    }

    void cleanup()
    {
        delete m_nam;
        delete m_server;
    }

    void approvedRedirectCarriesSignedCode()
    {
        const QUrl target = consent(QStringLiteral("approve"));
        QCOMPARE(target.scheme(), QStringLiteral("quiverly"));
        QCOMPARE(target.adjusted(QUrl::RemoveQuery).toString(), kCallback);
        QList<std::pair<QString, QString>> params;
        QString hmac;
        for (const auto& [key, value] : QUrlQuery(target).queryItems(QUrl::FullyDecoded)) {
            if (key == u"hmac") {
                hmac = value;
            } else {
                params.append({key, value});
            }
        }
        std::sort(params.begin(), params.end());
        QStringList keys;
        QStringList message;
        for (const auto& [key, value] : params) {
            keys.append(key);
            message.append(key + u'=' + value);
        }
        QCOMPARE(keys,
            (QStringList{QStringLiteral("code"), QStringLiteral("host"), QStringLiteral("shop"),
                QStringLiteral("state"), QStringLiteral("timestamp")}));
        const QUrlQuery query(target);
        QCOMPARE(query.queryItemValue(QStringLiteral("shop")), kShop);
        QCOMPARE(query.queryItemValue(QStringLiteral("state")), QStringLiteral("st-123"));
        const QByteArray expected = QMessageAuthenticationCode::hash(
            message.join(u'&').toUtf8(), m_shopify->clientSecret().toUtf8(), QCryptographicHash::Sha256)
                                        .toHex();
        QCOMPARE(hmac.toLatin1(), expected);
    }

    void deniedRedirectCarriesTheError()
    {
        const QUrlQuery query(consent(QStringLiteral("deny"), QStringLiteral("a b&c")));
        QCOMPARE(query.queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));
        QVERIFY(!query.queryItemValue(QStringLiteral("error_description")).isEmpty());
        QCOMPARE(query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), QStringLiteral("a b&c"));
        QVERIFY(!query.hasQueryItem(QStringLiteral("code")));
    }

    void authorizeRefusesBadRequests_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("unknown client") << QStringLiteral("client_id=other&redirect_uri=quiverly://shopify/callback");
        QTest::newRow("no redirect") << QStringLiteral("client_id=sandbox-shopify-client");
        QTest::newRow("foreign redirect")
            << QStringLiteral("client_id=sandbox-shopify-client&redirect_uri=https://evil.example/cb");
    }

    void authorizeRefusesBadRequests()
    {
        QFETCH(QString, query);
        const Reply page = call("GET", m_server->shopifyOrigin() + QStringLiteral("/admin/oauth/authorize?") + query);
        QCOMPARE(page.status, 400);
        QVERIFY(!page.body.contains("id=\"approve\""));
    }

    void exchangeGivesAWorkingTokenOnce()
    {
        const QString bearer = backofficeToken();
        QVERIFY(!bearer.isEmpty());
        const QString code = approvedCode();
        QVERIFY(!code.isEmpty());
        QCOMPARE(exchange(code, kShop, {}).status, 401);

        const Reply granted = exchange(code, kShop, bearer);
        QCOMPARE(granted.status, 200);
        const QJsonObject answer = granted.json();
        const QString token = answer.value(u"accessToken").toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^shpat_[0-9a-f]{32}$")).match(token).hasMatch(), qPrintable(token));
        QCOMPARE(answer.value(u"shopDomain").toString(), kShop);
        QCOMPARE(answer.value(u"scope").toString(), QStringLiteral("write_products,read_locations"));
        const QJsonObject user = answer.value(u"associatedUser").toObject();
        QVERIFY(user.value(u"id").isDouble());
        QVERIFY(!user.value(u"email").toString().isEmpty());
        QCOMPARE(admin("GET", QStringLiteral("shop.json"), {}, token).status, 200);

        const Reply reused = exchange(code, kShop, bearer);
        QCOMPARE(reused.status, 400);
        QCOMPARE(reused.json().value(u"success").toBool(true), false);
        QVERIFY(!reused.json().value(u"message").toString().isEmpty());
    }

    void exchangeRefusesOtherShopAndExpiredCode()
    {
        const QString bearer = backofficeToken();
        const QString code = approvedCode();
        QCOMPARE(exchange(code, QStringLiteral("other-shop.myshopify.com"), bearer).status, 400);
        // A code tried against another shop is spent.
        QCOMPARE(exchange(code, kShop, bearer).status, 400);

        m_shopify->setCodeLifetimeSeconds(0);
        const QString expired = approvedCode();
        QCOMPARE(exchange(expired, kShop, bearer).status, 400);
        QCOMPARE(exchange(QStringLiteral("no-such-code"), kShop, bearer).status, 400);
    }

    void accessTokenEndpointTradesACodeOnce()
    {
        const QString code = approvedCode();
        auto trade = [&](const QString& secret) {
            const QJsonObject body{{QStringLiteral("client_id"), ShopifyEmulator::kClientId.toString()},
                {QStringLiteral("client_secret"), secret}, {QStringLiteral("code"), code}};
            return call("POST", m_server->shopifyOrigin() + QStringLiteral("/admin/oauth/access_token"),
                QJsonDocument(body).toJson(), {{"Content-Type", "application/json"}});
        };
        const Reply wrongSecret = trade(QStringLiteral("not the secret"));
        QCOMPARE(wrongSecret.status, 400);
        QCOMPARE(wrongSecret.json().value(u"error").toString(), QStringLiteral("invalid_client"));

        const Reply granted = trade(m_shopify->clientSecret());
        QCOMPARE(granted.status, 200);
        const QString token = granted.json().value(u"access_token").toString();
        QVERIFY(token.startsWith(QStringLiteral("shpat_")));
        QCOMPARE(granted.json().value(u"scope").toString(), QStringLiteral("write_products,read_locations"));
        QVERIFY(granted.json().value(u"associated_user").toObject().value(u"id").isDouble());
        QCOMPARE(admin("GET", QStringLiteral("shop.json"), {}, token).status, 200);

        const Reply reused = trade(m_shopify->clientSecret());
        QCOMPARE(reused.status, 400);
        QCOMPARE(reused.json().value(u"error").toString(), QStringLiteral("invalid_request"));
    }

    void adminErrors_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");

        const QString valid = sandbox::SandboxServer::shopifyAccessToken();
        const QByteArray unauthorized
            = textError(QStringLiteral("[API] Invalid API key or access token (unrecognized login or wrong password)"));
        QTest::newRow("no token") << QByteArray("GET") << QStringLiteral("shop.json") << QByteArray() << QString()
                                  << 401 << unauthorized;
        QTest::newRow("wrong token") << QByteArray("GET") << QStringLiteral("products.json") << QByteArray()
                                     << QStringLiteral("shpat_00000000000000000000000000000000") << 401 << unauthorized;
        QTest::newRow("unknown product") << QByteArray("GET") << QStringLiteral("products/123.json") << QByteArray()
                                         << valid << 404 << textError(QStringLiteral("Not Found"));
        QTest::newRow("not an id") << QByteArray("DELETE") << QStringLiteral("products/abc.json") << QByteArray()
                                   << valid << 404 << textError(QStringLiteral("Not Found"));
        QTest::newRow("malformed json") << QByteArray("POST") << QStringLiteral("products.json") << QByteArray("{oops")
                                        << valid << 400
                                        << QJsonDocument(
                                               QJsonObject{{QStringLiteral("errors"),
                                                   QJsonObject{{QStringLiteral("product"),
                                                       QStringLiteral("Required parameter missing or invalid")}}}})
                                               .toJson();
        QTest::newRow("unsupported method")
            << QByteArray("PATCH") << QStringLiteral("products.json") << productBody(product(QStringLiteral("x")))
            << valid << 406 << QByteArray();
        QTest::newRow("blank title") << QByteArray("POST") << QStringLiteral("products.json")
                                     << productBody(product(QStringLiteral("  "))) << valid << 422
                                     << fieldError(QStringLiteral("title"), QStringLiteral("can't be blank"));

        QJsonObject fourOptions = product(QStringLiteral("Four"));
        QJsonArray options;
        for (const QString& name :
            QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")}) {
            options.append(QJsonObject{
                {QStringLiteral("name"), name}, {QStringLiteral("values"), QJsonArray{QStringLiteral("x")}}});
        }
        fourOptions.insert(QStringLiteral("options"), options);
        QTest::newRow("four options") << QByteArray("POST") << QStringLiteral("products.json")
                                      << productBody(fourOptions) << valid << 422
                                      << fieldError(
                                             QStringLiteral("options"), QStringLiteral("are too many (maximum is 3)"));

        QJsonObject manyVariants = product(QStringLiteral("Many"));
        QJsonArray variants;
        for (int i = 0; i < 101; ++i) {
            variants.append(QJsonObject{{QStringLiteral("option1"), QString::number(i)}});
        }
        manyVariants.insert(QStringLiteral("variants"), variants);
        QTest::newRow("101 variants") << QByteArray("POST") << QStringLiteral("products.json")
                                      << productBody(manyVariants) << valid << 422
                                      << QByteArray(fieldError(QStringLiteral("variants"),
                                             QStringLiteral("Exceeded maximum number of variants allowed")));

        QJsonObject badPrice = product(QStringLiteral("Price"));
        badPrice.insert(
            QStringLiteral("variants"), QJsonArray{QJsonObject{{QStringLiteral("price"), QStringLiteral("12,5 €")}}});
        QTest::newRow("price not a number")
            << QByteArray("POST") << QStringLiteral("products.json") << productBody(badPrice) << valid << 422
            << fieldError(QStringLiteral("price"), QStringLiteral("is not a number"));

        const QByteArray imageError = fieldError(QStringLiteral("image"),
            QStringLiteral("Image upload failed. The attachment is not a valid Base64-encoded image."));
        for (const auto& [name, attachment] :
            {std::pair{"attachment of text", QString::fromLatin1(QByteArray("plain text").toBase64())},
                std::pair{"attachment not base64", QStringLiteral("%%not base64%%")},
                std::pair{"truncated png", kPng.left(4)}}) {
            QJsonObject withImage = product(QStringLiteral("Image"));
            withImage.insert(
                QStringLiteral("images"), QJsonArray{QJsonObject{{QStringLiteral("attachment"), attachment}}});
            QTest::newRow(name) << QByteArray("POST") << QStringLiteral("products.json") << productBody(withImage)
                                << valid << 422 << imageError;
        }
    }

    void adminErrors()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, token);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        const Reply reply = admin(verb, path, body, token);
        QCOMPARE(reply.status, status);
        if (answer.isEmpty()) {
            QVERIFY(reply.body.isEmpty());
        } else {
            QCOMPARE(QJsonDocument::fromJson(reply.body), QJsonDocument::fromJson(answer));
        }
        QCOMPARE(reply.headers.contains("x-shopify-shop-api-call-limit"), status != 401);
        QVERIFY(m_shopify->products().isEmpty());
    }

    void throttledCallsAnswer429()
    {
        m_shopify->throttleNextCalls(2);
        for (int i = 0; i < 2; ++i) {
            const Reply reply = admin("GET", QStringLiteral("shop.json"));
            QCOMPARE(reply.status, 429);
            QCOMPARE(reply.headers.value("retry-after"), QByteArray("2.0"));
            QCOMPARE(reply.json().value(u"errors").toString(),
                QStringLiteral("Exceeded 2 calls per second for api client. Reduce request rates to resume "
                               "uninterrupted service."));
        }
        const Reply after = admin("GET", QStringLiteral("shop.json"));
        QCOMPARE(after.status, 200);
        QCOMPARE(after.json().value(u"shop").toObject().value(u"myshopify_domain").toString(), kShop);
        QCOMPARE(after.headers.value("x-shopify-shop-api-call-limit"), QByteArray("1/40"));
    }

    void injectedAnswersReplaceTheNextCalls()
    {
        QCOMPARE(admin("POST", QStringLiteral("products.json"), productBody(product(QStringLiteral("x"))),
                     QStringLiteral("shpat_00000000000000000000000000000000"))
                     .status,
            401);
        m_shopify->injectFault(1, ShopifyEmulator::Fault{200, {}});
        const QJsonObject fault{{QStringLiteral("count"), 1}, {QStringLiteral("status"), 502},
            {QStringLiteral("body"), QStringLiteral("<html>Bad gateway</html>")},
            {QStringLiteral("contentType"), QStringLiteral("text/html")}, {QStringLiteral("delayMs"), 20}};
        QCOMPARE(call("POST", m_server->baseUrl() + QStringLiteral("/sandbox/shopify/faults"),
                     QJsonDocument(fault).toJson(), {{"Content-Type", "application/json"}})
                     .status,
            200);

        const Reply empty = admin("POST", QStringLiteral("products.json"), productBody(product(QStringLiteral("x"))));
        QCOMPARE(empty.status, 200);
        QVERIFY(empty.body.isEmpty());
        const Reply html = admin("GET", QStringLiteral("shop.json"));
        QCOMPARE(html.status, 502);
        QCOMPARE(html.body, QByteArray("<html>Bad gateway</html>"));
        QCOMPARE(html.headers.value("content-type"), QByteArray("text/html"));
        QCOMPARE(admin("GET", QStringLiteral("shop.json")).status, 200);
        QVERIFY(m_shopify->products().isEmpty());
    }

    void bucketOverflowsAfterFortyCalls()
    {
        int refusedAt = -1;
        for (int i = 0; i < 45 && refusedAt < 0; ++i) {
            if (admin("GET", QStringLiteral("products/count.json")).status == 429) {
                refusedAt = i;
            }
        }
        // The bucket leaks two calls a second, so a slow machine may squeeze in a few more.
        QVERIFY2(refusedAt >= ShopifyEmulator::kBucketSize, qPrintable(QString::number(refusedAt)));
        m_shopify->resetCallLimit();
        QCOMPARE(admin("GET", QStringLiteral("shop.json")).status, 200);
    }

    void productWithTwoOptionsAndSixVariants()
    {
        QJsonObject input = product(QStringLiteral("Rain jacket"));
        input.insert(QStringLiteral("status"), QStringLiteral("draft"));
        input.insert(QStringLiteral("options"),
            QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Colour")},
                           {QStringLiteral("values"), QJsonArray{QStringLiteral("Red"), QStringLiteral("Blue")}}},
                QJsonObject{{QStringLiteral("name"), QStringLiteral("Size")},
                    {QStringLiteral("values"),
                        QJsonArray{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L")}}}});
        QJsonArray variants;
        int k = 0;
        for (const QString& colour : {QStringLiteral("Red"), QStringLiteral("Blue")}) {
            for (const QString& size : {QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L")}) {
                variants.append(QJsonObject{{QStringLiteral("option1"), colour}, {QStringLiteral("option2"), size},
                    {QStringLiteral("price"), QStringLiteral("1234.5")},
                    {QStringLiteral("sku"), QStringLiteral("RJ-%1").arg(++k)},
                    {QStringLiteral("inventory_management"), QStringLiteral("shopify")}});
            }
        }
        input.insert(QStringLiteral("variants"), variants);
        input.insert(QStringLiteral("images"),
            QJsonArray{QJsonObject{{QStringLiteral("attachment"), kPng}},
                QJsonObject{{QStringLiteral("src"), QStringLiteral("https://example.com/back.jpg")}}});

        const Reply created = admin("POST", QStringLiteral("products.json"), productBody(input));
        QCOMPARE(created.status, 201);
        QCOMPARE(created.headers.value("x-shopify-shop-api-call-limit"), QByteArray("1/40"));
        const QJsonObject made = created.json().value(u"product").toObject();
        const auto id = qint64(made.value(u"id").toDouble());
        QVERIFY(id > 0);
        QCOMPARE(made.value(u"status").toString(), QStringLiteral("draft"));
        const QJsonArray options = made.value(u"options").toArray();
        QCOMPARE(options.size(), 2);
        QCOMPARE(options.at(1).toObject().value(u"values").toArray(),
            (QJsonArray{QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L")}));
        QCOMPARE(options.at(1).toObject().value(u"position").toInt(), 2);
        const QJsonArray madeVariants = made.value(u"variants").toArray();
        QCOMPARE(madeVariants.size(), 6);
        QSet<qint64> ids;
        for (qsizetype i = 0; i < madeVariants.size(); ++i) {
            const QJsonObject variant = madeVariants.at(i).toObject();
            ids.insert(qint64(variant.value(u"id").toDouble()));
            QCOMPARE(qint64(variant.value(u"product_id").toDouble()), id);
            QCOMPARE(variant.value(u"sku").toString(), QStringLiteral("RJ-%1").arg(i + 1));
            QCOMPARE(variant.value(u"price").toString(), QStringLiteral("1234.50"));
            QVERIFY(variant.value(u"option3").isNull());
        }
        QCOMPARE(ids.size(), 6);
        QCOMPARE(madeVariants.at(3).toObject().value(u"title").toString(), QStringLiteral("Blue / S"));
        const QJsonArray images = made.value(u"images").toArray();
        QCOMPARE(images.size(), 2);
        QVERIFY(images.at(0).toObject().value(u"src").toString().startsWith(QStringLiteral("https://")));
        QCOMPARE(images.at(0).toObject().value(u"width").toInt(), 1);
        QCOMPARE(images.at(1).toObject().value(u"src").toString(), QStringLiteral("https://example.com/back.jpg"));
        QCOMPARE(images.at(1).toObject().value(u"position").toInt(), 2);

        QCOMPARE(m_shopify->products().size(), 1);
        QCOMPARE(m_shopify->products().first().toObject(), made);
        const QString path = QStringLiteral("products/%1.json").arg(id);
        QCOMPARE(admin("GET", path).json().value(u"product").toObject(), made);

        const Reply updated
            = admin("PUT", path, productBody(QJsonObject{{QStringLiteral("title"), QStringLiteral("Storm jacket")}}));
        QCOMPARE(updated.status, 200);
        const QJsonObject after = updated.json().value(u"product").toObject();
        QCOMPARE(after.value(u"title").toString(), QStringLiteral("Storm jacket"));
        QCOMPARE(after.value(u"variants").toArray().size(), 6);
        QCOMPARE(after.value(u"variants").toArray().at(0).toObject().value(u"id"),
            madeVariants.at(0).toObject().value(u"id"));

        const Reply removed = admin("DELETE", path);
        QCOMPARE(removed.status, 200);
        QCOMPARE(removed.json(), QJsonObject());
        QCOMPARE(admin("GET", path).status, 404);
        QVERIFY(m_shopify->products().isEmpty());
    }

    void productWithoutOptionsGetsTheDefaultVariant()
    {
        QJsonObject input = product(QStringLiteral("Mug"));
        input.insert(QStringLiteral("variants"),
            QJsonArray{QJsonObject{{QStringLiteral("price"), 9.9}, {QStringLiteral("sku"), QStringLiteral("MUG")}}});
        const Reply created = admin("POST", QStringLiteral("products.json"), productBody(input));
        QCOMPARE(created.status, 201);
        const QJsonObject made = created.json().value(u"product").toObject();
        QCOMPARE(made.value(u"options").toArray().size(), 1);
        QCOMPARE(
            made.value(u"options").toArray().first().toObject().value(u"name").toString(), QStringLiteral("Title"));
        const QJsonObject variant = made.value(u"variants").toArray().first().toObject();
        QCOMPARE(variant.value(u"title").toString(), QStringLiteral("Default Title"));
        QCOMPARE(variant.value(u"price").toString(), QStringLiteral("9.90"));
        const Reply listed = admin("GET", QStringLiteral("products.json"));
        QCOMPARE(listed.json().value(u"products").toArray().size(), 1);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestShopifyEmulator)
#include "tst_shopify_emulator.moc"
