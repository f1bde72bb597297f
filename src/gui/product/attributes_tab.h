#pragma once

#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quiverly
{

class FormContext;

// The attributes editor of the current product: a name, comma-separated values and an add button,
// then one card per attribute with a delete button. The two text fields are not tied to a product:
// what is typed there survives switching products until it is added or replaced.
class AttributesTab final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AttributesTab)

public:
    // The clipboard selection is cleared this long after a click used it.
    static constexpr int kClearSelectionDelayMs = 100;

    explicit AttributesTab(FormContext* context, QWidget* parent = nullptr);

    // Rebuilds the attribute cards of the current product.
    void refresh();
    // The values field split at every comma, each part trimmed (empty parts stay).
    static QStringList splitValues(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void addAttribute();

    FormContext* m_context;
    QLineEdit* m_name;
    QLineEdit* m_values;
    QPushButton* m_add;
    QWidget* m_cards;
    QVBoxLayout* m_cardsLayout;
    QList<std::pair<QString, QStringList>> m_shown;
};

} // namespace quiverly
