#include "gui/auth/browser_auth_sheet.h"

#include "auth/system_browser_auth_session.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly {

namespace {
constexpr int kCardWidth = 380;
constexpr int kCardMargin = 24;
constexpr int kBarrierAlpha = 128;
} // namespace

void BrowserAuthSheet::attach(QWidget* window, SystemBrowserAuthSession* session)
{
    QObject::connect(session, &SystemBrowserAuthSession::sessionStarted, window, [window, session] {
        auto* sheet = new BrowserAuthSheet(window, session);
        sheet->show();
        sheet->setFocus();
    });
}

BrowserAuthSheet::BrowserAuthSheet(QWidget* window, SystemBrowserAuthSession* session)
    : QWidget(window)
    , m_session(session)
{
    setObjectName(QStringLiteral("browserAuthSheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("browserAuthCard"));
    card->setFixedWidth(kCardWidth);
    card->setAutoFillBackground(true);
    card->setFrameShape(QFrame::StyledPanel);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(kCardMargin, kCardMargin, kCardMargin, kCardMargin);
    auto* title = new QLabel(QStringLiteral("Continue in your browser"), card);
    title->setObjectName(QStringLiteral("browserAuthTitle"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);
    auto* text = new QLabel(
        QStringLiteral("Finish signing in in the browser window that just opened. You will come back here "
                       "automatically."),
        card);
    text->setWordWrap(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), card);
    cancel->setObjectName(QStringLiteral("browserAuthCancelButton"));
    cardLayout->addWidget(title);
    cardLayout->addWidget(text);
    cardLayout->addWidget(cancel, 0, Qt::AlignRight);

    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(card, 0, Qt::AlignHCenter);
    layout->addStretch();

    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_session) {
            m_session->cancel();
        }
    });
    connect(session, &SystemBrowserAuthSession::sessionEnded, this, &QWidget::close);
}

bool BrowserAuthSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void BrowserAuthSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_session) {
        m_session->cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BrowserAuthSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, kBarrierAlpha));
}

} // namespace quiverly
