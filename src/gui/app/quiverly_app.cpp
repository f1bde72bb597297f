/*
 * Sets up the interface's language, theme and main window and keeps them current. Signals from the
 * providers rerun applyLocale or applyTheme, and the desktop's colour preference is passed on to
 * the theme provider. The constructor applies the locale and theme before creating the window, so
 * the window is built with them in place. start() then shows the window and begins the start-up
 * route. An environment switch makes the app watch the first paint of the "/login" screen through
 * an event filter and exit right after it.
 */
#include "gui/app/quiverly_app.h"

#include "base/log.h"
#include "gui/app/desktop_color_scheme.h"
#include "gui/app/main_window.h"
#include "gui/common/motion.h"
#include "gui/common/navigator.h"
#include "gui/common/style_sheet.h"
#include "l10n/locale_provider.h"
#include "product/draft_store.h"
#include "theme/theme_provider.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPropertyAnimation>
#include <QTimer>
#include <QTranslator>

#include <cstdio>

namespace quiverly
{

namespace
{
constexpr int kBaseFontPixelSize = 14;
const QString kFirstPaintRoute = QStringLiteral("/login");
} // namespace

QuiverlyApp::QuiverlyApp(const AppServices& services, LocaleProvider& locale, ThemeProvider& theme, QObject* parent)
    : QObject(parent)
    , m_locale(locale)
    , m_theme(theme)
    , m_desktopScheme(new DesktopColorScheme(QDBusConnection::sessionBus(), this))
{
    m_locale.makeCurrent();
    m_theme.makeCurrent();
    QFont font = QApplication::font();
    font.setPixelSize(kBaseFontPixelSize);
    QApplication::setFont(font);
    applyLocale();
    // There is no window yet, so the first theme applies without a fade; applyTheme checks
    // m_window as well.
    applyTheme(false);
    m_window = std::make_unique<MainWindow>();
    m_window->setRoutes(services);
    connect(&m_locale, &LocaleProvider::changed, this, &QuiverlyApp::applyLocale);
    connect(&m_theme, &ThemeProvider::changed, this, [this] { applyTheme(true); });
    connect(m_desktopScheme, &DesktopColorScheme::changed, this,
        [this] { m_theme.setSystemPrefersDark(m_desktopScheme->prefersDark()); });
    // It is started only after the connection above, so its first value is not missed.
    m_desktopScheme->start();

    // Only the exact value 1 turns it on. An unset or non-numeric variable reads as 0.
    m_exitAfterFirstPaint = qEnvironmentVariableIntValue(kExitAfterFirstPaintVariable) == 1;
    if (m_exitAfterFirstPaint) {
        connect(m_window->navigator(), &Navigator::routeChanged, this, &QuiverlyApp::watchFirstPaint);
    }
}

QuiverlyApp::~QuiverlyApp()
{
    // The translator is owned here but registered globally, so it is unregistered before the
    // unique_ptr frees it.
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
    }
}

void QuiverlyApp::start()
{
    m_window->show();
    m_window->startApp();
}

void QuiverlyApp::applyLocale()
{
    const QString code = m_locale.languageCode();
    QLocale::setDefault(QLocale(code));
    if (m_qtTranslator) {
        // The old translator is unregistered first, so at most one Qt translator is installed; the
        // move or reset below then frees it.
        QCoreApplication::removeTranslator(m_qtTranslator.get());
    }
    auto translator = std::make_unique<QTranslator>();
    // For the code "de" this loads qtbase_de from Qt's translations directory. A failed load
    // leaves no Qt translator rather than the old one.
    if (translator->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        m_qtTranslator = std::move(translator);
    } else {
        m_qtTranslator.reset();
        qCDebug(lcInterface).noquote() << QStringLiteral("No Qt translations for ") + code;
    }
    // Installing a translator already announces a change; an explicit one covers languages for
    // which Qt has no translation file.
    QCoreApplication::postEvent(qApp, new QEvent(QEvent::LanguageChange));
}

void QuiverlyApp::applyTheme(bool animated)
{
    QPixmap before;
    // The snapshot must be taken before the new style applies, and only for a visible window with
    // motion allowed. Otherwise the look switches at once.
    if (animated && !Motion::reduced() && m_window && m_window->isVisible()) {
        before = m_window->grab();
    }
    const ThemeData& theme = m_theme.themeData();
    QApplication::setPalette(StyleSheet::palette(theme));
    qApp->setStyleSheet(StyleSheet::generate(theme));
    if (before.isNull()) {
        return;
    }
    // The old look fades out over the new one.
    delete m_window->findChild<QLabel*>(QStringLiteral("themeTransition"), Qt::FindDirectChildrenOnly);
    auto* snapshot = new QLabel(m_window.get());
    snapshot->setObjectName(QStringLiteral("themeTransition"));
    // Mouse input passes through to the live window beneath while the fade runs.
    snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
    snapshot->setPixmap(before);
    snapshot->setGeometry(m_window->rect());
    auto* opacity = new QGraphicsOpacityEffect(snapshot);
    snapshot->setGraphicsEffect(opacity);
    snapshot->show();
    snapshot->raise();
    auto* fade = new QPropertyAnimation(opacity, "opacity", snapshot);
    fade->setDuration(kThemeTransitionMs);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InOutQuad);
    // The label is deleted when the fade ends, and the effect and animation it parents go with it.
    connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
    fade->start();
}

void QuiverlyApp::watchFirstPaint(const QString& route)
{
    // Only the first arrival at "/login" is watched. QPointer becomes null if that screen is
    // destroyed, which lets a later arrival be watched instead.
    if (route != kFirstPaintRoute || m_firstPaintScreen) {
        return;
    }
    QWidget* screen = m_window->navigator()->currentScreen();
    m_firstPaintScreen = screen;
    screen->installEventFilter(this);
}

bool QuiverlyApp::eventFilter(QObject* watched, QEvent* event)
{
    if (m_exitAfterFirstPaint && watched == m_firstPaintScreen && event->type() == QEvent::Paint) {
        // The flag is cleared and the filter removed at once, so a second paint before the timer
        // fires cannot queue another exit.
        m_exitAfterFirstPaint = false;
        watched->removeEventFilter(this);
        // Runs once this paint has reached the window.
        QTimer::singleShot(0, qApp, [] {
            std::fputs("first-paint /login\n", stdout);
            // The flush makes a reader on a pipe see the line before the process exits.
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    // The event is never consumed, so the paint itself goes ahead normally.
    return QObject::eventFilter(watched, event);
}

} // namespace quiverly
