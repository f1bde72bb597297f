#pragma once

#include "extraction/field_source.h"
#include "fields/field_definition.h"

#include <QComboBox>
#include <QList>
#include <QWidget>

class QLabel;
class QToolButton;

namespace quiverly
{

class FormContext;

// One editor of the product form, identified by its key ("req_", "field_", "opt_", "m2o_" or
// "img_" followed by the field name) so that the form can keep it, with its focus and cursor,
// across refreshes. The form calls refresh() with the field's definition and its editing buffer
// (the text form of the current product's value).
class FieldEditor : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FieldEditor)

public:
    enum class Kind { Text, Selection, Many2One, Image };

    FieldEditor(FormContext* context, QString key, QString fieldName, QWidget* parent = nullptr);

    const QString& key() const { return m_key; }
    const QString& fieldName() const { return m_fieldName; }
    virtual Kind kind() const = 0;

    // Shows `buffer` (the value's text, "" when absent); `hasValue` tells an absent value from an
    // empty one. Changes nothing that already matches, so the cursor and focus stay.
    virtual void refresh(
        const FieldDefinition& definition, const QString& buffer, bool hasValue, bool mandatory, bool readOnly)
        = 0;
    // Shows "This field is required" when mandatory and empty; true when the field passes.
    virtual bool validate() { return true; }
    // Widths that are window fractions.
    virtual void applyWindowSize(QSize) { }
    // Puts the selected clipboard item into the field, as a click on the field does; false when
    // the field takes no such item (or none is selected).
    virtual bool insertSelectedClipboardItem() { return false; }

protected:
    FormContext* context() const { return m_context; }
    // The label line and the hint (error) line shared by the text-like editors.
    QLabel* makeLabel();
    QLabel* makeErrorLine();
    void setError(QLabel* errorLine, QWidget* input, bool hasError);
    QToolButton* makeClearButton();
    void changeEvent(QEvent* event) override;
    virtual void retranslate();

    // The space between an editor's label, input and hint lines.
    static constexpr int kSpacing = 4;
    static constexpr int kClearIconSize = 18;
    QString m_mandatoryError;

private:
    FormContext* m_context;
    QString m_key;
    QString m_fieldName;
    QList<QToolButton*> m_clearButtons;
};

// A dropdown of the form that a turn of the mouse wheel never changes: the wheel scrolls the form
// (passing over a dropdown while scrolling must not change the product).
class FormComboBox : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FormComboBox)

public:
    using QComboBox::QComboBox;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace quiverly
