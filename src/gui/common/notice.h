#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>

#include <chrono>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace quiverly
{

struct NoticeOptions {
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};

    // Background; invalid: the theme's snack-bar colour. Use OutcomeColors (success, warning,
    // error) or the scheme's error role. The text is black or white, whichever reads on it.
    QColor background;
    QString icon; // Material icon name, none when empty
    std::chrono::milliseconds duration = kDefaultDuration;
    // An action button at the end; pressing it runs `action` and closes the notice.
    QString actionLabel;
    std::function<void()> action;
};

// A floating notice (snack bar) at the bottom of a window. It does not block the window, closes
// by itself after its duration and replaces the window's previous notice. Object names: notice,
// noticeIcon, noticeText, noticeAction.
class Notice final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Notice)

public:
    static constexpr int kMaxWidth = 560;
    static constexpr int kMargin = 16;

    // Shows `text` over `context`'s window; null when `context` is no longer shown.
    static Notice* show(QWidget* context, const QString& text, NoticeOptions options = {});
    static Notice* showSuccess(QWidget* context, const QString& text);
    static Notice* showWarning(QWidget* context, const QString& text);
    static Notice* showError(QWidget* context, const QString& text);
    // The notice shown in `context`'s window, if any.
    static Notice* current(QWidget* context);

    QString text() const;
    QColor background() const { return m_background; }
    void close();

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Notice(QWidget* window, const QString& text, NoticeOptions options);
    void place();

    QColor m_background;
    QLabel* m_text;
    QPushButton* m_action = nullptr;
    QTimer* m_timer;
    std::function<void()> m_onAction;
};

} // namespace quiverly
