// `cmake --install` into a temporary prefix: the tree holds the two programs, the browser engine
// module, the desktop entry, the
// AppStream metadata and the icons, and nothing else; the freedesktop validators accept the entry
// and the metadata; the installed program and the metadata show the one project version.
#include "installed_tree.h"
#include "test_support.h"
#include "webview/web_engine_module.h"
#include "webview/web_engine_module_extractor.h"

#include <QDirIterator>
#include <QImageReader>
#include <QLibrary>
#include <QRegularExpression>
#include <QSet>

using namespace quiverly;

namespace
{

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

QString pngIcon(int size)
{
    return QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(test::InstalledTree::appId());
}

} // namespace

class TestInstallValidate : public QObject
{
    Q_OBJECT

private:
    test::InstalledTree m_tree;

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_tree.install(), qPrintable(m_tree.error())); }
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void installsTheApplicationAndNothingElse()
    {
        const QString id = test::InstalledTree::appId();
        QSet<QString> expected{
            QStringLiteral("bin/quiverly"),
            QStringLiteral("bin/quiverly-extract"),
            QStringLiteral("lib/quiverly/quiverly-webview.so"),
            QStringLiteral("share/applications/") + id + QStringLiteral(".desktop"),
            QStringLiteral("share/metainfo/") + id + QStringLiteral(".metainfo.xml"),
            QStringLiteral("share/icons/hicolor/scalable/apps/") + id + QStringLiteral(".svg"),
        };
        for (int size : kIconSizes) {
            expected.insert(pngIcon(size));
        }
        QSet<QString> installed;
        QDirIterator it(m_tree.prefix(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            installed.insert(QDir(m_tree.prefix()).relativeFilePath(it.next()));
        }
        QStringList installedList(installed.begin(), installed.end());
        QStringList expectedList(expected.begin(), expected.end());
        installedList.sort();
        expectedList.sort();
        QCOMPARE(installedList.join(u'\n'), expectedList.join(u'\n'));
        QVERIFY(QFileInfo(m_tree.path(QStringLiteral("bin/quiverly"))).isExecutable());
    }

    void iconsMatchTheirFolder_data()
    {
        QTest::addColumn<int>("size");
        for (int size : kIconSizes) {
            QTest::addRow("%dpx", size) << size;
        }
    }

    // The entry names its icon by the same id, and each PNG has the size its folder promises.
    void iconsMatchTheirFolder()
    {
        QFETCH(int, size);
        QCOMPARE(m_tree.desktopEntryValue(QStringLiteral("Icon")), test::InstalledTree::appId());
        QImageReader reader(m_tree.path(pngIcon(size)));
        QCOMPARE(reader.format(), QByteArray("png"));
        QCOMPARE(reader.size(), QSize(size, size));
        // Not an empty canvas: the logo's corners are clear, its middle is drawn.
        const QImage image = reader.read();
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QVERIFY(qAlpha(image.pixel(size / 2, size / 2)) > 0);
    }

    void validators_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("desktop entry") << QStringLiteral("desktop-file-validate") << QStringList{m_tree.desktopFile()};
        QTest::newRow("AppStream metadata")
            << QStringLiteral("appstreamcli")
            << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net"), m_tree.metainfoFile()};
    }

    void validators()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, arguments);
        const QString program = QStandardPaths::findExecutable(tool);
        if (program.isEmpty()) {
            QSKIP(qPrintable(tool + QStringLiteral(" is not installed (scripts/install-deps installs it)")));
        }
        QString output;
        const int exitCode = test::runTool(program, arguments, &output);
        QVERIFY2(exitCode == 0, qPrintable(output));
        // desktop-file-validate passes entries with warnings: none are accepted.
        QVERIFY2(!output.contains(QStringLiteral("warning"), Qt::CaseInsensitive), qPrintable(output));
    }

    // What the package's trigger does on a real system: the desktop database then names the entry
    // as the handler of quiverly:// addresses.
    void desktopDatabaseRegistersTheScheme()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
        if (program.isEmpty()) {
            QSKIP("update-desktop-database is not installed (desktop-file-utils, scripts/install-deps)");
        }
        const QString applications = m_tree.path(QStringLiteral("share/applications"));
        QString output;
        QVERIFY2(test::runTool(program, {applications}, &output) == 0, qPrintable(output));
        QFile cache(applications + QStringLiteral("/mimeinfo.cache"));
        QVERIFY(cache.open(QIODevice::ReadOnly));
        const QString handlers = QString::fromUtf8(cache.readAll());
        QVERIFY2(handlers.contains(QStringLiteral("x-scheme-handler/quiverly=") + test::InstalledTree::appId()
                     + QStringLiteral(".desktop;")),
            qPrintable(handlers));
        QVERIFY(cache.remove());
    }

    // The application finds the installed browser engine module where it looks for it, and the
    // module is of this version.
    void webEngineModuleIsWhereTheApplicationLooks()
    {
        const QString binaries = QFileInfo(m_tree.path(QStringLiteral("bin/quiverly"))).absolutePath();
        bool found = false;
        for (const QString& path : WebEngineModuleExtractor::modulePathsFor(binaries)) {
            QLibrary module(path);
            if (!module.load()) {
                continue;
            }
            const auto version
                = reinterpret_cast<webview_module::VersionFunction>(module.resolve(webview_module::kVersionSymbol));
            QVERIFY(version);
            QCOMPARE(QString::fromUtf8(version()), QString::fromUtf8(webview_module::kVersion));
            QVERIFY(module.resolve(webview_module::kCreateSymbol));
            found = true;
            break;
        }
        QVERIFY(found);
    }

    // One version, from the build: the installed program prints it, the metadata's latest release is it.
    void versionIsTheProjectVersion()
    {
        QString output;
        QCOMPARE(test::runTool(m_tree.path(QStringLiteral("bin/quiverly")), {QStringLiteral("--version")}, &output), 0);
        QCOMPARE(output,
            QStringLiteral("Quiverly %1 (build %2)\n")
                .arg(QStringLiteral(QUIVERLY_VERSION), QStringLiteral(QUIVERLY_BUILD_NUMBER)));

        QFile metainfo(m_tree.metainfoFile());
        QVERIFY(metainfo.open(QIODevice::ReadOnly));
        const auto release = QRegularExpression(QStringLiteral("<release version=\"([^\"]+)\""))
                                 .match(QString::fromUtf8(metainfo.readAll()));
        QVERIFY(release.hasMatch());
        QCOMPARE(release.captured(1), QStringLiteral(QUIVERLY_VERSION));
    }
};

QUIVERLY_TEST_MAIN(TestInstallValidate)
#include "tst_install_validate.moc"
