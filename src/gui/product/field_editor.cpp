/*
 * Shared behaviour of the product form's editors: building the label, hint line and clear button
 * children with the properties the style sheet keys on, showing or hiding the required-field hint,
 * and re-reading translated texts when the language changes. Subclasses assemble their layouts
 * from makeLabel, makeErrorLine and makeClearButton, and each clear button made is remembered so
 * that retranslate can relabel it. setError touches the text, palette and "error" property only
 * when they differ, so validating again restyles nothing. FormComboBox declines wheel events so
 * that scrolling the form never changes a dropdown.
 */
#include "gui/product/field_editor.h"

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
    // m_mandatoryError stays empty until retranslate has run, so a failing field would show a
    // blank hint before that.
    const QString text = hasError ? m_mandatoryError : QString();
    if (errorLine->text() != text) {
        errorLine->setText(text);
        QPalette palette = errorLine->palette();
        // The colour is read from the current theme each time the text changes, not once at
        // construction.
        palette.setColor(QPalette::WindowText, ThemeProvider::currentTheme().colorScheme.error);
        errorLine->setPalette(palette);
    }
    // Style sheets do not re-evaluate a dynamic property by themselves, so a changed "error" flag
    // needs the repolish; skipping it when unchanged avoids a restyle on every validation.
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
    // NoFocus keeps the button out of the Tab order, and a click on it leaves the focus where it
    // was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRaise(true);
    button->setIcon(
        IconProvider::icon(u"delete", ThemeProvider::currentTheme().colorScheme.onSurfaceVariant, kClearIconSize));
    button->hide();
    // Kept so that retranslate can set the tooltip and accessible name of every clear button.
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
    // Every clear button gets the same tooltip, and its accessible name is copied from that
    // tooltip.
    for (QToolButton* button : m_clearButtons) {
        button->setToolTip(l10n.translate(u"tooltip_clear_field"));
        button->setAccessibleName(button->toolTip());
    }
}

void FormComboBox::wheelEvent(QWheelEvent* event)
{
    // An ignored wheel event propagates to the parent widgets, so the form scrolls instead.
    event->ignore(); // passed on to the scroll area
}

} // namespace quiverly
