/*
 * Shows one of three pages in a stack: a notice when the schema is empty (with a configure button
 * for administrators), an externally supplied CRM form when one is set, or a form generated from
 * the schema for the current product. refresh builds the generated form: groupFields sorts the
 * schema into main, picture and optional groups, and _createControllers copies the current
 * product's values into text buffers. obtainEditor then reuses or replaces one editor per key,
 * whose prefix records the group and kind. syncLayout rebuilds a layout only when its widget
 * sequence changed, tab order is recomputed when the key order changes, and editors not used by a
 * refresh are deleted.
 */
#include "gui/product/product_form.h"

#include "gui/common/accessible_name.h"
#include "gui/common/flow_layout.h"
#include "gui/common/icon_provider.h"
#include "gui/product/action_buttons.h"
#include "gui/product/attributes_tab.h"
#include "gui/product/field_editors.h"
#include "gui/product/image_slot.h"
#include "gui/product/tutorial_keys.h"
#include "l10n/app_localizations.h"
#include "product/product_view_model.h"
#include "theme/theme_provider.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{

constexpr int kImageSpacing = 12;
constexpr int kNoticeIconSize = 64;
// A definition without `order` sorts as 999.
constexpr double kMissingOrder = 999;

// A non-number order counts as 999 too. For example, orders 5, absent and 2 sort as 2, 5, then the
// absent one, and the stable sort keeps schema order among equal values.
double orderOf(const QJsonObject& definition)
{
    const QJsonValue order = definition.value(u"order");
    return order.isDouble() ? order.toDouble() : kMissingOrder;
}

QLabel* makeHeader(QWidget* parent, const QString& objectName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setProperty("textStyle", QStringLiteral("titleMedium"));
    return label;
}

// The clear button's action that QLineEdit adds for setClearButtonEnabled (null if absent).
QAction* searchClearAction(QLineEdit* edit)
{
    // Looks the action up by the object name QLineEdit gives its internal clear action;
    // retranslate checks the result for null.
    return edit->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction"));
}
} // namespace

// Members are built in declaration order. Those left null here (the attribute, picture and
// optional sections and their headers) are created in the body, once the scroll content widget
// exists to parent them.
ProductForm::ProductForm(
    ProductViewModel* viewModel, std::shared_ptr<ClipboardViewModel> clipboard, FieldSchema schema, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_schema(std::move(schema))
    , m_context(viewModel, std::move(clipboard))
    , m_stack(new QStackedWidget(this))
    , m_notice(new QWidget(m_stack))
    , m_noticeText(new QLabel(m_notice))
    , m_configureCrm(new QPushButton(m_notice))
    , m_formPage(new QWidget(m_stack))
    , m_scroll(new QScrollArea(m_formPage))
    , m_search(new QLineEdit)
    , m_main(new QWidget)
    , m_mainLayout(new QVBoxLayout(m_main))
    , m_requiredHeader(makeHeader(m_main, QStringLiteral("requiredFieldsHeader")))
    , m_otherDivider(new QWidget(m_main))
    , m_otherLabel(new QLabel(m_otherDivider))
    , m_attributesHeader(nullptr)
    , m_attributes(nullptr)
    , m_imagesHeader(nullptr)
    , m_images(nullptr)
    , m_imagesLayout(nullptr)
    , m_optionalHeader(nullptr)
    , m_optional(nullptr)
    , m_optionalLayout(nullptr)
    , m_actions(new ActionButtons(m_formPage))
{
    setObjectName(QStringLiteral("productForm"));
    // The outer layout holds only the stack; applyWindowSize later sets its margins.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_stack);

    // The no-CRM notice.
    m_notice->setObjectName(QStringLiteral("noCrmNotice"));
    auto* noticeLayout = new QVBoxLayout(m_notice);
    noticeLayout->addStretch();
    auto* cloud = new QLabel(m_notice);
    cloud->setObjectName(QStringLiteral("noCrmIcon"));
    cloud->setPixmap(IconProvider::pixmap(u"cloud_off", ThemeProvider::currentTheme().colorScheme.onSurfaceVariant,
        kNoticeIconSize, devicePixelRatioF()));
    noticeLayout->addWidget(cloud, 0, Qt::AlignHCenter);
    m_noticeText->setObjectName(QStringLiteral("noCrmText"));
    m_noticeText->setWordWrap(true);
    m_noticeText->setAlignment(Qt::AlignCenter);
    m_noticeText->setProperty("textStyle", QStringLiteral("bodyLarge"));
    noticeLayout->addWidget(m_noticeText);
    m_configureCrm->setObjectName(QStringLiteral("configureCrmButton"));
    m_configureCrm->setProperty("variant", QStringLiteral("filled"));
    noticeLayout->addWidget(m_configureCrm, 0, Qt::AlignHCenter);
    noticeLayout->addStretch();
    // The configure button stays hidden until setAdministrator(true).
    m_configureCrm->hide();
    connect(m_configureCrm, &QPushButton::clicked, this, &ProductForm::configureCrmRequested);
    // The notice is the stack's first page and the form page its second; setCrmForm adds CRM forms
    // after them.
    m_stack->addWidget(m_notice);

    // The form.
    auto* pageLayout = new QVBoxLayout(m_formPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_scroll->setObjectName(QStringLiteral("formFieldsArea"));
    m_scroll->setProperty(kTutorialTargetProperty, TutorialTargets::formFieldsAreaKey.toString());
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // content starts without a parent; the scroll area's setWidget takes it at the end of the
    // constructor.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("formContent"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(kFormMargin, kFormMargin, kFormMargin, kFormMargin);
    // m_search and m_main were created parentless in the initializer list and are moved into the
    // scrolled content here.
    m_search->setParent(content);
    m_search->setObjectName(QStringLiteral("fieldSearch"));
    m_search->setClearButtonEnabled(true);
    m_searchIcon
        = m_search->addAction(IconProvider::icon(u"search", ThemeProvider::currentTheme().colorScheme.onSurfaceVariant),
            QLineEdit::LeadingPosition);
    nameAfterActionText(m_searchIcon);
    nameAfterActionText(searchClearAction(m_search));
    layout->addWidget(m_search);
    // Each keystroke stores the query and rebuilds the form through refresh, which filters the
    // fields by it.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_searchQuery = text;
        refresh();
    });

    m_main->setParent(content);
    m_main->setObjectName(QStringLiteral("mainFields"));
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_otherDivider->setObjectName(QStringLiteral("otherFieldsDivider"));
    auto* dividerRow = new QHBoxLayout(m_otherDivider);
    dividerRow->setContentsMargins(0, 8, 0, 8);
    // Two divider lines, with the "other fields" label placed between them after the first.
    for (int side = 0; side < 2; ++side) {
        auto* line = new QFrame(m_otherDivider);
        line->setProperty("variant", QStringLiteral("divider"));
        line->setFrameShape(QFrame::HLine);
        dividerRow->addWidget(line, 1);
        if (side == 0) {
            m_otherLabel->setProperty("textStyle", QStringLiteral("labelMedium"));
            dividerRow->addWidget(m_otherLabel);
        }
    }
    // Both stay hidden until refresh finds required fields.
    m_requiredHeader->hide();
    m_otherDivider->hide();
    layout->addWidget(m_main);

    m_attributesHeader = makeHeader(content, QStringLiteral("attributesHeader"));
    layout->addWidget(m_attributesHeader);
    m_attributes = new AttributesTab(&m_context, content);
    layout->addWidget(m_attributes);

    m_imagesHeader = makeHeader(content, QStringLiteral("imagesHeader"));
    layout->addWidget(m_imagesHeader);
    m_images = new QWidget(content);
    m_images->setObjectName(QStringLiteral("imagesSection"));
    m_imagesLayout = new FlowLayout(m_images, kImageSpacing, kImageSpacing);
    layout->addWidget(m_images);

    m_optionalHeader = makeHeader(content, QStringLiteral("optionalHeader"));
    layout->addWidget(m_optionalHeader);
    m_optional = new QWidget(content);
    m_optional->setObjectName(QStringLiteral("optionalFields"));
    m_optionalLayout = new QVBoxLayout(m_optional);
    m_optionalLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_optional);
    // The stretch keeps the sections at the top when the form is shorter than the view.
    layout->addStretch();
    // The fields keep their full height; a tall form scrolls instead of squeezing its editors.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_scroll->setWidget(content);
    pageLayout->addWidget(m_scroll, 1);
    pageLayout->addWidget(m_actions);
    m_stack->addWidget(m_formPage);

    // Sets all texts once; changeEvent repeats this on each language change.
    retranslate();
}

ProductForm::~ProductForm() = default;

void ProductForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void ProductForm::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_search->setPlaceholderText(l10n.translate(u"search_fields"));
    m_search->setAccessibleName(m_search->placeholderText());
    m_searchIcon->setText(l10n.translate(u"search_fields"));
    if (QAction* clear = searchClearAction(m_search)) {
        clear->setText(l10n.translate(u"clear"));
    }
    m_otherLabel->setText(l10n.translate(u"other_fields"));
    m_attributesHeader->setText(l10n.translate(u"attributes"));
    m_imagesHeader->setText(l10n.translate(u"images"));
    m_configureCrm->setText(l10n.translate(u"configure_crm"));
    // The notice text depends on the role, which is why setAdministrator retranslates.
    m_noticeText->setText(l10n.translate(m_administrator ? u"no_crm_admin" : u"no_crm_user"));
    // The required and optional counts come from state that refresh maintains, so refresh calls
    // retranslate whenever they change.
    m_requiredHeader->setText(l10n.translate(u"required_fields") + QStringLiteral(" (")
        + QString::number(m_requiredCount) + QStringLiteral(")"));
    m_optionalHeader->setText(l10n.optionalCount(int(m_optionalKeys.size())));
}

bool ProductForm::isAdministratorRole(const std::optional<QString>& role)
{
    // Only the exact strings "admin" and "superadmin" count; an absent role does not.
    return role && (*role == u"admin" || *role == u"superadmin");
}

void ProductForm::setAdministrator(bool administrator)
{
    // Nothing happens when the role is unchanged, which spares a retranslate.
    if (administrator != m_administrator) {
        m_administrator = administrator;
        m_configureCrm->setVisible(administrator);
        retranslate();
    }
}

bool ProductForm::hasForm() const
{
    // True only while the generated form is the one shown: a schema exists and no CRM form
    // replaces it.
    return !m_schema.isEmpty() && !m_crmForm;
}

void ProductForm::setCrmForm(QWidget* crmForm)
{
    // Setting the current form again returns early, which keeps it from being scheduled for
    // deletion.
    if (m_crmForm == crmForm) {
        return;
    }
    if (m_crmForm) {
        m_stack->removeWidget(m_crmForm);
        // The previous CRM form leaves the stack and is deleted later.
        m_crmForm->deleteLater();
    }
    m_crmForm = crmForm;
    if (m_crmForm) {
        m_stack->addWidget(m_crmForm);
    }
    // refresh switches the stack to the new form, or back to the generated form when the new form
    // is null and a schema exists.
    refresh();
}

void ProductForm::applyWindowSize(QSize windowSize)
{
    m_context.setWindowSize(windowSize);
    // The margin scales with the window width. The context also receives the size, so editors made
    // later by obtainEditor start at it.
    const int margin = qRound(windowSize.width() * kMarginFraction);
    layout()->setContentsMargins(margin, margin, margin, margin);
    m_actions->applyWindowSize(windowSize);
    for (const auto& editor : std::as_const(m_editors)) {
        // Entries that are null are skipped.
        if (editor) {
            editor->applyWindowSize(windowSize);
        }
    }
}

FieldEditor* ProductForm::editor(const QString& key) const
{
    return m_editors.value(key);
}

QStringList ProductForm::mainKeys() const
{
    return m_mainKeys;
}

QStringList ProductForm::imageKeys() const
{
    return m_imageKeys;
}

QStringList ProductForm::optionalKeys() const
{
    return m_optionalKeys;
}

void ProductForm::setFieldSources(
    const QHash<QString, FieldSource>& sources, const QString& aiProvider, quint64 productKey)
{
    m_context.setFieldSources(sources, aiProvider, productKey);
    refresh();
}

ProductForm::Groups ProductForm::groupFields(const FieldSchema& schema, const QString& searchQuery)
{
    Groups groups;
    for (const QString& name : schema.names()) {
        // A field named id never appears, whatever its case.
        if (name.compare(u"id", Qt::CaseInsensitive) == 0) {
            continue;
        }
        const QJsonObject definition = schema.definition(name);
        const bool optional = definition.value(u"optional").toBool(false);
        // Only non-optional binary fields become picture slots. An optional binary field goes to
        // the optional group, where refresh still gives it an image editor.
        if (definition.value(u"type").toString() == u"binary" && !optional) {
            groups.images.append(name);
        } else if (optional) {
            groups.optional.append(name);
        } else {
            groups.main.append(name);
        }
    }
    const auto byOrder = [&schema](const QString& a, const QString& b) {
        return orderOf(schema.definition(a)) < orderOf(schema.definition(b));
    };
    // The main and optional groups sort by order. Pictures keep schema order and, unlike the other
    // two groups, are not filtered by the search.
    std::stable_sort(groups.main.begin(), groups.main.end(), byOrder);
    std::stable_sort(groups.optional.begin(), groups.optional.end(), byOrder);
    if (!searchQuery.isEmpty()) {
        const QString query = searchQuery.toLower();
        // A field stays when its label (the "string" value, else its name) or its name contains
        // the query, ignoring case; for example, the query "Pri" keeps list_price by its name.
        const auto hidden = [&schema, &query](const QString& name) {
            const QJsonValue label = schema.definition(name).value(u"string");
            const QString shown = label.isString() ? label.toString() : name;
            return !shown.toLower().contains(query) && !name.toLower().contains(query);
        };
        groups.main.removeIf(hidden);
        groups.optional.removeIf(hidden);
    }
    return groups;
}

void ProductForm::_createControllers()
{
    const qsizetype index = m_viewModel->currentProductIndex();
    // Buffers belong to one product, so switching product, or the first call, starts from empty.
    if (index != m_controllersProductIndex || !m_hasControllers) {
        m_fieldControllers.clear();
    }
    m_hasControllers = true;
    m_controllersProductIndex = index;
    const ProductValues& values = m_viewModel->currentProduct().values;
    QHash<QString, QString> buffers;
    buffers.reserve(values.size());
    for (const QString& key : values.keys()) {
        const std::optional<QJsonValue> value = values.value(key);
        // Strings are taken as they are, other JSON values go through valueText, and a missing
        // value becomes empty text.
        buffers.insert(key, !value ? QString() : value->isString() ? value->toString() : valueText(*value));
    }
    m_fieldControllers = std::move(buffers);
}

QString ProductForm::bufferText(const QString& fieldName) const
{
    return m_fieldControllers.value(fieldName);
}

FieldEditor* ProductForm::obtainEditor(
    const QString& key, const QString& fieldName, bool image, bool many2one, bool selection, QWidget* parent)
{
    // Image wins over many2one, many2one over selection, and selection over plain text.
    const FieldEditor::Kind kind = image ? FieldEditor::Kind::Image
        : many2one                       ? FieldEditor::Kind::Many2One
        : selection                      ? FieldEditor::Kind::Selection
                                         : FieldEditor::Kind::Text;
    FieldEditor* editor = m_editors.value(key);
    // An editor is reused only when its key already has one of the same kind under the same
    // parent. Otherwise the old one is hidden at once, because deleteLater only removes it once
    // control returns to the event loop.
    if (editor && editor->kind() == kind && editor->parentWidget() == parent) {
        return editor;
    }
    if (editor) {
        editor->hide();
        editor->deleteLater();
    }
    switch (kind) {
    case FieldEditor::Kind::Image:
        editor = new ImageSlot(&m_context, key, fieldName, parent);
        break;
    case FieldEditor::Kind::Many2One:
        editor = new Many2OneFieldEditor(&m_context, key, fieldName, parent);
        break;
    case FieldEditor::Kind::Selection:
        editor = new SelectionFieldEditor(&m_context, key, fieldName, parent);
        break;
    case FieldEditor::Kind::Text:
        editor = new TextFieldEditor(&m_context, key, fieldName, parent);
        break;
    }
    // A new editor takes the current window size, so it matches the editors already sized by
    // applyWindowSize.
    editor->applyWindowSize(m_context.windowSize());
    m_editors.insert(key, editor);
    return editor;
}

void ProductForm::refreshEditor(FieldEditor* editor, bool mandatory, bool readOnly)
{
    const QString& name = editor->fieldName();
    // Each editor gets its schema definition, its buffered text, whether the product holds a value
    // at all, and the two flags.
    editor->refresh(
        m_schema.field(name), bufferText(name), m_viewModel->currentProduct().values.has(name), mandatory, readOnly);
}

void ProductForm::syncLayout(QLayout* layout, const QList<QWidget*>& widgets, int firstIndex)
{
    // The layout counts as unchanged only when the items from firstIndex onwards are exactly these
    // widgets in this order; the same widgets in a new order still cause a rebuild.
    bool same = layout->count() - firstIndex == widgets.size();
    for (int i = 0; same && i < widgets.size(); ++i) {
        same = layout->itemAt(firstIndex + i)->widget() == widgets.at(i);
    }
    if (same) {
        return;
    }
    // takeAt removes layout items only; the widgets themselves stay alive and are re-added in the
    // new order.
    while (layout->count() > firstIndex) {
        delete layout->takeAt(firstIndex);
    }
    for (QWidget* widget : widgets) {
        layout->addWidget(widget);
        widget->show();
    }
}

void ProductForm::refresh()
{
    // An empty schema shows the notice even when a CRM form is set.
    if (m_schema.isEmpty()) {
        m_stack->setCurrentWidget(m_notice);
        return;
    }
    if (m_crmForm) {
        m_stack->setCurrentWidget(m_crmForm);
        return;
    }
    m_stack->setCurrentWidget(m_formPage);
    // Buffers are made before grouping because the optional group is split by them.
    _createControllers();
    const Groups groups = groupFields(m_schema, m_searchQuery);
    QSet<QString> used;

    // Main group: required fields first, then the others, each in sort order.
    QStringList required;
    QStringList others;
    for (const QString& name : groups.main) {
        (m_schema.field(name).required ? required : others).append(name);
    }
    QList<QWidget*> mainWidgets;
    QStringList mainKeys;
    const auto addMain = [&](const QString& name, bool mandatory) {
        const FieldDefinition definition = m_schema.field(name);
        const bool many2one = definition.type == u"many2one";
        const bool image = !many2one && definition.type == u"binary";
        const bool selection = !definition.selection.isEmpty();
        // The key encodes group and kind: many2one fields get m2o_ whether required or not, and
        // other fields get req_ or field_. A required text field "name" becomes req_name, so a
        // field whose required flag changes gets a new key and a new editor, and its old editor is
        // deleted at the end of refresh.
        const QString key = (many2one           ? QStringLiteral("m2o_")
                                    : mandatory ? QStringLiteral("req_")
                                                : QStringLiteral("field_"))
            + name;
        FieldEditor* editor = obtainEditor(key, name, image, many2one, selection, m_main);
        refreshEditor(editor, mandatory, false);
        mainWidgets.append(editor);
        mainKeys.append(key);
        used.insert(key);
    };
    if (!required.isEmpty()) {
        // The header's count text is rebuilt only when the number of required fields changed.
        if (m_requiredCount != required.size()) {
            m_requiredCount = int(required.size());
            retranslate();
        }
        QPalette palette = m_requiredHeader->palette();
        // The theme's error colour is applied on each refresh, so a theme change reaches the
        // header at the next refresh.
        palette.setColor(QPalette::WindowText, ThemeProvider::currentTheme().colorScheme.error);
        m_requiredHeader->setPalette(palette);
        mainWidgets.append(m_requiredHeader);
    }
    for (const QString& name : required) {
        addMain(name, true);
    }
    // The divider separates the required fields from the others and appears only when both exist.
    if (!required.isEmpty() && !others.isEmpty()) {
        mainWidgets.append(m_otherDivider);
    }
    for (const QString& name : others) {
        addMain(name, false);
    }
    m_requiredHeader->setVisible(!required.isEmpty());
    m_otherDivider->setVisible(!required.isEmpty() && !others.isEmpty());
    syncLayout(m_mainLayout, mainWidgets, 0);
    m_mainKeys = mainKeys;

    // Attributes.
    m_attributes->refresh();

    // Images: filled slots first, each part in schema order.
    QStringList imageNames;
    QStringList emptyImages;
    for (const QString& name : groups.images) {
        const auto value = m_viewModel->currentProduct().values.value(name);
        // Only a non-empty string value counts as a filled slot.
        const bool filled = value && value->isString() && !value->toString().isEmpty();
        (filled ? imageNames : emptyImages).append(name);
    }
    imageNames += emptyImages;
    QList<QWidget*> imageWidgets;
    QStringList imageKeys;
    for (const QString& name : imageNames) {
        const QString key = QStringLiteral("img_") + name;
        FieldEditor* editor = obtainEditor(key, name, true, false, false, m_images);
        refreshEditor(editor, false, false);
        imageWidgets.append(editor);
        imageKeys.append(key);
        used.insert(key);
    }
    m_imagesHeader->setVisible(!groups.images.isEmpty());
    m_images->setVisible(!groups.images.isEmpty());
    syncLayout(m_imagesLayout, imageWidgets, 0);
    m_imageKeys = imageKeys;

    // Optional fields: filled ones first, read-only except image slots.
    QStringList filled;
    QStringList empty;
    for (const QString& name : groups.optional) {
        (bufferText(name).isEmpty() ? empty : filled).append(name);
    }
    filled += empty;
    QList<QWidget*> optionalWidgets;
    QStringList optionalKeys;
    for (const QString& name : filled) {
        const FieldDefinition definition = m_schema.field(name);
        const bool many2one = definition.type == u"many2one";
        const bool image = !many2one && definition.type == u"binary";
        const bool selection = !definition.selection.isEmpty();
        const QString key = QStringLiteral("opt_") + name;
        FieldEditor* editor = obtainEditor(key, name, image, many2one, selection, m_optional);
        // Optional editors are read-only unless they hold a picture.
        refreshEditor(editor, false, !image);
        optionalWidgets.append(editor);
        optionalKeys.append(key);
        used.insert(key);
    }
    // Only the count is compared, because the count is all the optional header shows.
    const bool optionalChanged = optionalKeys.size() != m_optionalKeys.size();
    m_optionalKeys = optionalKeys;
    if (optionalChanged) {
        retranslate();
    }
    m_optionalHeader->setVisible(!optionalKeys.isEmpty());
    m_optional->setVisible(!optionalKeys.isEmpty());
    syncLayout(m_optionalLayout, optionalWidgets, 0);

    // Tab order is rebuilt only when the sequence of shown keys changes.
    if (const QStringList order = m_mainKeys + m_imageKeys + m_optionalKeys; order != m_tabOrderKeys) {
        m_tabOrderKeys = order;
        applyTabOrder();
    }

    // Editors no longer shown (filtered out by the search).
    for (auto it = m_editors.begin(); it != m_editors.end();) {
        // Any key not used in this pass is removed, which also covers keys whose prefix changed;
        // their editors are hidden now and deleted later.
        if (!used.contains(it.key())) {
            if (*it) {
                (*it)->hide();
                (*it)->deleteLater();
            }
            it = m_editors.erase(it);
        } else {
            ++it;
        }
    }
}

void ProductForm::applyTabOrder()
{
    // The chain runs from the search field through the main editors' focusable descendants, the
    // attributes, pictures and optional fields, and ends with the save, save-all and clear-all
    // buttons.
    QList<QWidget*> chain{m_search};
    const auto addFocusable = [&chain](QWidget* root) {
        if (!root) {
            return;
        }
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            // Widgets without tab focus, and widgets that hand focus to a focus proxy, are left
            // out.
            if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()) {
                chain.append(widget);
            }
        }
    };
    for (const QString& key : std::as_const(m_mainKeys)) {
        addFocusable(m_editors.value(key));
    }
    addFocusable(m_attributes);
    for (const QString& key : m_imageKeys + m_optionalKeys) {
        addFocusable(m_editors.value(key));
    }
    chain += {m_actions->saveButton(), m_actions->saveAllButton(), m_actions->clearAllButton()};
    // Pop-up lists of the editors are windows of their own and keep out of the chain.
    const QWidget* top = window();
    chain.removeIf([top](const QWidget* widget) { return widget->window() != top; });
    // Linking each pair in turn puts the whole chain in order after the search field.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
    }
}

bool ProductForm::validate()
{
    // Without the generated form there is nothing to check, and the result is false.
    if (!hasForm()) {
        return false;
    }
    if (!m_searchQuery.isEmpty()) {
        // A mandatory field hidden by the field search still counts: when one is empty, every
        // field is shown again so that its error can be seen.
        const QStringList shown = groupFields(m_schema, m_searchQuery).main;
        for (const QString& name : groupFields(m_schema, QString()).main) {
            if (!shown.contains(name) && m_schema.field(name).required && bufferText(name).isEmpty()) {
                // Clearing emits textChanged, whose handler runs refresh, so m_mainKeys below then
                // covers every main field.
                m_search->clear();
                break;
            }
        }
    }
    bool valid = true;
    for (const QString& key : std::as_const(m_mainKeys)) {
        if (FieldEditor* editor = m_editors.value(key)) {
            // validate is called before the && so that every editor runs its own check and shows
            // its error, even after an earlier one has failed.
            valid = editor->validate() && valid;
        }
    }
    return valid;
}

} // namespace quiverly
