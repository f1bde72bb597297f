#pragma once

#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QVariant>
#include <QWidget>

class QAbstractButton;

#include <coroutine>
#include <memory>
#include <vector>

namespace quiverly
{

class OverlayDialog;

// The in-window layer above the screens of a window: it dims the window behind modal dialogs
// (a barrier that swallows clicks and keyboard focus) and stacks the open dialogs. A click on the
// barrier or Escape closes the top dialog when it is dismissible. Each window gets one layer, made
// on first use.
class OverlayLayer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OverlayLayer)

public:
    // The layer of `context`'s window; null when there is no context.
    static OverlayLayer* of(QWidget* context);

    explicit OverlayLayer(QWidget* window);
    ~OverlayLayer() override;

    OverlayDialog* topDialog() const;
    int dialogCount() const;
    // Closes the top dialog without a result, dismissible or not (the code that opened a
    // non-dismissible dialog ends it this way). False when no dialog is open.
    bool dismissTopDialog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    friend class OverlayDialog;
    void add(OverlayDialog* dialog);
    void remove(OverlayDialog* dialog);
    void layoutDialogs();
    void updateVisibility();
    bool isInside(const QObject* object) const;

    QList<QPointer<OverlayDialog>> m_dialogs;
    QPointer<QWidget> m_focusBefore;
};

// Base of the in-window modal dialogs. A subclass builds its content in its constructor (a layout
// on `this`), then callers either open() it and forget it, or await it:
//
//     auto* dialog = new MyDialog(contextWidget, /*dismissible=*/false);
//     const QVariant result = co_await dialog->exec();   // invalid QVariant: closed without a result
//
// done(value) closes the dialog with a result; dismissal (barrier click, Escape, dismiss()) closes
// it without one. A subclass may refuse the user's dismissal (canDismiss) or have it confirmed
// first (hasUnsavedInput). The dialog deletes itself after closing; awaiting code resumes afterwards from
// the event loop, so it must not touch the dialog after the co_await. Texts follow the language
// through changeEvent(QEvent::LanguageChange) like any widget.
class OverlayDialog : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OverlayDialog)

public:
    static constexpr int kDefaultWidth = 420;
    static constexpr int kWindowMargin = 40;

    // The dialog belongs to the overlay layer of `context`'s window.
    OverlayDialog(QWidget* context, bool dismissible);
    ~OverlayDialog() override;

    bool isDismissible() const { return m_dismissible; }
    bool isFinished() const { return m_state->finished; }
    // Width the dialog asks for (the window may give it less).
    void setPreferredWidth(int width);
    int preferredWidth() const { return m_preferredWidth; }
    // A dialog that covers the whole window draws its own backdrop (the guided tour's coach marks):
    // the layer gives it the window's area and paints no barrier for it.
    void setCoversWindow(bool covers) { m_coversWindow = covers; }
    bool coversWindow() const { return m_coversWindow; }

    // Shows the dialog on top of the others. Opening a dialog whose context is not part of the
    // shown interface closes it at once without a result.
    void open();
    // Opens the dialog if needed and completes with its result when it closes.
    QCoro::Task<QVariant> exec();

    void done(const QVariant& result);
    void dismiss() { done(QVariant()); }

    // The buttons the keyboard presses (either may be null): Enter presses `accept`; Escape
    // dismisses a dismissible dialog, else presses `reject`. Space presses the focused button.
    void setKeyButtons(QAbstractButton* accept, QAbstractButton* reject);

Q_SIGNALS:
    void finished(const QVariant& result);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    // Whether the user may dismiss the dialog now (a click outside it, Escape): false while it
    // sends something, so that what was sent is always confirmed.
    virtual bool canDismiss() const { return true; }
    // Whether dismissing would throw away what the user typed: the user is asked first.
    virtual bool hasUnsavedInput() const { return false; }

private:
    // The user asked to dismiss a dismissible dialog.
    void requestDismiss();
    QCoro::Task<> askBeforeDismissing();

    struct State {
        bool finished = false;
        QVariant result;
        std::vector<std::coroutine_handle<>> waiters;
    };
    // Holds a plain pointer: g++ 12 may destroy a co_await operand with a non-trivial destructor
    // twice, so the frame keeps the shared state alive in a named local instead.
    struct Awaiter {
        State* state;
        bool await_ready() const noexcept { return state->finished; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        QVariant await_resume() const { return state->result; }
    };
    void finish(const QVariant& result);
    static void resumeWaitersLater(const std::shared_ptr<State>& state);

    friend class OverlayLayer;

    QPointer<QWidget> m_context;
    QPointer<OverlayLayer> m_layer;
    bool m_dismissible;
    bool m_opened = false;
    int m_preferredWidth = kDefaultWidth;
    bool m_coversWindow = false;
    bool m_askingToDiscard = false;
    std::shared_ptr<State> m_state;
    QPointer<QAbstractButton> m_acceptButton;
    QPointer<QAbstractButton> m_rejectButton;
};

} // namespace quiverly
