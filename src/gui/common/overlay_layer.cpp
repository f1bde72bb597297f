/*
 * Puts in-window modal dialogs on a per-window layer that dims the window and stacks them centred,
 * the last added on top. of() creates the layer on demand. While any dialog is open the layer
 * filters the whole application so focus and keys stay out of the screens beneath. A dialog
 * finishes at most once, through done(), its context's destruction or its own destructor. It then
 * leaves the layer, emits finished and resumes coroutines awaiting exec() from the event loop.
 * Escape and barrier clicks go through requestDismiss(), which may ask before discarding input.
 */
#include "gui/common/overlay_layer.h"

#include "base/detached.h"
#include "gui/common/discard_question_dialog.h"
#include "theme/theme_provider.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace quiverly
{

namespace
{
constexpr float kBarrierOpacity = 0.54f;

QWidget* firstFocusableChild(QWidget* dialog)
{
    // The search is recursive: the first child that takes Tab focus, is shown within the dialog
    // and is enabled gets the initial focus.
    const auto children = dialog->findChildren<QWidget*>();
    for (QWidget* child : children) {
        if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(dialog) && child->isEnabled()) {
            return child;
        }
    }
    return nullptr;
}
} // namespace

// --- OverlayLayer -------------------------------------------------------------------------------

OverlayLayer* OverlayLayer::of(QWidget* context)
{
    if (!context) {
        return nullptr;
    }
    QWidget* window = context->window();
    // One layer per window, kept as its direct child and owned by it.
    if (auto* layer = window->findChild<OverlayLayer*>(QString(), Qt::FindDirectChildrenOnly)) {
        return layer;
    }
    return new OverlayLayer(window);
}

OverlayLayer::OverlayLayer(QWidget* window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("overlayLayer"));
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    hide();
    window->installEventFilter(this);
}

OverlayLayer::~OverlayLayer()
{
    // Children outlive this body (QWidget deletes them later) while their guards still point here.
    const auto dialogs = findChildren<OverlayDialog*>(QString(), Qt::FindDirectChildrenOnly);
    for (OverlayDialog* dialog : dialogs) {
        // Clearing each dialog's layer pointer stops its destructor from calling remove() on this
        // layer while it is being destroyed.
        dialog->m_layer = nullptr;
    }
    m_dialogs.clear();
    if (qApp) {
        qApp->removeEventFilter(this);
    }
}

OverlayDialog* OverlayLayer::topDialog() const
{
    // Entries of deleted dialogs read as null and are skipped; the top dialog is the last live
    // one.
    for (auto it = m_dialogs.crbegin(); it != m_dialogs.crend(); ++it) {
        if (*it) {
            return *it;
        }
    }
    return nullptr;
}

int OverlayLayer::dialogCount() const
{
    return static_cast<int>(
        std::count_if(m_dialogs.begin(), m_dialogs.end(), [](const auto& d) { return !d.isNull(); }));
}

bool OverlayLayer::dismissTopDialog()
{
    OverlayDialog* top = topDialog();
    if (!top) {
        return false;
    }
    top->dismiss();
    return true;
}

void OverlayLayer::add(OverlayDialog* dialog)
{
    if (m_dialogs.isEmpty()) {
        // The focus widget from before the first dialog opened is restored when the last one
        // closes.
        m_focusBefore = window()->focusWidget();
        // While a dialog is open, keyboard input and focus must not reach the screens beneath.
        qApp->installEventFilter(this);
    }
    m_dialogs.append(dialog);
    // The dialog's own events are watched for LayoutRequest so it is re-centred when its contents
    // change.
    dialog->installEventFilter(this);
    updateVisibility();
    layoutDialogs();
    dialog->show();
    dialog->raise();
    if (QWidget* first = firstFocusableChild(dialog)) {
        first->setFocus(Qt::PopupFocusReason);
    } else {
        dialog->setFocus(Qt::PopupFocusReason);
    }
}

void OverlayLayer::remove(OverlayDialog* dialog)
{
    m_dialogs.removeAll(dialog);
    // Also prunes null entries left by dialogs deleted without removal.
    m_dialogs.removeAll(nullptr);
    if (m_dialogs.isEmpty()) {
        qApp->removeEventFilter(this);
        updateVisibility();
        if (m_focusBefore) {
            m_focusBefore->setFocus(Qt::PopupFocusReason);
        }
    } else if (OverlayDialog* top = topDialog()) {
        top->setFocus(Qt::PopupFocusReason);
    }
}

void OverlayLayer::updateVisibility()
{
    if (m_dialogs.isEmpty()) {
        hide();
        return;
    }
    setGeometry(parentWidget()->rect());
    show();
    raise();
}

void OverlayLayer::layoutDialogs()
{
    const QRect area = rect().adjusted(OverlayDialog::kWindowMargin, OverlayDialog::kWindowMargin,
        -OverlayDialog::kWindowMargin, -OverlayDialog::kWindowMargin);
    for (const auto& dialog : std::as_const(m_dialogs)) {
        if (!dialog) {
            continue;
        }
        if (dialog->coversWindow()) {
            dialog->setGeometry(rect());
            continue;
        }
        // Width is the preferred width capped by the margin-reduced area; height comes from
        // height-for-width or the size hint, is at least the minimum size hint and is capped by
        // the area's height.
        const int width = std::min(dialog->preferredWidth(), area.width());
        int height = dialog->hasHeightForWidth() ? dialog->heightForWidth(width) : dialog->sizeHint().height();
        height = std::min(std::max(height, dialog->minimumSizeHint().height()), area.height());
        QRect geometry(0, 0, width, height);
        // Every dialog is centred on the layer, so stacked dialogs overlap and the top one is
        // raised over the others.
        geometry.moveCenter(rect().center());
        dialog->setGeometry(geometry);
    }
}

bool OverlayLayer::isInside(const QObject* object) const
{
    for (; object; object = object->parent()) {
        if (object == this) {
            return true;
        }
    }
    return false;
}

bool OverlayLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutDialogs();
        return false;
    }
    if (event->type() == QEvent::LayoutRequest && qobject_cast<OverlayDialog*>(watched)) {
        // Queued, so re-centring runs after the dialog's own layout request has been handled.
        QMetaObject::invokeMethod(this, &OverlayLayer::layoutDialogs, Qt::QueuedConnection);
        return false;
    }
    // From here only the application-wide filter acts; it leaves everything alone when no dialog
    // is open or the target is inside the layer.
    if (m_dialogs.isEmpty() || !watched->isWidgetType() || isInside(watched)) {
        return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    // Widgets of other top-level windows are not blocked.
    if (widget->window() != window()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::FocusIn:
        if (OverlayDialog* top = topDialog()) {
            // Focus landing beneath the layer is sent back to the top dialog, queued so the focus
            // change in progress completes first.
            QMetaObject::invokeMethod(top, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
        }
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
        return widget != window(); // the window itself still gets its close shortcuts
    default:
        return false;
    }
}

void OverlayLayer::paintEvent(QPaintEvent*)
{
    // Covering dialogs fill the window themselves, so no barrier is drawn when every open dialog
    // covers it, nor when the list is empty.
    const bool onlyCovering = std::all_of(
        m_dialogs.begin(), m_dialogs.end(), [](const auto& dialog) { return !dialog || dialog->coversWindow(); });
    if (onlyCovering) {
        return;
    }
    QColor barrier = ThemeProvider::currentTheme().colorScheme.scrim;
    barrier.setAlphaF(kBarrierOpacity);
    QPainter(this).fillRect(rect(), barrier);
}

void OverlayLayer::mousePressEvent(QMouseEvent* event)
{
    // The click is always accepted so it never falls through; only a dismissible top dialog
    // reacts.
    event->accept();
    if (OverlayDialog* top = topDialog(); top && top->isDismissible()) {
        top->requestDismiss();
    }
}

void OverlayLayer::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (event->key() == Qt::Key_Escape) {
        if (OverlayDialog* top = topDialog(); top && top->isDismissible()) {
            top->requestDismiss();
        }
    }
}

// --- OverlayDialog ------------------------------------------------------------------------------

void OverlayDialog::resumeWaitersLater(const std::shared_ptr<State>& state)
{
    if (!qApp) {
        return;
    }
    QMetaObject::invokeMethod(
        qApp,
        [state] {
            // The waiter list is taken out before resuming, so any handle added during the resumes
            // waits for a later pass and none is resumed twice.
            const auto waiters = std::exchange(state->waiters, {});
            for (auto handle : waiters) {
                handle.resume();
            }
        },
        Qt::QueuedConnection);
}

// The parent is the context window's layer; a null context gives no parent and no layer, and
// open() then finishes the dialog at once.
OverlayDialog::OverlayDialog(QWidget* context, bool dismissible)
    : QFrame(OverlayLayer::of(context))
    , m_context(context)
    , m_layer(qobject_cast<OverlayLayer*>(parentWidget()))
    , m_dismissible(dismissible)
    , m_state(std::make_shared<State>())
{
    setObjectName(QStringLiteral("overlayDialog"));
    setProperty("overlayDialog", true);
    setFocusPolicy(Qt::StrongFocus);
    hide();
    // A dialog belongs to the screen that opened it: when that screen goes, so does the dialog,
    // without a result (a blocking one would otherwise cover whatever screen comes next).
    if (context) {
        connect(context, &QObject::destroyed, this, [this] {
            if (!m_state->finished) {
                finish(QVariant());
            }
        });
    }
}

OverlayDialog::~OverlayDialog()
{
    if (!m_state->finished) {
        // Destroyed with its window: awaiting code still gets its (empty) answer.
        m_state->finished = true;
        if (m_layer) {
            m_layer->remove(this);
        }
        Q_EMIT finished(QVariant());
        // The state is shared with pending exec() frames, so it outlives this dialog until they
        // resume.
        resumeWaitersLater(m_state);
    }
}

void OverlayDialog::setPreferredWidth(int width)
{
    m_preferredWidth = width;
    if (m_layer && m_opened) {
        m_layer->layoutDialogs();
    }
}

void OverlayDialog::open()
{
    // A dialog opens only once, and a finished one never reopens.
    if (m_opened || m_state->finished) {
        return;
    }
    m_opened = true;
    // Without a layer or a shown context the dialog finishes with an empty result, which an
    // awaiting exec() still receives.
    if (!m_layer || !m_context || !m_context->isVisible()) {
        finish(QVariant());
        return;
    }
    m_layer->add(this);
}

QCoro::Task<QVariant> OverlayDialog::exec()
{
    // The coroutine frame holds the state, because the dialog deletes itself on finishing and may
    // be gone when the await resumes.
    const std::shared_ptr<State> state = m_state;
    open();
    Awaiter awaiter{state.get()};
    QVariant result = co_await awaiter;
    co_return result;
}

void OverlayDialog::done(const QVariant& result)
{
    // Only the first result counts; later calls do nothing.
    if (!m_state->finished) {
        finish(result);
    }
}

void OverlayDialog::finish(const QVariant& result)
{
    // finished is set first, so the context's destroyed handler, done() and the destructor do
    // nothing more once any of them has run.
    m_state->finished = true;
    m_state->result = result;
    hide();
    if (m_layer) {
        m_layer->remove(this);
    }
    Q_EMIT finished(result);
    // Awaiting code resumes from the event loop, outside this dialog's event handling.
    resumeWaitersLater(m_state);
    deleteLater();
}

void OverlayDialog::requestDismiss()
{
    if (m_state->finished || m_askingToDiscard || !canDismiss()) {
        return;
    }
    if (!hasUnsavedInput()) {
        dismiss();
        return;
    }
    m_askingToDiscard = true;
    // m_askingToDiscard blocks repeated requests until the detached question is answered.
    startDetached(askBeforeDismissing());
}

QCoro::Task<> OverlayDialog::askBeforeDismissing()
{
    const QPointer<OverlayDialog> self(this);
    // The question belongs to this dialog: it goes when the dialog goes.
    auto* question = new DiscardQuestionDialog(this);
    const QVariant answer = co_await question->exec();
    // The dialog may be deleted while its question is open, and the question is deleted with it.
    if (!self) {
        co_return;
    }
    self->m_askingToDiscard = false;
    // canDismiss() is checked again, since it may have changed while asking.
    if (answer.toBool() && self->canDismiss()) {
        self->dismiss();
    }
}

void OverlayDialog::setKeyButtons(QAbstractButton* accept, QAbstractButton* reject)
{
    m_acceptButton = accept;
    m_rejectButton = reject;
}

void OverlayDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        // A non-dismissible dialog turns Escape into a click on its enabled reject button, if one
        // is set; either way the event stops here.
        if (m_dismissible) {
            requestDismiss();
        } else if (m_rejectButton && m_rejectButton->isEnabled()) {
            m_rejectButton->click();
        }
        return;
    }
    // Return and Enter click the accept button only when one is set and enabled; otherwise the key
    // goes on to QFrame.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_acceptButton
        && m_acceptButton->isEnabled()) {
        event->accept();
        m_acceptButton->click();
        return;
    }
    QFrame::keyPressEvent(event);
}

void OverlayDialog::mousePressEvent(QMouseEvent* event)
{
    // Clicks inside the dialog never reach the barrier.
    event->accept();
}

} // namespace quiverly
