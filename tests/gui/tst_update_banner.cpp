// The update notice on the main screen: what it shows, its dismissal, and the download, against the
// sandbox's announced version.
#include "auth/url_opener.h"
#include "base/platform_info.h"
#include "gui/update/download_dialog.h"
#include "gui/update/update_banner.h"
#include "product_page_rig.h"
#include "updates/auto_update_service.h"
#include "widgets_test_support.h"

#include <QJsonObject>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// Records every URL it is given and reports success without opening anything.
class RecordingOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// Sets what the sandbox announces, through its test switch.
void announce(test::BackofficeFixture& fixture, const QJsonObject& body)
{
    QNetworkRequest request(QUrl(fixture.server.baseUrl() + u"/sandbox/app-version"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    // The reply is owned by the unique_ptr and deleted when announce returns. A failed QVERIFY or
    // QCOMPARE here returns from this helper only, with the failure recorded.
    std::unique_ptr<QNetworkReply> reply(fixture.nam->post(request, QJsonDocument(body).toJson()));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
}

const FieldSchema& schema()
{
    static const FieldSchema fields = test::schemaFromJson(R"([{"name":"name","type":"char","required":true}])");
    return fields;
}

} // namespace

class TestUpdateBanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    void cleanup() { test::resetServices(); }

    void bannerFollowsTheService_data()
    {
        QTest::addColumn<bool>("withDownloadUrl");
        QTest::newRow("with download address") << true;
        QTest::newRow("without download address") << false;
    }

    void bannerFollowsTheService()
    {
        QFETCH(bool, withDownloadUrl);
        // The running version is reported as "1.0.0", so the announced 2.0.0 counts as newer and
        // the banner should appear.
        auto updates = std::make_shared<AutoUpdateService>([] { return std::optional<QString>(u"1.0.0"_s); });
        QWidget host;
        auto* banner = new UpdateBanner(updates, &host);
        host.show();
        QVERIFY(!banner->isVisible());

        QJsonObject answer{{u"version"_s, u"2.0.0"_s}};
        if (withDownloadUrl) {
            answer.insert(u"downloadUrl"_s, u"https://downloads.example/q-2.0.0"_s);
        }
        // The check receives a request function that answers with the canned JSON instead of
        // calling the sandbox.
        QVERIFY(test::runTask(updates->checkForUpdates([answer] { return test::answerWith(answer); })));
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->findChild<QLabel*>(u"updateBannerText"_s)->text(),
            u"A new version (2.0.0) is available. Please download the latest version from the website."_s);
        auto* download = banner->findChild<QPushButton*>(u"updateDownloadButton"_s);
        // The download button is shown only when the answer carries a download address.
        QCOMPARE(download->isVisible(), withDownloadUrl);
        auto* dismiss = banner->findChild<QToolButton*>(u"updateDismissButton"_s);
        QCOMPARE(dismiss->toolTip(), u"Dismiss"_s);
        if (withDownloadUrl) {
            QSignalSpy requested(banner, &UpdateBanner::downloadRequested);
            download->click();
            // The first argument of the first downloadRequested emission is the announced address.
            QCOMPARE(requested.value(0).value(0).toString(), u"https://downloads.example/q-2.0.0"_s);
        }
        dismiss->click();
        QVERIFY(updates->dismissed());
        QVERIFY(!banner->isVisible());
    }

    void pageAnnouncesTheSandboxVersion_data()
    {
        // Undefined leaves downloadUrl out of the switch body, so the sandbox supplies its own
        // page. The https address and the sandbox page are opened; the file and custom-scheme
        // addresses are not; null shows no download button.
        QTest::addColumn<QJsonValue>("downloadUrl"); // undefined: the sandbox's own page
        QTest::addColumn<bool>("opened");
        QTest::newRow("sandbox page") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("https") << QJsonValue(u"https://downloads.example/quiverly-9.9.9.dmg"_s) << true;
        QTest::newRow("file") << QJsonValue(u"file:///System/Applications/Calculator.app"_s) << false;
        QTest::newRow("custom scheme") << QJsonValue(u"x-installer://run?pkg=evil"_s) << false;
        QTest::newRow("none") << QJsonValue(QJsonValue::Null) << false;
    }

    void pageAnnouncesTheSandboxVersion()
    {
        QFETCH(QJsonValue, downloadUrl);
        QFETCH(bool, opened);
        auto opener = std::make_shared<RecordingOpener>();
        // Both services are registered before the rig builds the page, so the page uses this
        // opener and a fresh update service.
        ServiceLocator::instance().registerSingleton<UrlOpener>(opener);
        ServiceLocator::instance().registerSingleton<AutoUpdateService>(std::make_shared<AutoUpdateService>());
        test::PageRig rig(schema());
        // The page asks once after its first frame, and the sandbox then announces the running version.
        const auto updates = ServiceLocator::instance().get<AutoUpdateService>();
        // The first check gets the running version back, so exactly one request is made and no
        // banner is shown.
        QTRY_COMPARE(updates->latestVersion().value_or(QString()), QStringLiteral(QUIVERLY_VERSION));
        QCOMPARE(rig.fixture.backoffice->requestCount(u"/api/config/app-version"_s), 1);
        QVERIFY(!rig.page->updateBanner()->isVisible());
        QJsonObject switchBody{{u"version"_s, u"9.9.9"_s}};
        if (!downloadUrl.isUndefined()) {
            switchBody.insert(u"downloadUrl"_s, downloadUrl);
        }
        announce(rig.fixture, switchBody);
        // Triggers a second check by hand, which now gets 9.9.9 back.
        rig.page->_checkForUpdates();

        auto* banner = rig.page->updateBanner();
        QTRY_VERIFY(banner->isVisible());
        QVERIFY(banner->findChild<QLabel*>(u"updateBannerText"_s)->text().contains(u"9.9.9"_s));
        QCOMPARE(
            rig.fixture.backoffice->lastQuery(u"/api/config/app-version"_s), u"platform="_s + currentPlatformName());
        auto* download = banner->findChild<QPushButton*>(u"updateDownloadButton"_s);
        QCOMPARE(download->isVisible(), !downloadUrl.isNull());
        if (!downloadUrl.isNull()) {
            download->click();
            auto* dialog = rig.window.findChild<DownloadDialog*>(u"downloadDialog"_s);
            QVERIFY(dialog);
            QCOMPARE(opener->opened.size(), opened ? 1 : 0);
            const QString shown = rig.window.findChild<QLabel*>(u"downloadUrl"_s)->text();
            // The label shows either the sandbox page for 9.9.9 or the exact address announced.
            QVERIFY(shown.contains(u"9.9.9"_s) || shown == downloadUrl.toString());
            QCOMPARE(rig.window.findChild<QLabel*>(u"downloadText"_s)->text(),
                opened ? u"A new version is available. Your browser should have opened the download page."_s
                       : u"A new version is available. Please copy the link below to download:"_s);
            // The hint label exists only when the address was not opened.
            QCOMPARE(rig.window.findChild<QLabel*>(u"downloadHint"_s) != nullptr, !opened);
            dialog->dismiss();
        }
        banner->findChild<QToolButton*>(u"updateDismissButton"_s)->click();
        QVERIFY(!banner->isVisible());
    }

    void sandboxSwitchResetsToTheRunningVersion()
    {
        test::BackofficeFixture sandbox;
        sandbox.signIn(0);
        announce(sandbox, QJsonObject{{u"version"_s, u"9.9.9"_s}});
        QCOMPARE(test::runTask(sandbox.client->getLatestVersion()).value(u"version"_s).toString(), u"9.9.9"_s);
        // An empty body resets the switch: the sandbox then announces the running version, with a
        // download address under its own /downloads/ path.
        announce(sandbox, QJsonObject());
        const QJsonObject latest = test::runTask(sandbox.client->getLatestVersion());
        QCOMPARE(latest.value(u"version"_s).toString(), QStringLiteral(QUIVERLY_VERSION));
        QVERIFY(latest.value(u"downloadUrl"_s).toString().startsWith(sandbox.server.baseUrl() + u"/downloads/"_s));
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestUpdateBanner)
#include "tst_update_banner.moc"
