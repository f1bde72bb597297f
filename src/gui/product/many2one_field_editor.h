#pragma once

#include "gui/product/field_editor.h"

#include <QPointer>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;

class TestProductPage;

namespace quiverly
{

// The combo box of the many-to-one editor: its popup is a menu with a search box.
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
    // value: the record's id, label: its name.
    using Option = FieldChoice;

    Many2OneFieldEditor(FormContext* context, QString key, QString fieldName, QWidget* parent = nullptr);
    Kind kind() const override { return Kind::Many2One; }
    void refresh(const FieldDefinition& definition, const QString& buffer, bool hasValue, bool mandatory,
        bool readOnly) override;
    bool validate() override;
    Many2OneCombo* combo() const { return m_combo; }

protected:
    void resizeEvent(QResizeEvent* event) override;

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
