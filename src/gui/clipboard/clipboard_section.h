#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

namespace quiverly
{

class ClipboardIconButton;
class ClipboardTextItemsWidget;
class ClipboardViewModel;

// The clipboard column of the product page: the pause/resume, clear and fetch-all controls above
// the scrolling text items. The pause button says in words whether the clipboard is watched
// ("Watching" or "Paused") beside its icon; its tooltip says what a click does. While nothing has been copied, a hint
// says what to copy and whether the clipboard is being watched. Object names: clipboardPauseButton,
// clipboardClearButton, clipboardFetchAllButton (shown while the board holds several links or links are marked; it
// reads "Fetch selected (n)" and fetches only those while links are marked), clipboardEmptyHint (with
// clipboardEmptyHintText and clipboardMonitoringState), clipboardTextArea (the scroll area),
// clipboardTextItems. Tutorial targets are marked with the
// dynamic property "tutorialTarget".
class ClipboardSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClipboardSection)

public:
    explicit ClipboardSection(ClipboardViewModel& viewModel, QWidget* parent = nullptr);

    ClipboardTextItemsWidget* textItems() const { return m_textItems; }

Q_SIGNALS:
    // A link card's fetch button: the page runs its extraction flow with `url`.
    void fetchRequested(qsizetype index, const QString& url);
    // "Fetch all" (or the marked links only): the page reads each link into a product of its own.
    void fetchAllRequested(const QStringList& urls);

protected:
    void changeEvent(QEvent* event) override;
    // The first time a copy board is shown, when copies made elsewhere are seen only while the
    // window has the focus (Wayland without data-control nor XWayland), a notice says so and how
    // to change it; once per run.
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void refresh();
    // The board's links, each once, in board order.
    QStringList links() const;

    ClipboardViewModel& m_viewModel;
    ClipboardIconButton* m_pauseButton;
    QPushButton* m_clearButton;
    QPushButton* m_fetchAllButton;
    QScrollArea* m_scroll;
    ClipboardTextItemsWidget* m_textItems;
    QWidget* m_emptyHint;
    QLabel* m_emptyIcon;
    QLabel* m_emptyText;
    QLabel* m_monitoringState;
};

} // namespace quiverly
