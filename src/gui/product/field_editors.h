#pragma once

#include "extraction/field_source.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

class TestProductPage;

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
        const QJsonObject& definition, const QString& buffer, bool hasValue, bool mandatory, bool readOnly)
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

    QString m_mandatoryError;

private:
    FormContext* m_context;
    QString m_key;
    QString m_fieldName;
    QList<QToolButton*> m_clearButtons;
};

// Free text and numbers: input filters for number types, a clear strip while filled, filling
// from the selected clipboard text on focus.
class TextFieldEditor final : public FieldEditor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextFieldEditor)

public:
    TextFieldEditor(FormContext* context, QString key, QString fieldName, QWidget* parent = nullptr);
    Kind kind() const override { return Kind::Text; }
    void refresh(
        const QJsonObject& definition, const QString& buffer, bool hasValue, bool mandatory, bool readOnly) override;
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

// A dropdown over the definition's `selection` that filters its choices as the user types.
class SelectionFieldEditor final : public FieldEditor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectionFieldEditor)

public:
    struct Choice {
        QString value;
        QString label;
        bool operator==(const Choice&) const = default;
    };

    SelectionFieldEditor(FormContext* context, QString key, QString fieldName, QWidget* parent = nullptr);
    Kind kind() const override { return Kind::Selection; }
    void refresh(
        const QJsonObject& definition, const QString& buffer, bool hasValue, bool mandatory, bool readOnly) override;
    void applyWindowSize(QSize windowSize) override;
    QComboBox* combo() const { return m_combo; }

    static QList<Choice> choicesOf(const QJsonArray& selection);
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

// The combo box of the many-to-one editor: its popup is a menu with a search box.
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

class Many2OneCombo final : public FormComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Many2OneCombo)

public:
    static constexpr int kMaxPopupHeight = 350;
    using FormComboBox::FormComboBox;
    void showPopup() override;
    void hidePopup() override;
    // The search menu while it is open (tests drive it).
    QWidget* searchPopup() const { return m_popup; }

Q_SIGNALS:
    void chosen(int index);

private:
    void fillList(const QString& query);

    QPointer<QWidget> m_popup;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
};

// A dropdown with a search box over the definition's `options` ({id, name}); stores the id.
class Many2OneFieldEditor final : public FieldEditor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Many2OneFieldEditor)

public:
    struct Option {
        QString id;
        QString name;
    };

    Many2OneFieldEditor(FormContext* context, QString key, QString fieldName, QWidget* parent = nullptr);
    Kind kind() const override { return Kind::Many2One; }
    void refresh(
        const QJsonObject& definition, const QString& buffer, bool hasValue, bool mandatory, bool readOnly) override;
    bool validate() override;
    Many2OneCombo* combo() const { return m_combo; }

protected:
    void resizeEvent(QResizeEvent* event) override;

public:
    static QList<Option> optionsOf(const QJsonValue& options);

private:
    void placeClearStrip();

    QLabel* m_label;
    Many2OneCombo* m_combo;
    QToolButton* m_clear;
    QLabel* m_error;
    QList<Option> m_options;
    QString m_value;
    bool m_mandatory = false;
    bool m_readOnly = false;

private:
    friend class ::TestProductPage;
    // The options whose name contains `query`, ignoring letter case, in their order.
    static QList<Option> _fetchOptions(const QList<Option>& options, const QString& query);
};

} // namespace quiverly
