#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace quiverly
{

class SystemBrowserAuthSession;

// The in-window "Continue in your browser" sheet shown while a browser sign-in runs: it covers the
// window with a dimmed layer so that nothing else can be started meanwhile, and its Cancel button
// (or Escape) ends the sign-in as cancelled.
class BrowserAuthSheet final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrowserAuthSheet)

public:
    // Shows a sheet over `window` for every session of `session`.
    static void attach(QWidget* window, SystemBrowserAuthSession* session);

    BrowserAuthSheet(QWidget* window, SystemBrowserAuthSession* session);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();

    QPointer<SystemBrowserAuthSession> m_session;
    QLabel* m_title = nullptr;
    QLabel* m_text = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace quiverly
