/*
 * Edits the attributes of whichever product the view model marks as current. Two line edits and an
 * add button write through the view model, and a column of cards shows the attributes, each card
 * with its own delete button. The owner calls refresh to rebuild the cards, and the rebuild is
 * skipped when the attributes equal those shown last time. An event filter on the two fields lets
 * a click paste the clipboard item selected in the shared form context, mark that item used, and
 * clear the selection shortly afterwards. retranslate sets the texts at construction and on each
 * language change, including the tooltips of cards that already exist.
 */
#include "gui/product/attributes_tab.h"

#include "clipboard/clipboard_view_model.h"
#include "gui/common/icon_provider.h"
#include "gui/product/form_context.h"
#include "l10n/app_localizations.h"
#include "product/product_view_model.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quiverly
{

AttributesTab::AttributesTab(FormContext* context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_name(new QLineEdit(this))
    , m_values(new QLineEdit(this))
    , m_add(new QPushButton(this))
    , m_cards(new QWidget(this))
    , m_cardsLayout(new QVBoxLayout(m_cards))
{
    setObjectName(QStringLiteral("attributesTab"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_name->setObjectName(QStringLiteral("attributeNameInput"));
    m_values->setObjectName(QStringLiteral("attributeValuesInput"));
    m_add->setObjectName(QStringLiteral("addAttributeButton"));
    m_add->setProperty("variant", QStringLiteral("tonal"));
    layout->addWidget(m_name);
    layout->addWidget(m_values);
    layout->addWidget(m_add, 0, Qt::AlignLeft);
    auto* divider = new QFrame(this);
    divider->setProperty("variant", QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cards->setObjectName(QStringLiteral("attributeCards"));
    layout->addWidget(m_cards);
    // Filtering the two fields lets eventFilter see a mouse press before the line edit handles it.
    m_name->installEventFilter(this);
    m_values->installEventFilter(this);
    connect(m_add, &QPushButton::clicked, this, &AttributesTab::addAttribute);
    retranslate();
}

void AttributesTab::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void AttributesTab::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_name->setPlaceholderText(l10n.translate(u"attribute_name"));
    m_values->setPlaceholderText(l10n.translate(u"attribute_values"));
    // No label above them: their hint is their name.
    m_name->setAccessibleName(m_name->placeholderText());
    m_values->setAccessibleName(m_values->placeholderText());
    m_add->setText(l10n.translate(u"add_attribute"));
    m_add->setIcon(IconProvider::icon(u"add", ThemeProvider::currentTheme().colorScheme.onSecondaryContainer));
    // Existing cards are found by the delete button's object name, so their tooltips follow a
    // language change without a rebuild.
    for (auto* button : m_cards->findChildren<QToolButton*>(QStringLiteral("attributeDeleteButton"))) {
        button->setToolTip(l10n.translate(u"delete"));
        button->setAccessibleName(button->toolTip());
    }
}

QStringList AttributesTab::splitValues(const QString& text)
{
    // For example, " red, blue ,,green" gives "red", "blue", "" and "green". An empty field gives
    // a single empty string, because QString::split keeps empty parts by default.
    QStringList values = text.split(QLatin1Char(','));
    for (QString& value : values) {
        value = value.trimmed();
    }
    return values;
}

void AttributesTab::addAttribute()
{
    const QString name = m_name->text();
    // Only an empty name stops the add. A name made of spaces passes, because it is not trimmed,
    // and the values may be empty.
    if (name.isEmpty()) {
        return;
    }
    const QStringList values = splitValues(m_values->text());
    // The fields are emptied first. The attribute then goes to the product at the view model's
    // current index at the moment of the click.
    m_name->clear();
    m_values->clear();
    ProductViewModel* viewModel = m_context->viewModel();
    viewModel->addAttribute(viewModel->currentProductIndex(), name, values);
}

bool AttributesTab::eventFilter(QObject* watched, QEvent* event)
{
    // Only presses on the two fields are handled, and only when the context has a selected text
    // item; every other event goes on to the base class untouched.
    if ((watched == m_name || watched == m_values) && event->type() == QEvent::MouseButtonPress) {
        if (const ClipboardItemPtr item = m_context->selectedTextItem()) {
            auto* field = static_cast<QLineEdit*>(watched);
            // The item's text replaces the whole field, and the cursor is placed at its end.
            field->setText(*item->text());
            field->setCursorPosition(int(field->text().size()));
            item->setIsUsed(true);
            // The clipboard is held through a QPointer, so the delayed clear does nothing if the
            // clipboard is destroyed within the delay. Because the timer's context is this tab,
            // the timer is also dropped if the tab is destroyed.
            QPointer<ClipboardViewModel> clipboard = m_context->clipboard();
            QTimer::singleShot(kClearSelectionDelayMs, this, [clipboard] {
                if (clipboard) {
                    clipboard->clearSelectedClipboardItemIndex();
                }
            });
            field->setFocus(Qt::MouseFocusReason);
            return true; // the press would move the cursor back under the pointer
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AttributesTab::refresh()
{
    // Each attribute is copied, in the order keys() returns them, into a list of pairs that can be
    // compared with m_shown as a whole.
    const Product& product = m_context->viewModel()->currentProduct();
    QList<std::pair<QString, QStringList>> attributes;
    for (const QString& name : product.attributes.keys()) {
        attributes.append({name, product.attributes.value(name)});
    }
    // When the attributes are unchanged, the existing cards are kept, so frequent refreshes cost
    // only this comparison.
    if (attributes == m_shown) {
        return;
    }
    m_shown = attributes;
    // takeAt(0) is repeated until the layout is empty, removing every item. hide takes the card
    // off screen at once, while deleteLater postpones its destruction to the event loop.
    while (QLayoutItem* item = m_cardsLayout->takeAt(0)) {
        // A card's own delete button may be what led here: delete it once its click has returned.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    // std::as_const keeps the range-for from detaching the implicitly shared m_shown.
    for (const auto& [name, values] : std::as_const(m_shown)) {
        auto* card = new QFrame(m_cards);
        card->setObjectName(QStringLiteral("attributeCard"));
        card->setProperty("variant", QStringLiteral("card"));
        auto* row = new QHBoxLayout(card);
        auto* texts = new QVBoxLayout;
        auto* title = new QLabel(name, card);
        title->setObjectName(QStringLiteral("attributeCardName"));
        title->setProperty("textStyle", QStringLiteral("titleSmall"));
        auto* subtitle = new QLabel(values.join(QStringLiteral(", ")), card);
        subtitle->setObjectName(QStringLiteral("attributeCardValues"));
        subtitle->setProperty("textStyle", QStringLiteral("bodySmall"));
        subtitle->setWordWrap(true);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        // This object name is how retranslate finds the button later to update its tooltip.
        auto* remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("attributeDeleteButton"));
        remove->setAutoRaise(true);
        remove->setIcon(IconProvider::icon(u"delete", colors.error));
        remove->setToolTip(AppLocalizations::of().translate(u"delete"));
        remove->setAccessibleName(remove->toolTip());
        // The name is copied into the lambda. Each delete button therefore removes the attribute
        // it showed, from whichever product is current when it is clicked.
        const QString attributeName = name;
        connect(remove, &QToolButton::clicked, this, [this, attributeName] {
            ProductViewModel* viewModel = m_context->viewModel();
            viewModel->removeAttributeByName(viewModel->currentProductIndex(), attributeName);
        });
        row->addWidget(remove);
        m_cardsLayout->addWidget(card);
    }
}

} // namespace quiverly
