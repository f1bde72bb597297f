/*
 * Edits one text or number field of a product form with a single-line input, a clear button, a
 * marker that shows where an extracted value came from, and an error line. Every keystroke goes
 * straight to the form context through store(), and refresh() brings the input back in line with
 * the stored buffer, its type, whether it is mandatory and whether it is read-only. Numeric types
 * get a validator and numeric input hints, and text pulled from the clipboard is reduced to its
 * number. When an editable input gains the focus, it takes in the clipboard item that is currently
 * selected, if there is one.
 */
#include "gui/product/text_field_editor.h"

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

TextFieldEditor::TextFieldEditor(FormContext* context, QString key, QString fieldName, QWidget* parent)
    : FieldEditor(context, std::move(key), std::move(fieldName), parent)
    , m_label(makeLabel())
    , m_input(new QLineEdit(this))
    , m_source(new QLabel(this))
    , m_clear(makeClearButton())
    , m_error(makeErrorLine())
{
    // Stays hidden until refreshSourceMarker finds a recorded source for this field.
    m_source->setObjectName(QStringLiteral("fieldSourceMarker"));
    m_source->setVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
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
    // The filter catches focus-in so that the selected clipboard item can be filled in.
    m_input->installEventFilter(this);

    // textEdited fires only for the user's own edits, not for setText in refresh, so programmatic
    // updates never clear the source.
    connect(m_input, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The user's own value: no longer the extraction's.
        this->context()->forgetFieldSource(this->fieldName());
        refreshSourceMarker();
        if (!text.isEmpty()) {
            setError(m_error, m_input, false);
        }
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
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_input->clear();
        this->context()->forgetFieldSource(this->fieldName());
        refreshSourceMarker();
        // The clear button stores no value (nullopt), whereas deleting every character by typing
        // stores an empty string through store().
        this->context()->updateField(this->fieldName(), std::nullopt);
    });
    retranslate();
    // Measured with the application's style sheet from the start (its padding makes fields taller).
    ensurePolished();
}

bool TextFieldEditor::isNumberType(const QString& type)
{
    return type == u"float" || type == u"integer" || type == u"monetary";
}

void TextFieldEditor::refreshSourceMarker()
{
    const std::optional<FieldSource> source = context()->fieldSource(fieldName());
    // Compared with the source already shown, so the icon and tooltip are rebuilt only when the
    // source actually changes.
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

void TextFieldEditor::refresh(
    const FieldDefinition& definition, const QString& buffer, bool, bool mandatory, bool readOnly)
{
    refreshSourceMarker();
    const QString& label = definition.label;
    if (m_label->text() != label) {
        m_label->setText(label);
    }
    const QString& type = definition.type;
    if (type != m_type) {
        m_type = type;
        // Integer fields accept digits only, so "12" passes and "1.5" or "-3" is refused.
        if (type == u"integer") {
            m_input->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\d*$")), m_input));
            m_input->setInputMethodHints(Qt::ImhDigitsOnly);
        } else if (isNumberType(type)) {
            // Float and monetary fields allow digits with at most one dot: "12.5" and ".5" pass,
            // "1.2.3" and "-1" do not.
            m_input->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\d*\\.?\\d*$")), m_input));
            m_input->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        } else {
            m_input->setValidator(nullptr);
            m_input->setInputMethodHints(Qt::ImhNone);
        }
    }
    m_mandatory = mandatory;
    // The read-only state is applied only when it changes; a read-only input also drops out of the
    // Tab order.
    if (readOnly != m_readOnly) {
        m_readOnly = readOnly;
        m_input->setReadOnly(readOnly);
        m_input->setFocusPolicy(readOnly ? Qt::NoFocus : Qt::StrongFocus);
    }
    if (m_input->text() != buffer) {
        // setText would drop the validator's view of a stored value it rejects; values set from
        // elsewhere are shown as they are.
        m_input->setText(buffer);
    }
    m_clear->setVisible(!buffer.isEmpty() && !readOnly);
    // A filled field gets a tinted background, and the focused case is treated the same way.
    restyleFilled(!buffer.isEmpty());
}

void TextFieldEditor::restyleFilled(bool filled)
{
    // Skips resetting the style sheet when the filled state has not changed, because each set
    // restyles the widget.
    if (m_filledStyle == filled) {
        return;
    }
    m_filledStyle = filled;
    if (filled) {
        QColor tint = ThemeProvider::currentTheme().colorScheme.primaryContainer;
        // Primary container at 35 % opacity, so the tint stays light behind the text.
        tint.setAlphaF(0.35F);
        m_input->setStyleSheet(QStringLiteral("QLineEdit { background: %1; }").arg(StyleSheet::css(tint)));
    } else {
        m_input->setStyleSheet(QString());
    }
}

bool TextFieldEditor::validate()
{
    // Only a mandatory field that is empty fails; an optional empty field, or a mandatory one with
    // any text, clears the error.
    const bool failed = m_mandatory && m_input->text().isEmpty();
    setError(m_error, m_input, failed);
    return !failed;
}

void TextFieldEditor::store()
{
    context()->updateField(fieldName(), m_input->text());
}

void TextFieldEditor::fillFromClipboard()
{
    const ClipboardItemPtr item = context()->selectedTextItem();
    if (!item) {
        return;
    }
    // Numbers are pulled out of the text first, so "Price: 12.50 EUR" on a monetary field can
    // become just the numeric part, and integer fields are asked for no decimal part.
    QString text = *item->text();
    if (isNumberType(m_type)) {
        text = _extractNumericValue(text, m_type != u"integer");
    }
    m_input->setText(text);
    // setText leaves no selection, and deselect makes sure the inserted text is not highlighted
    // for the next keystroke to overwrite.
    m_input->deselect();
    if (!text.isEmpty()) {
        setError(m_error, m_input, false);
    }
    // The item is consumed before storing, so it is used once and the value counts as the user's
    // input.
    context()->consume(item);
    store();
}

bool TextFieldEditor::insertSelectedClipboardItem()
{
    // Returns false when nothing is inserted (read-only field or no text item selected); the
    // shortcut handler ignores the result.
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
        // Focusing an editable field replaces its text with the selected clipboard item; with no
        // item selected, fillFromClipboard returns without changing anything.
        fillFromClipboard();
    }
    return FieldEditor::eventFilter(watched, event);
}

} // namespace quiverly
