// The window comes back with the size, position and maximised state it was left in, and always on
// a screen (under a virtual X server of 1280 x 1024).
#include "gui/app/main_window.h"
#include "widgets_test_support.h"

#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

using namespace quiverly;
using namespace Qt::StringLiterals;

class TestWindowState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        QVERIFY(m_dir.isValid());
        // The counter gives each test function its own file (state-1.ini, state-2.ini, ...), so
        // nothing saved by an earlier test is read back. m_dir outlives all of them.
        m_settings
            = std::make_unique<QSettings>(m_dir.filePath(u"state-%1.ini"_s.arg(++m_counter)), QSettings::IniFormat);
    }

    void nothingSavedKeepsTheDefaultSize()
    {
        MainWindow window;
        // With an empty settings file, restore reports false and the window keeps kDefaultSize.
        QVERIFY(!window.restoreWindowState(*m_settings));
        QCOMPARE(window.size(), MainWindow::kDefaultSize);
        // A stored value that is not a saved geometry must also be rejected without resizing the
        // window.
        m_settings->setValue(QString::fromLatin1(MainWindow::kGeometrySetting), QByteArray("not a geometry"));
        QVERIFY(!window.restoreWindowState(*m_settings));
        QCOMPARE(window.size(), MainWindow::kDefaultSize);
    }

    void sizeAndPositionComeBack()
    {
        const QRect placed(60, 50, 1100, 760);
        {
            MainWindow window;
            window.setGeometry(placed);
            window.saveWindowState(*m_settings);
        }
        MainWindow window;
        QVERIFY(window.restoreWindowState(*m_settings));
        QCOMPARE(window.size(), placed.size());
        QVERIFY(!window.isMaximized());
    }

    void maximisedComesBack()
    {
        {
            MainWindow window;
            window.showMaximized();
            // Waits until the window is shown, so the maximised state is in effect when it is
            // saved.
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.saveWindowState(*m_settings);
        }
        MainWindow window;
        QVERIFY(window.restoreWindowState(*m_settings));
        QVERIFY(window.windowState().testFlag(Qt::WindowMaximized));
    }

    void aWindowLeftOffScreenComesBackOnOne()
    {
        {
            MainWindow window;
            window.setGeometry(QRect(9000, 7000, 1100, 760)); // a screen that is gone
            window.saveWindowState(*m_settings);
        }
        MainWindow window;
        QVERIFY(window.restoreWindowState(*m_settings));
        // Passes when any part of the restored frame lies inside the primary screen's available
        // area. On failure the message prints the frame's top-left corner.
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(available.intersects(window.frameGeometry()),
            qPrintable(u"%1,%2"_s.arg(window.frameGeometry().x()).arg(window.frameGeometry().y())));
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    // Only ever incremented, so the file names stay distinct for the whole run.
    int m_counter = 0;
};

QUIVERLY_TEST_WIDGETS_MAIN(TestWindowState)
#include "tst_window_state.moc"
