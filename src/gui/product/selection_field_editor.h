#pragma once

#include "gui/product/field_editor.h"

class QLabel;

namespace quiverly
{

// A dropdown over the definition's `selection` that filters its choices as the user types.
class SelectionFieldEditor final : public FieldEditor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectionFieldEditor)

public:
    using Choice = FieldChoice;

    SelectionFieldEditor(FormContext* context, QString key, QString fieldName, QWidget* parent = nullptr);
    Kind kind() const override { return Kind::Selection; }
    void refresh(const FieldDefinition& definition, const QString& buffer, bool hasValue, bool mandatory,
        bool readOnly) override;
    void applyWindowSize(QSize windowSize) override;
    QComboBox* combo() const { return m_combo; }

    // What the dropdown shows for an unfilled value: "consu" for "type", "product" for
    // "detailed_type", nothing otherwise (shown only, never stored).
    static QString displayFallback(const QString& fieldName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showValue();

    QLabel* m_label;
    QComboBox* m_combo;
    QToolButton* m_clear;
    QList<Choice> m_choices;
    QString m_value;
    bool m_readOnly = false;
};

} // namespace quiverly
