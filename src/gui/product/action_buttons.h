#pragma once

#include <QKeySequence>
#include <QWidget>

class QFrame;
class QPushButton;

namespace quiverly
{

// `text` followed by the keys in the platform's notation, "Save (Ctrl+S)"; `text` alone without keys.
QString withShortcutHint(const QString& text, const QKeySequence& keys);

// The three buttons below the form: save the current product ("Clip"), save all ("Clip All") and
// clear everything ("Clear All"). The page runs the flows (Clear All asks first); this row only asks
// for them. The two saves stand together; Clear All stands apart from them, past a divider
// (clearAllSeparator) and at least 2 × kApartSpacing away, so that it is not pressed instead of a
// save. Each button is 11 % of the window width wide and 5 % of its height high.
class ActionButtons final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionButtons)

public:
    static constexpr double kWidthFraction = 0.11;
    static constexpr double kHeightFraction = 0.05;
    // Between the two saves, and on each side of the divider before Clear All.
    static constexpr int kGroupSpacing = 12;
    static constexpr int kApartSpacing = 16;

    explicit ActionButtons(QWidget* parent = nullptr);
    void applyWindowSize(QSize windowSize);
    // The keys of the save and save-all shortcuts, named in the buttons' tooltips.
    void setShortcutHints(const QKeySequence& save, const QKeySequence& saveAll);
    // While a save runs, both save buttons are disabled: one save at a time.
    void setSaving(bool saving);

    QPushButton* saveButton() const { return m_save; }
    QPushButton* saveAllButton() const { return m_saveAll; }
    QPushButton* clearAllButton() const { return m_clearAll; }

Q_SIGNALS:
    void saveRequested();
    void saveAllRequested();
    void clearAllRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QPushButton* m_save;
    QPushButton* m_saveAll;
    QPushButton* m_clearAll;
    QFrame* m_separator;
    QKeySequence m_saveKeys;
    QKeySequence m_saveAllKeys;
};

} // namespace quiverly
