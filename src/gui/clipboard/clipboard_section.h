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

// The clipboard column of the product page: the pause/resume and clear controls above the
// scrolling text items. While nothing has been copied, a hint says what to copy and whether the
// clipboard is being watched. Object names: clipboardPauseButton, clipboardClearButton,
// clipboardEmptyHint (with clipboardEmptyHintText and clipboardMonitoringState),
// clipboardTextArea (the scroll area), clipboardTextItems. Tutorial targets are marked with the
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

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void refresh();

    ClipboardViewModel& m_viewModel;
    ClipboardIconButton* m_pauseButton;
    QPushButton* m_clearButton;
    QScrollArea* m_scroll;
    ClipboardTextItemsWidget* m_textItems;
    QWidget* m_emptyHint;
    QLabel* m_emptyIcon;
    QLabel* m_emptyText;
    QLabel* m_monitoringState;
};

} // namespace quiverly
