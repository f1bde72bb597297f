/*
 * Shows a rounded snack-bar frame as a direct child of a window, with an optional icon, wrapped
 * text and an action button, all in the ink colour that contrasts with its background. show()
 * first closes any visible notice of that window. Each notice deletes itself when closed, whether
 * by its timer, its action or a newer notice. Watching the window's resize events keeps it centred
 * at the bottom edge.
 */
#include "gui/common/notice.h"

#include "gui/common/icon_provider.h"
#include "gui/common/plain_text.h"
#include "gui/common/popup_dialog.h"
#include "gui/common/style_sheet.h"
#include "theme/app_theme.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

namespace quiverly
{

namespace
{
constexpr int kIconSize = 20;
constexpr int kPaddingH = 16;
constexpr int kPaddingV = 12;
} // namespace

Notice* Notice::show(QWidget* context, const QString& text, NoticeOptions options)
{
    if (!context || !context->isVisible()) {
        return nullptr;
    }
    QWidget* window = context->window();
    // At most one visible notice per window: the previous one is closed and deleted.
    if (Notice* previous = current(window)) {
        previous->close();
    }
    auto* notice = new Notice(window, text, std::move(options));
    // QFrame::show is named because the static Notice::show hides the inherited one.
    notice->QFrame::show();
    notice->place();
    return notice;
}

Notice* Notice::showSuccess(QWidget* context, const QString& text)
{
    NoticeOptions options;
    options.background = OutcomeColors::success;
    options.icon = QStringLiteral("check_circle");
    return show(context, text, std::move(options));
}

Notice* Notice::showWarning(QWidget* context, const QString& text)
{
    NoticeOptions options;
    options.background = OutcomeColors::warning;
    options.icon = QStringLiteral("warning");
    return show(context, text, std::move(options));
}

Notice* Notice::showError(QWidget* context, const QString& text)
{
    NoticeOptions options;
    options.background = OutcomeColors::error;
    options.icon = QStringLiteral("error");
    return show(context, text, std::move(options));
}

Notice* Notice::current(QWidget* context)
{
    if (!context) {
        return nullptr;
    }
    // Only direct children of the window are searched, which is where show() puts notices; a
    // closed notice waiting for deletion is hidden and skipped.
    const auto notices = context->window()->findChildren<Notice*>(QString(), Qt::FindDirectChildrenOnly);
    for (Notice* notice : notices) {
        if (notice->isVisible()) {
            return notice;
        }
    }
    return nullptr;
}

Notice::Notice(QWidget* window, const QString& text, NoticeOptions options)
    : QFrame(window)
    , m_background(options.background.isValid() ? options.background
                                                : ThemeProvider::currentTheme().components.snackBarBackground)
    , m_text(showsPlainText(new QLabel(text, this)))
    , m_timer(new QTimer(this))
    , m_onAction(std::move(options.action))
{
    setObjectName(QStringLiteral("notice"));
    // The rounded shape is painted in paintEvent, so the styled rectangular background is turned
    // off.
    setAttribute(Qt::WA_StyledBackground, false);
    // One ink colour, picked from the background's luminance, serves the icon, text and action
    // alike.
    const QColor ink = PopupDialog::labelColorFor(PopupDialog::relativeLuminance(m_background));
    auto* layout = new QHBoxLayout(this);
    // The right margin uses the vertical padding, so it is tighter than the left.
    layout->setContentsMargins(kPaddingH, kPaddingV, kPaddingV, kPaddingV);
    layout->setSpacing(12);
    if (!options.icon.isEmpty()) {
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("noticeIcon"));
        icon->setPixmap(IconProvider::pixmap(options.icon, ink, kIconSize, devicePixelRatioF()));
        icon->setFixedSize(kIconSize, kIconSize);
        layout->addWidget(icon);
    }
    m_text->setObjectName(QStringLiteral("noticeText"));
    m_text->setWordWrap(true);
    m_text->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; font-size: 14px;").arg(StyleSheet::css(ink)));
    layout->addWidget(m_text, 1);
    if (!options.actionLabel.isEmpty()) {
        m_action = new QPushButton(options.actionLabel, this);
        m_action->setObjectName(QStringLiteral("noticeAction"));
        m_action->setProperty("variant", QStringLiteral("text"));
        m_action->setCursor(Qt::PointingHandCursor);
        m_action->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: transparent; }").arg(StyleSheet::css(ink)));
        connect(m_action, &QPushButton::clicked, this, [this] {
            // The callback is copied into a local before close() schedules this notice's deletion,
            // and runs from that copy.
            const auto action = m_onAction;
            close();
            if (action) {
                action();
            }
        });
        layout->addWidget(m_action);
    }
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &Notice::close);
    // The timer closes the notice once after the duration, 4000 ms by default.
    m_timer->start(options.duration);
    // Watching the window lets eventFilter re-place the notice after each resize.
    window->installEventFilter(this);
}

QString Notice::text() const
{
    return m_text->text();
}

void Notice::close()
{
    // A second call finds the notice hidden and its timer stopped and does nothing, so closed is
    // emitted only once.
    if (!isVisible() && !m_timer->isActive()) {
        return;
    }
    m_timer->stop();
    hide();
    Q_EMIT closed();
    deleteLater();
}

void Notice::place()
{
    QWidget* window = parentWidget();
    // Width is capped at kMaxWidth and keeps kMargin on each side: a 400-wide window gives 368, a
    // 1000-wide one 560.
    const int width = std::min(kMaxWidth, window->width() - 2 * kMargin);
    // A non-positive heightForWidth means the widget has no height-for-width, so the size hint's
    // height is used.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry((window->width() - width) / 2, window->height() - height - kMargin, width, height);
    // Above the screens and above an open dialog's barrier: a notice is never hidden.
    raise();
}

bool Notice::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    // The resize always goes on to the window as well.
    return false;
}

void Notice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), ThemeMetrics::kSnackBarRadius, ThemeMetrics::kSnackBarRadius);
    painter.fillPath(path, m_background);
}

} // namespace quiverly
