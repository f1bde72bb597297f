/*
 * Shows a dimmed overlay with a Cancel card over a window while a browser sign-in session runs.
 * attach() connects the session's start signal, so each start creates a new sheet as a child of
 * the window. The sheet closes itself when the session ends, and because of WA_DeleteOnClose it is
 * then deleted. It follows the window's size through an event filter on the window, sets its texts
 * again on every language change, and turns the Cancel button or Escape into the session's
 * cancel(). The session is held in a QPointer, so if the session is destroyed first, both controls
 * do nothing.
 */
#include "gui/auth/browser_auth_sheet.h"

#include "auth/system_browser_auth_session.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kCardWidth = 380;
constexpr int kCardMargin = 24;
constexpr int kBarrierAlpha = 128;
} // namespace

void BrowserAuthSheet::attach(QWidget* window, SystemBrowserAuthSession* session)
{
    // The window is the connection's context, so no sheet is created once the window is gone. The
    // lambda captures the window and session pointers by value.
    QObject::connect(session, &SystemBrowserAuthSession::sessionStarted, window, [window, session] {
        auto* sheet = new BrowserAuthSheet(window, session);
        sheet->show();
        // Focus is given right away so that Escape reaches keyPressEvent without a click first.
        sheet->setFocus();
    });
}

BrowserAuthSheet::BrowserAuthSheet(QWidget* window, SystemBrowserAuthSession* session)
    : QWidget(window)
    , m_session(session)
{
    setObjectName(QStringLiteral("browserAuthSheet"));
    // Together with the close() connected to sessionEnded, this deletes the sheet at the end of
    // each session.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // The sheet starts at the window's full size; eventFilter keeps it there on later resizes.
    setGeometry(window->rect());
    window->installEventFilter(this);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("browserAuthCard"));
    card->setFixedWidth(kCardWidth);
    card->setAutoFillBackground(true);
    card->setFrameShape(QFrame::StyledPanel);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);
    m_title = new QLabel(card);
    m_title->setObjectName(QStringLiteral("browserAuthTitle"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    // The title is 1.3 times the inherited point size, so a 10 pt font becomes 13 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    m_title->setFont(titleFont);
    m_text = new QLabel(card);
    m_text->setObjectName(QStringLiteral("browserAuthText"));
    m_text->setWordWrap(true);
    m_cancel = new QPushButton(card);
    m_cancel->setObjectName(QStringLiteral("browserAuthCancelButton"));
    cardLayout->addWidget(m_title);
    cardLayout->addWidget(m_text);
    cardLayout->addWidget(m_cancel, 0, Qt::AlignRight);
    // The texts are filled before the sheet is shown; changeEvent calls this again on every
    // LanguageChange.
    retranslate();

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The QPointer is null once the session object is destroyed, so a late click does nothing.
        if (m_session) {
            m_session->cancel();
        }
    });
    connect(session, &SystemBrowserAuthSession::sessionEnded, this, &QWidget::close);
}

void BrowserAuthSheet::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_title->setText(l10n.browserSignInTitle());
    m_text->setText(l10n.browserSignInText());
    m_cancel->setText(l10n.cancel());
}

void BrowserAuthSheet::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    QWidget::changeEvent(event);
}

bool BrowserAuthSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Only resizes of the parent window matter here. The event still goes on to the base class, so
    // the window itself is not affected.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void BrowserAuthSheet::keyPressEvent(QKeyEvent* event)
{
    // Escape is consumed only while the session exists; otherwise it falls through to QWidget's
    // default handling.
    if (event->key() == Qt::Key_Escape && m_session) {
        m_session->cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BrowserAuthSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Alpha 128 of 255 is roughly half-opaque black over the whole window. The card fills its own
    // background on top of it.
    painter.fillRect(rect(), QColor(0, 0, 0, kBarrierAlpha));
}

} // namespace quiverly
