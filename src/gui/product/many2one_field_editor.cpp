/*
 * Implements a many-to-one field as a combo box whose option labels map to stored values.
 * Many2OneCombo replaces the standard dropdown with its own popup, where a search line filters the
 * combo's items and a click or Return emits chosen with the item's combo index.
 * Many2OneFieldEditor rebuilds the combo only when the definition's options change, selects the
 * option whose value equals the buffer, and writes chosen values through the form context; the
 * overlaid clear button writes nullopt.
 */
#include "gui/product/many2one_field_editor.h"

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

void Many2OneCombo::showPopup()
{
    // A second call while the popup is open does nothing; m_popup is a QPointer, so it turns null
    // by itself once the popup deletes itself on close.
    if (m_popup) {
        return;
    }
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
    connect(m_search, &QLineEdit::textChanged, this, &Many2OneCombo::fillList);
    // Each row carries its combo index in Qt::UserRole, so a filtered row still reports its
    // position in the full list.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int index = item->data(Qt::UserRole).toInt();
        hidePopup();
        Q_EMIT chosen(index);
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        if (m_list->count() > 0) {
            // Return takes the first row that matches the search; with no match nothing happens
            // and the popup stays open.
            const int index = m_list->item(0)->data(Qt::UserRole).toInt();
            hidePopup();
            Q_EMIT chosen(index);
        }
    });
    fillList(QString());
    m_popup = popup;
    popup->setFixedWidth(qMax(width(), 200));
    popup->setMaximumHeight(kMaxPopupHeight);
    popup->adjustSize();
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    m_search->setFocus();
}

void Many2OneCombo::hidePopup()
{
    if (m_popup) {
        m_popup->close();
    }
    m_popup = nullptr;
    // The search line and list are children of the popup and go with it, so these raw pointers are
    // reset here; fillList checks m_list for that.
    m_search = nullptr;
    m_list = nullptr;
    QComboBox::hidePopup();
}

void Many2OneCombo::fillList(const QString& query)
{
    if (!m_list) {
        return;
    }
    m_list->clear();
    for (int i = 0; i < count(); ++i) {
        // An empty query keeps every item; otherwise a case-insensitive substring match applies,
        // so "ch" finds both "Chair" and "Couch".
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
    layout->setSpacing(kSpacing);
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
    // Parented to the combo, the clear button floats over it instead of taking a place in the row;
    // placeClearStrip positions it.
    m_clear->setParent(m_combo);
    connect(m_combo, &Many2OneCombo::chosen, this, [this](int index) {
        if (index >= 0 && index < m_options.size()) {
            setError(m_error, m_combo, false);
            // Only a choice from the search popup clears a shown error; the activated path below
            // writes the value without touching it.
            this->context()->updateField(this->fieldName(), m_options.at(index).value);
        }
    });
    connect(m_combo, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index >= 0 && index < m_options.size()) {
            this->context()->updateField(this->fieldName(), m_options.at(index).value);
        }
    });
    connect(m_clear, &QToolButton::clicked, this,
        [this] { this->context()->updateField(this->fieldName(), std::nullopt); });
    retranslate();
    ensurePolished();
}

QList<Many2OneFieldEditor::Option> Many2OneFieldEditor::_fetchOptions(
    const QList<Option>& options, const QString& query)
{
    QList<Option> result;
    const QString needle = query.toLower();
    for (const Option& option : options) {
        if (option.label.toLower().contains(needle)) {
            result.append(option);
        }
    }
    return result;
}

void Many2OneFieldEditor::refresh(
    const FieldDefinition& definition, const QString& buffer, bool, bool mandatory, bool readOnly)
{
    const QString& label = definition.label;
    if (m_label->text() != label) {
        m_label->setText(label);
        m_combo->setAccessibleName(label);
    }
    m_mandatory = mandatory;
    m_readOnly = readOnly;
    // A read-only dropdown still names its value; being disabled, it offers no choice.
    const QList<Option>& options = definition.options;
    const bool same = options == m_options;
    // The blocker keeps clear, addItem and setCurrentIndex from emitting the combo's signals while
    // it is repopulated.
    const QSignalBlocker blocker(m_combo);
    if (!same) {
        m_options = options;
        m_combo->clear();
        for (const Option& option : m_options) {
            m_combo->addItem(option.label, option.value);
        }
        // Resetting m_value makes the comparison below differ for any buffer other than this
        // marker, so the index is looked up again in the rebuilt list.
        m_value = QStringLiteral("\x01");
    }
    m_combo->setEnabled(!readOnly);
    if (buffer != m_value) {
        m_value = buffer;
        int index = -1;
        for (qsizetype i = 0; i < m_options.size(); ++i) {
            if (m_options.at(i).value == buffer) {
                index = int(i);
                break;
            }
        }
        // A buffer that matches no option's value leaves index -1, and the combo shows nothing.
        m_combo->setCurrentIndex(index);
    }
    m_clear->setVisible(!buffer.isEmpty() && !readOnly);
    placeClearStrip();
}

void Many2OneFieldEditor::placeClearStrip()
{
    // Inside the combo, just left of its arrow.
    const int side = qMax(16, m_combo->height() - 8);
    m_clear->setFixedSize(side, side);
    // A 40 px high combo gets a 32 px strip. In a 300 px wide combo it sits at x 228, y 4, which
    // leaves 2×side+8 px at the right for the strip and the arrow.
    m_clear->move(m_combo->width() - 2 * side - 8, (m_combo->height() - side) / 2);
    m_clear->raise();
}

void Many2OneFieldEditor::resizeEvent(QResizeEvent* event)
{
    FieldEditor::resizeEvent(event);
    placeClearStrip();
}

bool Many2OneFieldEditor::validate()
{
    // m_value is the last refreshed buffer, so a mandatory field fails while that is empty.
    const bool failed = m_mandatory && m_value.isEmpty();
    setError(m_error, m_combo, failed);
    return !failed;
}

} // namespace quiverly
