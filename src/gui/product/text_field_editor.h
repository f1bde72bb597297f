#pragma once

#include "gui/product/field_editor.h"

#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace quiverly
{

// Free text and numbers: input filters for number types, a clear strip while filled, filling
// from the selected clipboard text on focus.
class TextFieldEditor final : public FieldEditor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextFieldEditor)

public:
    TextFieldEditor(FormContext* context, QString key, QString fieldName, QWidget* parent = nullptr);
    Kind kind() const override { return Kind::Text; }
    void refresh(const FieldDefinition& definition, const QString& buffer, bool hasValue, bool mandatory,
        bool readOnly) override;
    bool validate() override;
    bool insertSelectedClipboardItem() override;
    QLineEdit* input() const { return m_input; }

    static bool isNumberType(const QString& type);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillFromClipboard();
    void store();
    void restyleFilled(bool filled);

    void refreshSourceMarker();

    QLabel* m_label;
    QLineEdit* m_input;
    // Where an extraction's value came from, while the field still holds it.
    QLabel* m_source;
    QToolButton* m_clear;
    QLabel* m_error;
    QString m_type;
    std::optional<FieldSource> m_shownSource;
    bool m_mandatory = false;
    bool m_readOnly = false;
    std::optional<bool> m_filledStyle;
};

} // namespace quiverly
