/*
 * The product form's editors: a line edit for text and numbers, an editable selection dropdown,
 * and a many2one dropdown whose list opens as a searchable popup, all on a shared base that builds
 * labels, hint lines and clear buttons. The form drives each editor through refresh() with the
 * field's JSON definition and its text buffer. Each editor compares these with what it last showed
 * and changes only what differs, which keeps the cursor and focus in place. User edits go back
 * through FormContext::updateField, with std::nullopt when a field is cleared. The text editor
 * also shows where a value came from and takes the selected clipboard text when it gains focus.
 */
#include "gui/product/field_editors.h"

#include "gui/common/icon_provider.h"
#include "gui/common/style_sheet.h"
#include "gui/product/form_context.h"
#include "l10n/app_localizations.h"
#include "product/field_converter.h"
#include "product/product.h"
#include "theme/theme_provider.h"

#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <limits>

namespace quiverly
{

namespace
{

// Also the size of the text editor's source-marker pixmap.
constexpr int kClearIconSize = 18;
// The selection dropdown is 24 % of the window width less 0.6 %.
constexpr double kSelectionWidthFraction = 0.234;
// The gap between an editor's label, input row and hint line.
constexpr int kEditorSpacing = 4;

// Strings are taken as they are; any other JSON kind goes through valueText, so choice values and
// ids are compared as text.
QString textOf(const QJsonValue& value)
{
    return value.isString() ? value.toString() : valueText(value);
}

} // namespace

// --- FieldEditor -------------------------------------------------------------------------------

FieldEditor::FieldEditor(FormContext* context, QString key, QString fieldName, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_key(std::move(key))
    , m_fieldName(std::move(fieldName))
{
    setObjectName(m_key);
}

QLabel* FieldEditor::makeLabel()
{
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setProperty("textStyle", QStringLiteral("labelLarge"));
    return label;
}

QLabel* FieldEditor::makeErrorLine()
{
    auto* error = new QLabel(this);
    error->setObjectName(QStringLiteral("fieldError"));
    error->setProperty("textStyle", QStringLiteral("bodySmall"));
    return error;
}

void FieldEditor::setError(QLabel* errorLine, QWidget* input, bool hasError)
{
    // A passing field gets an empty text rather than a hidden label, so its hint line keeps its
    // height.
    const QString text = hasError ? m_mandatoryError : QString();
    if (errorLine->text() != text) {
        errorLine->setText(text);
        QPalette palette = errorLine->palette();
        palette.setColor(QPalette::WindowText, ThemeProvider::currentTheme().colorScheme.error);
        errorLine->setPalette(palette);
    }
    if (input->property("error").toBool() != hasError) {
        input->setProperty("error", hasError);
        StyleSheet::repolish(input);
    }
}

QToolButton* FieldEditor::makeClearButton()
{
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("fieldClearButton"));
    button->setProperty("variant", QStringLiteral("icon"));
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setIcon(
        IconProvider::icon(u"delete", ThemeProvider::currentTheme().colorScheme.onSurfaceVariant, kClearIconSize));
    button->hide();
    m_clearButtons.append(button);
    return button;
}

void FieldEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void FieldEditor::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_mandatoryError = l10n.translate(u"field_required");
    for (QToolButton* button : m_clearButtons) {
        button->setToolTip(l10n.translate(u"tooltip_clear_field"));
        button->setAccessibleName(button->toolTip());
    }
}

// --- TextFieldEditor ---------------------------------------------------------------------------

TextFieldEditor::TextFieldEditor(FormContext* context, QString key, QString fieldName, QWidget* parent)
    : FieldEditor(context, std::move(key), std::move(fieldName), parent)
    , m_label(makeLabel())
    , m_input(new QLineEdit(this))
    , m_source(new QLabel(this))
    , m_clear(makeClearButton())
    , m_error(makeErrorLine())
{
    // Hidden until refreshSourceMarker finds a source for the field.
    m_source->setObjectName(QStringLiteral("fieldSourceMarker"));
    m_source->setVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kEditorSpacing);
    layout->addWidget(m_label);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_input->setObjectName(QStringLiteral("fieldInput"));
    // A line edit keeps 32 767 characters by default and would cut a long extracted text on its
    // first edit.
    m_input->setMaxLength(std::numeric_limits<int>::max());
    // Screen readers name the field after its label.
    m_label->setBuddy(m_input);
    row->addWidget(m_input, 1);
    row->addWidget(m_source);
    row->addWidget(m_clear);
    layout->addLayout(row);
    layout->addWidget(m_error);
    // The filter catches the input's FocusIn, which fills the field from the clipboard.
    m_input->installEventFilter(this);

    // textEdited fires only for the user's typing, never for setText, so a refresh from the form
    // neither forgets the source nor stores again.
    connect(m_input, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The user's own value: no longer the extraction's.
        this->context()->forgetFieldSource(this->fieldName());
        refreshSourceMarker();
        // Typing can only clear the hint; it is set again only by validate.
        if (!text.isEmpty()) {
            setError(m_error, m_input, false);
        }
        // Each keystroke is stored at once.
        store();
    });
    connect(m_input, &QLineEdit::returnPressed, this, [this] {
        if (!m_input->text().isEmpty()) {
            setError(m_error, m_input, false);
        }
        store();
        // The next-field key of the keyboard.
        focusNextChild();
    });
    // clear() emits no textEdited, so the source is forgotten here and the field is stored as
    // absent (std::nullopt), not as an empty string.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_input->clear();
        this->context()->forgetFieldSource(this->fieldName());
        refreshSourceMarker();
        this->context()->updateField(this->fieldName(), std::nullopt);
    });
    // Fills m_mandatoryError and the clear button's tooltip before the first validation.
    retranslate();
    // Measured with the application's style sheet from the start (its padding makes fields taller).
    ensurePolished();
}

// For example "float" gives true and "char" gives false.
bool TextFieldEditor::isNumberType(const QString& type)
{
    return type == u"float" || type == u"integer" || type == u"monetary";
}

void TextFieldEditor::refreshSourceMarker()
{
    const std::optional<FieldSource> source = context()->fieldSource(fieldName());
    // Comparing with the marker last shown avoids rendering the pixmap again on every refresh.
    if (source == m_shownSource) {
        return;
    }
    m_shownSource = source;
    m_source->setVisible(source.has_value());
    if (source) {
        m_source->setPixmap(IconProvider::pixmap(FormContext::fieldSourceIcon(*source),
            ThemeProvider::currentTheme().colorScheme.primary, kClearIconSize, devicePixelRatioF()));
        m_source->setToolTip(context()->fieldSourceTooltip(*source));
    }
}

void TextFieldEditor::refresh(const QJsonObject& definition, const QString& buffer, bool, bool mandatory, bool readOnly)
{
    // Done on every refresh, since the source can change outside this editor.
    refreshSourceMarker();
    const QString label = definition.value(u"string").toString();
    if (m_label->text() != label) {
        m_label->setText(label);
    }
    const QString type = definition.value(u"type").toString();
    // The validator is replaced only when the type changes, not on each refresh.
    if (type != m_type) {
        m_type = type;
        // The integer pattern accepts digits only: "12" passes, while "1.5" and "-1" are refused
        // as they are typed.
        if (type == u"integer") {
            m_input->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\d*$")), m_input));
            m_input->setInputMethodHints(Qt::ImhDigitsOnly);
        } else if (isNumberType(type)) {
            m_input->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\d*\\.?\\d*$")), m_input));
            m_input->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        } else {
            m_input->setValidator(nullptr);
            m_input->setInputMethodHints(Qt::ImhNone);
        }
    }
    // Kept for validate, which has no definition to read.
    m_mandatory = mandatory;
    if (readOnly != m_readOnly) {
        m_readOnly = readOnly;
        m_input->setReadOnly(readOnly);
        // A read-only input also leaves the Tab order, so it cannot gain the focus that triggers
        // the clipboard fill.
        m_input->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
    }
    if (m_input->text() != buffer) {
        // setText would drop the validator's view of a stored value it rejects; values set from
        // elsewhere are shown as they are.
        m_input->setText(buffer);
    }
    // The clear button is shown only for an editable field that holds text.
    m_clear->setVisible(!buffer.isEmpty() && !readOnly);
    restyleFilled(!buffer.isEmpty());
}

// Remembers the style last applied, so setting the same style again does not reset the style
// sheet.
void TextFieldEditor::restyleFilled(bool filled)
{
    if (m_filledStyle == filled) {
        return;
    }
    m_filledStyle = filled;
    if (filled) {
        QColor tint = ThemeProvider::currentTheme().colorScheme.primaryContainer;
        // The container colour at 35 % opacity tints a field that holds text.
        tint.setAlphaF(0.35F);
        m_input->setStyleSheet(QStringLiteral("QLineEdit { background: %1; }").arg(StyleSheet::css(tint)));
    } else {
        m_input->setStyleSheet(QString());
    }
}

bool TextFieldEditor::validate()
{
    // Only an empty text fails: a required field holding just spaces passes.
    const bool failed = m_mandatory && m_input->text().isEmpty();
    setError(m_error, m_input, failed);
    return !failed;
}

void TextFieldEditor::store()
{
    // An emptied field is stored as "", unlike the clear button, which stores std::nullopt.
    context()->updateField(fieldName(), m_input->text());
}

void TextFieldEditor::fillFromClipboard()
{
    // Does nothing when no text item is selected.
    const ClipboardItemPtr item = context()->selectedTextItem();
    if (!item) {
        return;
    }
    QString text = *item->text();
    if (isNumberType(m_type)) {
        // The second argument is false only for integer fields.
        text = _extractNumericValue(text, m_type != u"integer");
    }
    // setText emits no textEdited, so the value is stored explicitly below.
    m_input->setText(text);
    m_input->deselect();
    if (!text.isEmpty()) {
        setError(m_error, m_input, false);
    }
    context()->consume(item);
    store();
}

bool TextFieldEditor::insertSelectedClipboardItem()
{
    // Checks the same item that fillFromClipboard reads, so true means the field was filled.
    if (m_readOnly || !context()->selectedTextItem()) {
        return false;
    }
    fillFromClipboard();
    return true;
}

bool TextFieldEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Every keystroke is stored as it happens, so losing the focus has nothing left to store.
    if (watched == m_input && !m_readOnly && event->type() == QEvent::FocusIn) {
        // Tab focus lands here as well as a click; with no selected item, nothing changes.
        fillFromClipboard();
    }
    // The event is not consumed, so the line edit still takes the focus.
    return FieldEditor::eventFilter(watched, event);
}

// --- FormComboBox ------------------------------------------------------------------------------

void FormComboBox::wheelEvent(QWheelEvent* event)
{
    event->ignore(); // passed on to the scroll area
}

// --- SelectionFieldEditor ------------------------------------------------------------------------

SelectionFieldEditor::SelectionFieldEditor(FormContext* context, QString key, QString fieldName, QWidget* parent)
    : FieldEditor(context, std::move(key), std::move(fieldName), parent)
    , m_label(makeLabel())
    , m_combo(new FormComboBox(this))
    , m_clear(makeClearButton())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kEditorSpacing);
    layout->addWidget(m_label);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_combo->setObjectName(QStringLiteral("fieldSelection"));
    // Editable so that typing filters the choices.
    m_combo->setEditable(true);
    // NoInsert keeps typed text from ever becoming a new entry.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    // Reached by Tab like every other field, and named after its label.
    m_combo->setFocusPolicy(Qt::StrongFocus);
    m_label->setBuddy(m_combo);
    // Typed text matches anywhere in a label, ignoring case: "cons" offers an entry whose label
    // contains "Cons".
    m_combo->completer()->setFilterMode(Qt::MatchContains);
    m_combo->completer()->setCompletionMode(QCompleter::PopupCompletion);
    m_combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    // The filter catches FocusOut on the text part, which restores the shown value.
    m_combo->lineEdit()->installEventFilter(this);
    row->addWidget(m_combo);
    row->addWidget(m_clear);
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(makeErrorLine()); // the empty hint line keeps rows aligned
    // Programmatic changes block the combo's signals, so every index change here is the user's
    // choice, whether picked from the list, the filtered completions or typed and confirmed.
    const auto choose = [this](int index) {
        // Out-of-range indexes (such as -1 after clear()) and the value already stored are
        // ignored, so picking the current entry stores nothing new.
        if (index >= 0 && index < m_choices.size() && m_choices.at(index).value != m_value) {
            this->context()->updateField(this->fieldName(), m_choices.at(index).value);
        }
    };
    connect(m_combo, &QComboBox::currentIndexChanged, this, choose);
    // Choosing the entry already shown changes no index; it still stores the value when that
    // entry is only the displayed default.
    connect(m_combo, &QComboBox::activated, this, choose);
    // Clearing stores the field as absent.
    connect(m_clear, &QToolButton::clicked, this,
        [this] { this->context()->updateField(this->fieldName(), std::nullopt); });
    retranslate();
    // Sets the first width before the form's first resize reaches the editor.
    applyWindowSize(context->windowSize());
    ensurePolished();
}

// Accepts three entry shapes: a [value, label] array, an object with "value" and "label", and a
// plain value used as both. For example, ["a", "A"] gives value "a" and label "A", while {"value":
// 2} gives "2" for both. An object without "value" gets an empty value, and one with a missing or
// null "label" shows its value.
QList<SelectionFieldEditor::Choice> SelectionFieldEditor::choicesOf(const QJsonArray& selection)
{
    QList<Choice> choices;
    choices.reserve(selection.size());
    for (const QJsonValue& entry : selection) {
        if (entry.isArray()) {
            const QJsonArray pair = entry.toArray();
            choices.append({textOf(pair.at(0)), textOf(pair.at(1))});
        } else if (entry.isObject()) {
            const QJsonObject object = entry.toObject();
            const QString value = object.contains(u"value") ? textOf(object.value(u"value")) : QString();
            const QJsonValue label = object.value(u"label");
            choices.append({value, label.isUndefined() || label.isNull() ? value : textOf(label)});
        } else {
            choices.append({textOf(entry), textOf(entry)});
        }
    }
    return choices;
}

QString SelectionFieldEditor::displayFallback(const QString& fieldName)
{
    // Only these two field names have an entry shown while the value is empty; any other field
    // shows nothing.
    if (fieldName == u"type") {
        return QStringLiteral("consu");
    }
    if (fieldName == u"detailed_type") {
        return QStringLiteral("product");
    }
    return {};
}

void SelectionFieldEditor::refresh(const QJsonObject& definition, const QString& buffer, bool, bool, bool readOnly)
{
    // hasValue and mandatory are not used: this editor never shows the required hint.
    const QString label = definition.value(u"string").toString();
    if (m_label->text() != label) {
        m_label->setText(label);
        // A dropdown would be announced by its value: its name is the label, also for its text part.
        m_combo->setAccessibleName(label);
        m_combo->lineEdit()->setAccessibleName(label);
    }
    const QList<Choice> choices = choicesOf(definition.value(u"selection").toArray());
    // The list is rebuilt only when the choices differ, under a signal blocker, so clearing and
    // refilling it stores nothing.
    if (choices != m_choices) {
        m_choices = choices;
        const QSignalBlocker blocker(m_combo);
        m_combo->clear();
        for (const Choice& choice : m_choices) {
            m_combo->addItem(choice.label, choice.value);
        }
        m_value = QStringLiteral("\x01"); // force showValue below
    }
    m_readOnly = readOnly;
    m_combo->setEnabled(!readOnly);
    // While the dropdown has focus and the value is unchanged, the user's half-typed filter text
    // is left alone.
    if (buffer != m_value || !m_combo->hasFocus()) {
        m_value = buffer;
        showValue();
    }
    m_clear->setVisible(!buffer.isEmpty() && !readOnly);
}

void SelectionFieldEditor::showValue()
{
    // Empty values show the field's fallback entry, when it has one.
    const QString shown = m_value.isEmpty() ? displayFallback(fieldName()) : m_value;
    const QSignalBlocker blocker(m_combo);
    // Items are matched by their data (the choice value), not by label; an empty text selects
    // nothing.
    const int index = shown.isEmpty() ? -1 : m_combo->findData(shown);
    m_combo->setCurrentIndex(index);
    if (index < 0) {
        // A value missing from the choices is shown as raw text with no entry selected: a buffer
        // "x" shows "x".
        m_combo->setEditText(shown);
    }
}

void SelectionFieldEditor::applyWindowSize(QSize windowSize)
{
    // A 1000-pixel window gives 234 pixels; qMax keeps at least one pixel for a zero width.
    m_combo->setFixedWidth(qMax(1, qRound(windowSize.width() * kSelectionWidthFraction)));
}

bool SelectionFieldEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Typed filter text that matched nothing falls back to the stored value.
    if (watched == m_combo->lineEdit() && event->type() == QEvent::FocusOut) {
        showValue();
    }
    return FieldEditor::eventFilter(watched, event);
}

// --- Many2One ------------------------------------------------------------------------------------

void Many2OneCombo::showPopup()
{
    // Only one popup at a time; a second call while one is open does nothing.
    if (m_popup) {
        return;
    }
    // A Qt::Popup frame closes when the user clicks outside it, and WA_DeleteOnClose deletes it
    // once closed.
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("m2oPopup"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setProperty("variant", QStringLiteral("sheet"));
    auto* layout = new QVBoxLayout(popup);
    m_search = new QLineEdit(popup);
    m_search->setObjectName(QStringLiteral("m2oSearch"));
    m_search->setPlaceholderText(AppLocalizations::of().translate(u"search"));
    m_search->addAction(IconProvider::icon(u"search", ThemeProvider::currentTheme().colorScheme.onSurfaceVariant),
        QLineEdit::LeadingPosition);
    m_list = new QListWidget(popup);
    m_list->setObjectName(QStringLiteral("m2oList"));
    layout->addWidget(m_search);
    layout->addWidget(m_list);
    // Each change of the search text rebuilds the list from the combo's items.
    connect(m_search, &QLineEdit::textChanged, this, &Many2OneCombo::fillList);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // Each row carries its index in the combo, not its row number, so a filtered row still
        // maps back to the right option.
        const int index = item->data(Qt::UserRole).toInt();
        // The popup is closed before chosen is emitted.
        hidePopup();
        Q_EMIT chosen(index);
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        // Return picks the first filtered row; with no match, it does nothing and the popup stays
        // open.
        if (m_list->count() > 0) {
            const int index = m_list->item(0)->data(Qt::UserRole).toInt();
            hidePopup();
            Q_EMIT chosen(index);
        }
    });
    fillList(QString());
    m_popup = popup;
    // At least 200 pixels wide: a 150-pixel combo gets a 200-pixel popup.
    popup->setFixedWidth(qMax(width(), 200));
    popup->setMaximumHeight(kMaxPopupHeight);
    popup->adjustSize();
    // Placed just below the combo, in global coordinates since the popup is a top-level window.
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    // The search field takes the focus, so typing filters straight away.
    m_search->setFocus();
}

void Many2OneCombo::hidePopup()
{
    if (m_popup) {
        m_popup->close();
    }
    // The pointers are reset even when no popup was open, so the next showPopup builds a new one.
    m_popup = nullptr;
    m_search = nullptr;
    m_list = nullptr;
    // Also hides the standard list, if one is open.
    QComboBox::hidePopup();
}

void Many2OneCombo::fillList(const QString& query)
{
    // Runs only while the popup exists.
    if (!m_list) {
        return;
    }
    m_list->clear();
    for (int i = 0; i < count(); ++i) {
        // An empty query lists every item; otherwise the match ignores case and may fall anywhere:
        // "ab" matches "Cable".
        if (query.isEmpty() || itemText(i).contains(query, Qt::CaseInsensitive)) {
            auto* item = new QListWidgetItem(itemText(i), m_list);
            item->setData(Qt::UserRole, i);
        }
    }
}

Many2OneFieldEditor::Many2OneFieldEditor(FormContext* context, QString key, QString fieldName, QWidget* parent)
    : FieldEditor(context, std::move(key), std::move(fieldName), parent)
    , m_label(makeLabel())
    , m_combo(new Many2OneCombo(this))
    , m_clear(makeClearButton())
    , m_error(makeErrorLine())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kEditorSpacing);
    layout->addWidget(m_label);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_combo->setObjectName(QStringLiteral("fieldMany2One"));
    m_combo->setFocusPolicy(Qt::StrongFocus);
    m_label->setBuddy(m_combo);
    // The clear strip sits just left of the dropdown arrow.
    row->addWidget(m_combo, 1);
    layout->addLayout(row);
    layout->addWidget(m_error);
    // The clear button lies over the combo itself, placed by placeClearStrip.
    m_clear->setParent(m_combo);
    connect(m_combo, &Many2OneCombo::chosen, this, [this](int index) {
        if (index >= 0 && index < m_options.size()) {
            // Only a pick from the popup clears the hint line; the activated path below stores
            // without touching it.
            setError(m_error, m_combo, false);
            this->context()->updateField(this->fieldName(), m_options.at(index).id);
        }
    });
    connect(m_combo, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index >= 0 && index < m_options.size()) {
            this->context()->updateField(this->fieldName(), m_options.at(index).id);
        }
    });
    connect(m_clear, &QToolButton::clicked, this,
        [this] { this->context()->updateField(this->fieldName(), std::nullopt); });
    retranslate();
    ensurePolished();
}

QList<Many2OneFieldEditor::Option> Many2OneFieldEditor::optionsOf(const QJsonValue& options)
{
    QList<Option> result;
    // A value that is not an array gives no options.
    for (const QJsonValue& entry : options.toArray()) {
        const QJsonObject object = entry.toObject();
        result.append({textOf(object.value(u"id")), textOf(object.value(u"name"))});
    }
    return result;
}

QList<Many2OneFieldEditor::Option> Many2OneFieldEditor::_fetchOptions(
    const QList<Option>& options, const QString& query)
{
    QList<Option> result;
    // Matching ignores case; an empty query keeps every option, since every name contains "".
    const QString needle = query.toLower();
    for (const Option& option : options) {
        if (option.name.toLower().contains(needle)) {
            result.append(option);
        }
    }
    return result;
}

void Many2OneFieldEditor::refresh(
    const QJsonObject& definition, const QString& buffer, bool, bool mandatory, bool readOnly)
{
    const QString label = definition.value(u"string").toString();
    if (m_label->text() != label) {
        m_label->setText(label);
        m_combo->setAccessibleName(label);
    }
    m_mandatory = mandatory;
    m_readOnly = readOnly;
    // A read-only dropdown still names its value; being disabled, it offers no choice.
    const QList<Option> options = optionsOf(definition.value(u"options"));
    // Options are compared by both id and name, so a renamed option also rebuilds the list.
    bool same = options.size() == m_options.size();
    for (qsizetype i = 0; same && i < options.size(); ++i) {
        same = options.at(i).id == m_options.at(i).id && options.at(i).name == m_options.at(i).name;
    }
    // The blocker lasts until the end of refresh, so neither rebuilding the list nor
    // setCurrentIndex emits activated.
    const QSignalBlocker blocker(m_combo);
    if (!same) {
        m_options = options;
        m_combo->clear();
        for (const Option& option : m_options) {
            m_combo->addItem(option.name, option.id);
        }
        // Makes the buffer check below set the index again for the rebuilt items.
        m_value = QStringLiteral("\x01");
    }
    m_combo->setEnabled(!readOnly);
    // Unlike the selection editor, the index is set whenever the buffer changes, focus or not.
    if (buffer != m_value) {
        m_value = buffer;
        int index = -1;
        for (qsizetype i = 0; i < m_options.size(); ++i) {
            if (m_options.at(i).id == buffer) {
                index = int(i);
                break;
            }
        }
        // A buffer that matches no id leaves index -1, so the combo shows no entry.
        m_combo->setCurrentIndex(index);
    }
    m_clear->setVisible(!buffer.isEmpty() && !readOnly);
    // Placed on every refresh too, since the clear button may have just become visible.
    placeClearStrip();
}

void Many2OneFieldEditor::placeClearStrip()
{
    // Inside the combo, just left of its arrow.
    const int side = qMax(16, m_combo->height() - 8);
    m_clear->setFixedSize(side, side);
    m_clear->move(m_combo->width() - 2 * side - 8, (m_combo->height() - side) / 2);
    m_clear->raise();
}

void Many2OneFieldEditor::resizeEvent(QResizeEvent* event)
{
    FieldEditor::resizeEvent(event);
    // A resize changes the combo's width, so the strip has to move with it.
    placeClearStrip();
}

bool Many2OneFieldEditor::validate()
{
    // Checks the last buffer from refresh, not the combo's text.
    const bool failed = m_mandatory && m_value.isEmpty();
    setError(m_error, m_combo, failed);
    return !failed;
}

} // namespace quiverly
