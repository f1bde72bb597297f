// The update check: version comparison, reading the server's answer, the notice's state, and which
// server-given addresses may be opened.
#include "auth/url_opener.h"
#include "base/safe_url.h"
#include "net/http_error.h"
#include "test_support.h"
#include "updates/auto_update_service.h"

#include <QJsonDocument>
#include <QSignalSpy>

using namespace quiverly;

namespace
{

// The co_return makes this a coroutine, so the HttpError is raised inside the task and reaches the
// caller only when the task is awaited, the way an unreachable server would fail.
QCoro::Task<QJsonObject> failWithConnectionError()
{
    throw HttpError(HttpError::Kind::Connection, QStringLiteral("connection refused"));
    co_return QJsonObject();
}

AutoUpdateService::FetchLatest answering(const QByteArray& json)
{
    // The JSON is parsed once, when the fetcher is built; text that is not a JSON object leaves an
    // empty object here.
    const QJsonObject answer = QJsonDocument::fromJson(json).object();
    // The lambda captures the parsed object by value, so every call of the fetcher answers with
    // the same object.
    return [answer] { return test::answerWith(answer); };
}

AutoUpdateService::VersionReader running(const QString& version)
{
    // Version reader that reports the given text on every call.
    return [version] { return std::optional<QString>(version); };
}

// Records each address it is asked to open and always reports success, so a test can count how
// many addresses reached the opener without anything being launched.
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

} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("numeric, not textual") << "1.2.3"
                                              << "1.2.10" << -1;
        QTest::newRow("missing parts are zeros") << "1.2"
                                                 << "1.2.0" << 0;
        // "3-beta" counts as 0, so 1.2.3 is compared with 1.2.0 and comes out larger.
        QTest::newRow("suffix counts as zero") << "1.2.3"
                                               << "1.2.3-beta" << 1;
        QTest::newRow("major wins") << "2.0.0"
                                    << "1.99.99" << 1;
        QTest::newRow("longer and larger") << "1.2"
                                           << "1.2.0.1" << -1;
        QTest::newRow("garbage parts") << "x.y"
                                       << "0" << 0;
        QTest::newRow("beyond 32 bits") << "1.4294967296"
                                        << "1.4294967295" << 1;
    }

    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(AutoUpdateService::_compareVersions(a, b), expected);
        // Comparing b with a must give the negated result, so every row checks both directions,
        // and a row expecting 0 must give 0 both ways.
        QCOMPARE(AutoUpdateService::_compareVersions(b, a), -expected);
    }

    // The server's fields may sit inside a "data" object next to "success" or at the top level of
    // the answer. A version equal to or older than the running one is still recorded as the
    // latest, only without an update, as in "same version" where 1.2 equals 1.2.0.
    void checkReadsTheAnswer_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("newer");
        QTest::addColumn<QString>("latest"); // "-" for absent
        QTest::addColumn<QString>("downloadUrl"); // "-" for absent
        QTest::newRow("wrapped")
            << "1.2.3"
            << QByteArray(
                   "{\"success\":true,\"data\":{\"version\":\"1.2.10\",\"downloadUrl\":\"https://dl.example/q\"}}")
            << true << "1.2.10"
            << "https://dl.example/q";
        QTest::newRow("unwrapped") << "1.2.3"
                                   << QByteArray("{\"version\":\"1.2.10\",\"downloadUrl\":\"https://dl.example/q\"}")
                                   << true << "1.2.10"
                                   << "https://dl.example/q";
        QTest::newRow("no download address")
            << "1.0.0" << QByteArray("{\"data\":{\"version\":\"2.0.0\"}}") << true << "2.0.0"
            << "-";
        QTest::newRow("same version") << "1.2" << QByteArray("{\"version\":\"1.2.0\"}") << false << "1.2.0"
                                      << "-";
        QTest::newRow("older pre-release")
            << "1.2.3" << QByteArray("{\"version\":\"1.2.3-beta\"}") << false << "1.2.3-beta"
            << "-";
        // A null "data" gives neither version nor address, and the check reports nothing newer.
        QTest::newRow("no version") << "1.0.0" << QByteArray("{\"data\":null}") << false << "-"
                                    << "-";
    }

    void checkReadsTheAnswer()
    {
        QFETCH(QString, current);
        QFETCH(QByteArray, answer);
        QFETCH(bool, newer);
        QFETCH(QString, latest);
        QFETCH(QString, downloadUrl);
        AutoUpdateService service(running(current));
        // The banner follows the update flag on every row because nothing has been dismissed on a
        // fresh service.
        service.initialize();
        QCOMPARE(test::runTask(service.checkForUpdates(answering(answer))), newer);
        QCOMPARE(service.updateAvailable(), newer);
        QCOMPARE(service.isBannerShown(), newer);
        QCOMPARE(service.latestVersion().value_or(QStringLiteral("-")), latest);
        QCOMPARE(service.downloadUrl().value_or(QStringLiteral("-")), downloadUrl);
    }

    void failedCheckChangesNothing_data()
    {
        QTest::addColumn<int>("failure");
        QTest::newRow("connection") << 0;
        QTest::newRow("data is a list") << 1;
        QTest::newRow("version is a number") << 2;
    }

    // Every row starts from a successful check that records 2.0.0 and shows the banner, then runs
    // a check that fails by a thrown connection error, a "data" that is a list, or a version that
    // is a number. The failing check must return false, emit no change and leave the recorded
    // version, address and banner as they were.
    void failedCheckChangesNothing()
    {
        QFETCH(int, failure);
        AutoUpdateService service(running(QStringLiteral("1.0.0")));
        QVERIFY(test::runTask(
            service.checkForUpdates(answering("{\"version\":\"2.0.0\",\"downloadUrl\":\"https://a.example\"}"))));
        // The spy is attached after the first check so it counts only the signals of the failing
        // one.
        QSignalSpy changed(&service, &AutoUpdateService::changed);
        AutoUpdateService::FetchLatest fetch;
        if (failure == 0) {
            fetch = [] { return failWithConnectionError(); };
        } else {
            fetch = answering(failure == 1 ? QByteArray("{\"data\":[1]}") : QByteArray("{\"version\":3}"));
        }
        QVERIFY(!test::runTask(service.checkForUpdates(fetch)));
        QCOMPARE(changed.count(), 0);
        QVERIFY(service.isBannerShown());
        QCOMPARE(*service.latestVersion(), QStringLiteral("2.0.0"));
        QCOMPARE(*service.downloadUrl(), QStringLiteral("https://a.example"));
    }

    void dismissalLastsUntilANewerVersion()
    {
        AutoUpdateService service(running(QStringLiteral("1.0.0")));
        QVERIFY(test::runTask(service.checkForUpdates(answering("{\"version\":\"1.1.0\"}"))));
        QSignalSpy changed(&service, &AutoUpdateService::changed);
        // Dismissing emits one change and hides the banner, while the update itself stays known.
        service.dismissUpdate();
        QCOMPARE(changed.count(), 1);
        QVERIFY(service.updateAvailable());
        QVERIFY(!service.isBannerShown());
        // A check that finds nothing newer leaves the notice dismissed.
        QVERIFY(!test::runTask(service.checkForUpdates(answering("{\"version\":\"1.0.0\"}"))));
        QVERIFY(!service.isBannerShown());
        // A later check that finds a newer version shows it again.
        QVERIFY(test::runTask(service.checkForUpdates(answering("{\"version\":\"1.2.0\"}"))));
        QVERIFY(service.isBannerShown());
        QCOMPARE(*service.latestVersion(), QStringLiteral("1.2.0"));
    }

    // When the running version cannot be read, checkForUpdates returns false without calling the
    // fetcher at all, so asked stays 0 and no update is recorded.
    void unreadableVersionMakesNoCheck()
    {
        AutoUpdateService service([] { return std::optional<QString>(); });
        service.initialize();
        QVERIFY(!service.currentVersion());
        int asked = 0;
        const bool newer = test::runTask(service.checkForUpdates([&asked] {
            ++asked;
            return test::answerWith(QJsonObject{{QStringLiteral("version"), QStringLiteral("9.9.9")}});
        }));
        QVERIFY(!newer);
        QCOMPARE(asked, 0);
        QVERIFY(!service.updateAvailable());
    }

    void builtVersionIsTheRunningOne()
    {
        // Built without a version reader, the service reports the version compiled in through
        // QUIVERLY_VERSION.
        AutoUpdateService service;
        service.initialize();
        QCOMPARE(service.currentVersion().value_or(QString()), QStringLiteral(QUIVERLY_VERSION));
    }

    // Only http and https addresses with a host are accepted; surrounding blanks and an upper-case
    // scheme are tolerated, while file, custom-scheme, script, host-less, relative, empty and
    // malformed addresses are refused.
    void onlyWebAddressesAreOpened_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://downloads.example/quiverly-2.0.0.dmg" << true;
        QTest::newRow("http, upper case, spaces") << "  HTTP://DOWNLOADS.EXAMPLE/q  " << true;
        QTest::newRow("file") << "file:///Applications/Calculator.app" << false;
        QTest::newRow("custom scheme") << "quiverly://auth/callback?code=1" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("relative") << "/downloads/q" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("malformed") << "https://exa mple.com/" << false;
    }

    void onlyWebAddressesAreOpened()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        RecordingOpener opener;
        // openServerAddress and webAddress must agree on each row, and the opener is called
        // exactly once for an accepted address and never for a refused one.
        QCOMPARE(openServerAddress(opener, address), opened);
        QCOMPARE(opener.opened.size(), opened ? 1 : 0);
        QCOMPARE(webAddress(address).has_value(), opened);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
