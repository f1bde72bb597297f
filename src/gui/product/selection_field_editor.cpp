#include "gui/product/selection_field_editor.h"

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

// The selection dropdown is 24 % of the window width less 0.6 %.
constexpr double kSelectionWidthFraction = 0.234;

} // namespace

SelectionFieldEditor::SelectionFieldEditor(FormContext* context, QString key, QString fieldName, QWidget* parent)
    : FieldEditor(context, std::move(key), std::move(fieldName), parent)
    , m_label(makeLabel())
    , m_combo(new FormComboBox(this))
    , m_clear(makeClearButton())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    layout->addWidget(m_label);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    m_combo->setObjectName(QStringLiteral("fieldSelection"));
    m_combo->setEditable(true);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    // Reached by Tab like every other field, and named after its label.
    m_combo->setFocusPolicy(Qt::StrongFocus);
    m_label->setBuddy(m_combo);
    m_combo->completer()->setFilterMode(Qt::MatchContains);
    m_combo->completer()->setCompletionMode(QCompleter::PopupCompletion);
    m_combo->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    m_combo->lineEdit()->installEventFilter(this);
    row->addWidget(m_combo);
    row->addWidget(m_clear);
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(makeErrorLine()); // the empty hint line keeps rows aligned
    // Programmatic changes block the combo's signals, so every index change here is the user's
    // choice, whether picked from the list, the filtered completions or typed and confirmed.
    const auto choose = [this](int index) {
        if (index >= 0 && index < m_choices.size() && m_choices.at(index).value != m_value) {
            this->context()->updateField(this->fieldName(), m_choices.at(index).value);
        }
    };
    connect(m_combo, &QComboBox::currentIndexChanged, this, choose);
    // Choosing the entry already shown changes no index; it still stores the value when that
    // entry is only the displayed default.
    connect(m_combo, &QComboBox::activated, this, choose);
    connect(m_clear, &QToolButton::clicked, this,
        [this] { this->context()->updateField(this->fieldName(), std::nullopt); });
    retranslate();
    applyWindowSize(context->windowSize());
    ensurePolished();
}

QString SelectionFieldEditor::displayFallback(const QString& fieldName)
{
    if (fieldName == u"type") {
        return QStringLiteral("consu");
    }
    if (fieldName == u"detailed_type") {
        return QStringLiteral("product");
    }
    return {};
}

void SelectionFieldEditor::refresh(const FieldDefinition& definition, const QString& buffer, bool, bool, bool readOnly)
{
    const QString& label = definition.label;
    if (m_label->text() != label) {
        m_label->setText(label);
        // A dropdown would be announced by its value: its name is the label, also for its text part.
        m_combo->setAccessibleName(label);
        m_combo->lineEdit()->setAccessibleName(label);
    }
    const QList<Choice>& choices = definition.selection;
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
    if (buffer != m_value || !m_combo->hasFocus()) {
        m_value = buffer;
        showValue();
    }
    m_clear->setVisible(!buffer.isEmpty() && !readOnly);
}

void SelectionFieldEditor::showValue()
{
    const QString shown = m_value.isEmpty() ? displayFallback(fieldName()) : m_value;
    const QSignalBlocker blocker(m_combo);
    const int index = shown.isEmpty() ? -1 : m_combo->findData(shown);
    m_combo->setCurrentIndex(index);
    if (index < 0) {
        m_combo->setEditText(shown);
    }
}

void SelectionFieldEditor::applyWindowSize(QSize windowSize)
{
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

} // namespace quiverly
