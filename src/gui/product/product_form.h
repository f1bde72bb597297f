#pragma once

#include "fields/field_schema.h"
#include "gui/product/form_context.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quiverly
{

class ActionButtons;
class AttributesTab;
class FieldEditor;
class FlowLayout;

// The form area of the product page: the field search, the required and other fields, the
// attributes, the image slots and the read-only optional fields, with the action buttons below.
// Without a field schema it shows the no-CRM notice instead.
//
// refresh() runs after every view model change. It reconciles: editors are kept by key
// ("req_", "field_", "opt_", "m2o_", "img_" + field name) and only re-ordered when the order
// changed, so focus and cursor survive, and a refresh after one edit touches one editor's text.
class ProductForm final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProductForm)

public:
    // Inner margin of the form area: 0.7 % of the window width.
    static constexpr double kMarginFraction = 0.007;
    static constexpr int kFormMargin = 16;

    ProductForm(ProductViewModel* viewModel, std::shared_ptr<ClipboardViewModel> clipboard, FieldSchema schema,
        QWidget* parent = nullptr);
    ~ProductForm() override;

    void refresh();
    // Runs every mandatory field's check and shows the errors; true when all pass. False when the
    // form is not shown (no schema).
    bool validate();
    bool hasForm() const;
    void setAdministrator(bool administrator);
    // Marks the fields an extraction filled in the product with `productKey` with where their values
    // came from.
    void setFieldSources(const QHash<QString, FieldSource>& sources, const QString& aiProvider, quint64 productKey);
    // Shows `crmForm` (the CRM sign-in form) in place of the form while it is set; null brings
    // the form back. The form area takes ownership.
    void setCrmForm(QWidget* crmForm);
    QWidget* crmForm() const { return m_crmForm; }
    void applyWindowSize(QSize windowSize);

    ActionButtons* actionButtons() const { return m_actions; }
    FieldEditor* editor(const QString& key) const;
    // Keys of the shown editors, top to bottom, per section.
    QStringList mainKeys() const;
    QStringList imageKeys() const;
    QStringList optionalKeys() const;
    const QString& searchQuery() const { return m_searchQuery; }
    QLineEdit* searchField() const { return m_search; }

    // The field groups of a schema (the field named "id" in any case is never shown).
    struct Groups {
        QStringList main;
        QStringList images;
        QStringList optional;
    };
    static Groups groupFields(const FieldSchema& schema, const QString& searchQuery);
    static bool isAdministratorRole(const std::optional<QString>& role);

Q_SIGNALS:
    void configureCrmRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Section { Main, Images, Optional };
    void retranslate();
    void _createControllers();
    FieldEditor* obtainEditor(
        const QString& key, const QString& fieldName, bool image, bool many2one, bool selection, QWidget* parent);
    void syncLayout(QLayout* layout, const QList<QWidget*>& widgets, int firstIndex);
    // Tab goes from the field search through the editors top to bottom, the attributes, then the
    // action buttons.
    void applyTabOrder();
    void refreshEditor(FieldEditor* editor, bool mandatory, bool readOnly);
    QString bufferText(const QString& fieldName) const;

    ProductViewModel* m_viewModel;
    FieldSchema m_schema;
    FormContext m_context;
    bool m_administrator = false;
    QString m_searchQuery;
    // The editing buffers: one text per value of the current product.
    QHash<QString, QString> m_fieldControllers;
    qsizetype m_controllersProductIndex = -1;
    bool m_hasControllers = false;

    QStackedWidget* m_stack;
    QWidget* m_notice;
    QLabel* m_noticeText;
    QPushButton* m_configureCrm;
    QWidget* m_formPage;
    QPointer<QWidget> m_crmForm;
    QScrollArea* m_scroll;
    QLineEdit* m_search;
    QAction* m_searchIcon = nullptr;
    QWidget* m_main;
    QVBoxLayout* m_mainLayout;
    QLabel* m_requiredHeader;
    QWidget* m_otherDivider;
    QLabel* m_otherLabel;
    QLabel* m_attributesHeader;
    AttributesTab* m_attributes;
    QLabel* m_imagesHeader;
    QWidget* m_images;
    FlowLayout* m_imagesLayout;
    QLabel* m_optionalHeader;
    QWidget* m_optional;
    QVBoxLayout* m_optionalLayout;
    ActionButtons* m_actions;
    QHash<QString, QPointer<FieldEditor>> m_editors;
    QStringList m_mainKeys;
    QStringList m_imageKeys;
    QStringList m_optionalKeys;
    QStringList m_tabOrderKeys;
    int m_requiredCount = 0;
};

} // namespace quiverly
