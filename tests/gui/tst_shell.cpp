/*
 * Checks the main window shell: dialogs on the overlay layer (popups, loading spinners and awaited
 * dialogs), floating notices, icons drawn from the icon font, and live language and theme
 * switches. Each test function gets a freshly shown MainWindow from init, and cleanup destroys it
 * and resets the services. awaitDialog wraps a dialog's exec in a coroutine, so test::runTask can
 * spin the event loop until a result or an invalid QVariant comes back. The language and theme
 * tests drop that window, run a full QuiverlyApp over their own ini file, then build a second
 * provider on the same file to check the choice was stored.
 */
#include "app/service_locator.h"
#include "gui/app/app_services.h"
#include "gui/app/main_window.h"
#include "gui/app/navigator.h"
#include "gui/app/quiverly_app.h"
#include "gui/app/version_reset.h"
#include "gui/common/icon_provider.h"
#include "gui/common/loading_dialog.h"
#include "gui/common/notice.h"
#include "gui/common/overlay_layer.h"
#include "gui/common/popup_dialog.h"
#include "l10n/locale_provider.h"
#include "theme/theme_provider.h"
#include "widgets_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quiverly;

namespace
{

// The QVariant is the value passed to done, or an invalid QVariant when the dialog ends without
// one, as several tests check.
QCoro::Task<QVariant> awaitDialog(OverlayDialog* dialog)
{
    co_return co_await dialog->exec();
}

// The OK button's style sheet is where the popup writes its label colour and background, so the
// tests search it as text.
QString okStyle(const PopupDialog* dialog)
{
    return dialog->findChild<QPushButton*>(QStringLiteral("popupOkButton"))->styleSheet();
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

private:
    // Holds the ini files for the language and theme tests; m_settings is only created by those
    // two tests.
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<MainWindow> m_window;

    // The navigator serves as the context widget that popups, loading dialogs and notices are
    // shown over.
    QWidget* screen() const { return m_window->navigator(); }
    OverlayLayer* layer() const { return m_window->overlayLayer(); }

private Q_SLOTS:
    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The window goes first, then the settings, then the service reset.
    void cleanup()
    {
        m_window.reset();
        m_settings.reset();
        test::resetServices();
    }

    void okLabelFollowsLuminance_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QColor>("label");
        QTest::newRow("success green") << QColor::fromRgba(0xFF059669) << QColor(Qt::white);
        QTest::newRow("fallback amber") << QColor::fromRgba(0xFFF59E0B) << QColor(Qt::white);
        QTest::newRow("error red") << QColor::fromRgba(0xFFDC2626) << QColor(Qt::white);
        QTest::newRow("pale yellow") << QColor::fromRgba(0xFFFDE68A) << QColor(Qt::black);
        QTest::newRow("white") << QColor(Qt::white) << QColor(Qt::black);
        QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
    }

    void okLabelFollowsLuminance()
    {
        QFETCH(QColor, color);
        QFETCH(QColor, label);
        // Checks the pure luminance rule, then that a real popup's OK button uses the same label
        // colour and the given colour as its background. QColor::name() yields the #rrggbb form
        // searched for in the style sheet.
        QCOMPARE(PopupDialog::labelColorFor(PopupDialog::relativeLuminance(color)), label);
        auto* popup = showPopup(
            screen(), QStringLiteral("Saved"), QStringLiteral("Done."), QStringLiteral("check_circle"), color);
        QVERIFY(popup);
        QVERIFY(okStyle(popup).contains(QStringLiteral("color: ") + label.name()));
        QVERIFY(okStyle(popup).contains(QStringLiteral("background: ") + color.name()));
        popup->dismiss();
    }

    void luminanceThreshold()
    {
        // The switch is strictly above 0.5: exactly 0.5 still gives white, and 0.5000001 gives
        // black.
        QCOMPARE(PopupDialog::labelColorFor(0.5), QColor(Qt::white));
        QCOMPARE(PopupDialog::labelColorFor(0.5000001), QColor(Qt::black));
        QCOMPARE(PopupDialog::relativeLuminance(Qt::white), 1.0);
        QCOMPARE(PopupDialog::relativeLuminance(Qt::black), 0.0);
    }

    void popupShowsTitleMessageAndOk()
    {
        // The title is too long for the dialog's width, so it must end in an ellipsis (U+2026)
        // with the full text kept in the tooltip. The sixty-line message must scroll inside a
        // dialog that stays within the window.
        const QString title = QStringLiteral("A title far too long to fit on the single line of a dialog that is "
                                             "at most four hundred and twenty pixels wide, so it is cut");
        const QString message = QStringLiteral("Line\n").repeated(60);
        auto* popup = showPopup(screen(), title, message, QStringLiteral("info"), QColor::fromRgba(0xFFDC2626));
        QVERIFY(popup);
        QVERIFY(layer()->isVisible());
        QCOMPARE(layer()->topDialog(), popup);
        QVERIFY(popup->width() <= OverlayDialog::kDefaultWidth);
        auto* titleLabel = popup->findChild<QLabel*>(QStringLiteral("popupTitle"));
        QTRY_VERIFY(titleLabel->text().endsWith(QChar(0x2026)));
        QCOMPARE(titleLabel->toolTip(), title);
        QVERIFY(!popup->findChild<QLabel*>(QStringLiteral("popupIcon"))->pixmap().isNull());
        // Long messages scroll inside a dialog that stays within the window.
        QVERIFY(popup->geometry().bottom() < m_window->height());
        auto* ok = popup->findChild<QPushButton*>(QStringLiteral("popupOkButton"));
        QCOMPARE(ok->text(), QStringLiteral("OK"));

        // The click is queued with a zero timer so it fires only after exec has started inside
        // runTask. Clicking earlier would end the dialog before anything awaits it. OK yields
        // true.
        QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton); });
        QCOMPARE(test::runTask(awaitDialog(popup)), QVariant(true));
        QTRY_VERIFY(!layer()->isVisible());
        QCOMPARE(layer()->dialogCount(), 0);
    }

    void dismissibleDialogCloses_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("barrier click") << false;
        QTest::newRow("escape") << true;
    }

    void dismissibleDialogCloses()
    {
        QFETCH(bool, byEscape);
        // Both a click on the barrier at (5, 5), outside the dialog, and Escape must finish the
        // popup exactly once, with an invalid result, and hide the layer.
        auto* popup = showPopup(screen(), QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("info"), Qt::blue);
        QSignalSpy finished(popup, &OverlayDialog::finished);
        if (byEscape) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(layer(), Qt::LeftButton, {}, QPoint(5, 5));
        }
        QCOMPARE(finished.count(), 1);
        QVERIFY(!finished.at(0).at(0).isValid());
        QVERIFY(!layer()->isVisible());
    }

    void nothingShownOverAScreenThatIsGone()
    {
        QWidget hidden;
        // A hidden or null context makes each show function return null instead of opening
        // anything.
        QVERIFY(!showPopup(&hidden, QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("info"), Qt::blue));
        QVERIFY(!showLoadingDialog(&hidden));
        QVERIFY(!Notice::showError(&hidden, QStringLiteral("x")));
        QVERIFY(!showPopup(nullptr, QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("info"), Qt::blue));
        // An awaited dialog over a hidden context completes at once without a result.
        auto* dialog = new OverlayDialog(&hidden, true);
        // Awaiting a dialog over a hidden widget still returns, with no result, rather than
        // waiting for a click that cannot happen.
        QVERIFY(!test::runTask(awaitDialog(dialog), 1000).isValid());
    }

    void loadingDialogIsClosedOnlyByItsCaller()
    {
        auto* loading = showLoadingDialog(screen());
        QVERIFY(loading);
        // A barrier click and Escape both leave the loading dialog on top; only dismissTopDialog
        // on its screen removes it and hides the layer.
        QVERIFY(!loading->isDismissible());
        QTest::mouseClick(layer(), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(layer()->topDialog(), loading);
        QVERIFY(loading->findChild<QWidget*>(QStringLiteral("spinner"))->isVisible());
        dismissTopDialog(screen());
        QCOMPARE(layer()->dialogCount(), 0);
        QVERIFY(!layer()->isVisible());
    }

    void awaitedDialogReturnsItsResultAndTrapsTheKeyboard()
    {
        // A line edit made the navigator's current page and focused, so the test can see whether
        // keys reach the screen under a modal dialog.
        auto* field = new QLineEdit(
            m_window->navigator()->currentScreen() ? m_window->navigator()->currentScreen() : m_window->navigator());
        m_window->navigator()->addWidget(field);
        m_window->navigator()->setCurrentWidget(field);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());

        auto* dialog = new OverlayDialog(screen(), false);
        auto* inside = new QLineEdit(dialog);
        (void)inside;
        dialog->open();
        // Opening the dialog moves focus into it. While it is open, keys typed into the field
        // below are blocked, so the field stays empty.
        QTRY_VERIFY(inside->hasFocus());
        QTest::keyClick(inside, Qt::Key_Escape); // not dismissible
        QVERIFY(!dialog->isFinished());
        QTest::keyClicks(field, QStringLiteral("abc")); // the screen beneath gets no keys
        QCOMPARE(field->text(), QString());
        // Queued like the OK click above, so done(42) runs while runTask is awaiting. Afterwards
        // focus returns to the field and typing reaches it again.
        QTimer::singleShot(0, dialog, [dialog] { dialog->done(42); });
        QCOMPARE(test::runTask(awaitDialog(dialog)), QVariant(42));
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, QStringLiteral("abc"));
        QCOMPARE(field->text(), QStringLiteral("abc"));
    }

    void stackedDialogsCloseTopFirst()
    {
        auto* first = showPopup(screen(), QStringLiteral("1"), QStringLiteral("M"), QStringLiteral("info"), Qt::blue);
        // Dialogs stack in the order shown, and the barrier acts only on the top one. The
        // non-dismissible loading dialog ignores the click; once it is removed, the same click
        // closes the popup beneath it.
        auto* second = showLoadingDialog(screen());
        QCOMPARE(layer()->dialogCount(), 2);
        QCOMPARE(layer()->topDialog(), second);
        QTest::mouseClick(layer(), Qt::LeftButton, {}, QPoint(5, 5)); // the loading dialog ignores it
        QCOMPARE(layer()->dialogCount(), 2);
        layer()->dismissTopDialog();
        QCOMPARE(layer()->topDialog(), first);
        QTest::mouseClick(layer(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(layer()->dialogCount(), 0);
    }

    void awaitingCodeResumesWhenTheWindowGoes()
    {
        auto* dialog = new OverlayDialog(screen(), false);
        // The window is destroyed from a queued timer, so it goes away while runTask is awaiting
        // the dialog. The await must still resume, with an invalid result.
        QTimer::singleShot(0, this, [this] { m_window.reset(); });
        QVERIFY(!test::runTask(awaitDialog(dialog)).isValid());
    }

    void noticesFloatReplaceAndExpire()
    {
        // A success notice uses the success outcome colour and sits inside the window.
        Notice* first = Notice::showSuccess(screen(), QStringLiteral("Saved"));
        QVERIFY(first);
        QCOMPARE(first->background(), OutcomeColors::success);
        QVERIFY(first->geometry().bottom() < m_window->height());
        QVERIFY(first->findChild<QLabel*>(QStringLiteral("noticeIcon")));
        // A QPointer becomes null when its Notice is deleted, which is how the test sees a notice
        // being replaced or expiring.
        QPointer<Notice> firstGuard(first);

        int actions = 0;
        NoticeOptions options;
        options.duration = std::chrono::milliseconds(50);
        options.actionLabel = QStringLiteral("Undo");
        options.action = [&actions] { ++actions; };
        // Showing a second notice replaces the first, which is deleted. This one uses the theme's
        // snack-bar background, expires by itself after 50 ms, and never runs its action.
        Notice* second = Notice::show(screen(), QStringLiteral("Deleted"), options);
        QCOMPARE(Notice::current(screen()), second);
        QTRY_VERIFY(!firstGuard);
        QCOMPARE(second->background(), ThemeProvider::currentTheme().components.snackBarBackground);
        QPointer<Notice> secondGuard(second);
        QTRY_VERIFY(!secondGuard); // expired by itself
        QCOMPARE(actions, 0);

        Notice* third = Notice::show(screen(), QStringLiteral("Deleted"), options);
        // Clicking the action button runs the callback once and removes the notice.
        QTest::mouseClick(third->findChild<QPushButton*>(QStringLiteral("noticeAction")), Qt::LeftButton);
        QCOMPARE(actions, 1);
        QVERIFY(!Notice::current(screen()));
    }

    void iconsComeFromTheEmbeddedFont()
    {
        QCOMPARE(IconProvider::glyph(u"info"), QString(QChar(0xe88e)));
        QVERIFY(IconProvider::hasIcon(u"visibility_off"));
        QVERIFY(!IconProvider::hasIcon(u"no_such_icon"));
        // A red 24-pixel rendering is counted pixel by pixel. Only opaque, strongly red,
        // near-zero-green pixels count, and more than 100 of them show that a glyph was drawn. An
        // unknown name gives a null pixmap instead.
        const QImage image = IconProvider::pixmap(u"check_circle", Qt::red, 24).toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                inked += pixel.alpha() > 200 && pixel.red() > 200 && pixel.green() < 50 ? 1 : 0;
            }
        }
        QVERIFY2(inked > 100, qPrintable(QString::number(inked))); // a filled circle, not a fallback box
        QVERIFY(IconProvider::pixmap(u"no_such_icon", Qt::red).isNull());
    }

    void languageChangeRetranslatesTheLiveWindowAndIsRemembered()
    {
        // The shared window is dropped so that a full QuiverlyApp can start over a fresh lang.ini;
        // start routes to the login screen.
        m_window.reset();
        m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("lang.ini")), QSettings::IniFormat);
        LocaleProvider locale(m_settings.get());
        ThemeProvider theme(m_settings.get());
        AppServices services(ServiceLocator::instance());
        QuiverlyApp root(services, locale, theme);
        root.start();
        MainWindow* window = root.mainWindow();
        QTRY_COMPARE(window->navigator()->currentRoute(), QStringLiteral("/login"));
        auto* subtitle = window->findChild<QLabel*>(QStringLiteral("loginPageText"));
        // The subtitle is expected in French before any language is chosen in this test, and Qt's
        // own platform strings such as "Cancel" are expected to be translated as well.
        QCOMPARE(subtitle->text(), QStringLiteral("Gestion de produits multi-CRM"));
        QTRY_COMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
        auto* popup = showPopup(window->navigator()->currentScreen(), QStringLiteral("T"), QStringLiteral("M"),
            QStringLiteral("info"), Qt::blue);

        // Changing the language retranslates the live subtitle and the OK button of the open
        // popup, along with Qt's strings. The window title stays the same in every language.
        locale.setLocale(QStringLiteral("es"));
        QTRY_COMPARE(subtitle->text(), QStringLiteral("Gestión de productos multi-CRM"));
        QTRY_COMPARE(
            popup->findChild<QPushButton*>(QStringLiteral("popupOkButton"))->text(), QStringLiteral("Aceptar"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Quiverly"));

        locale.setLocale(QStringLiteral("en"));
        QTRY_COMPARE(subtitle->text(), QStringLiteral("Multi-CRM Product Management"));
        QTRY_COMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));

        // A second provider reading the same file shows that "en" was stored. makeCurrent then
        // makes the test's own provider the current one again.
        LocaleProvider restarted(m_settings.get());
        QCOMPARE(restarted.languageCode(), QStringLiteral("en"));
        locale.makeCurrent();
    }

    void themeChangeRestylesTheLiveWindowAndIsRemembered()
    {
        // Same setup over a fresh theme.ini; the starting palette is expected to match mocha.
        m_window.reset();
        m_settings = std::make_unique<QSettings>(m_dir.filePath(QStringLiteral("theme.ini")), QSettings::IniFormat);
        LocaleProvider locale(m_settings.get());
        ThemeProvider theme(m_settings.get());
        AppServices services(ServiceLocator::instance());
        QuiverlyApp root(services, locale, theme);
        root.start();
        MainWindow* window = root.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(
            QApplication::palette().color(QPalette::Window), AppTheme::getTheme(AppThemeType::mocha).windowBackground);
        QCOMPARE(QApplication::palette().color(QPalette::Highlight),
            AppTheme::getTheme(AppThemeType::mocha).colorScheme.primary);

        // setTheme changes the palette and style sheet synchronously, and leaves a themeTransition
        // snapshot label that is later removed.
        theme.setTheme(AppThemeType::midnight);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor::fromRgba(0xFF18181B));
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("#27272a")));
        // The old look fades out over 200 ms, then the snapshot goes away.
        QVERIFY(window->findChild<QLabel*>(QStringLiteral("themeTransition")));
        QTRY_VERIFY(!window->findChild<QLabel*>(QStringLiteral("themeTransition")));
        // The sign-in screen's gradient starts at the top left in the theme's primary colour.
        QCOMPARE(
            window->grab().toImage().pixelColor(0, 0), AppTheme::getTheme(AppThemeType::midnight).colorScheme.primary);

        theme.setTheme(AppThemeType::rose);
        QCOMPARE(QApplication::palette().color(QPalette::Highlight),
            AppTheme::getTheme(AppThemeType::rose).colorScheme.primary);
        // A provider rebuilt from the same file reads back rose, the last choice made.
        ThemeProvider restarted(m_settings.get());
        QCOMPARE(restarted.themeType(), AppThemeType::rose);
        theme.makeCurrent();
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestShell)
#include "tst_shell.moc"
