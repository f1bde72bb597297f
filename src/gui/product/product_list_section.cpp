/*
 * Builds and maintains the scrollable product list column, which holds a container of product
 * cards, an empty-data hint and the add button. refresh() reads the view model's products and adds
 * or removes cards at the end until their count matches. It then passes each card its product's
 * values, whether it is the current product, and the window width. Each card reports select and
 * remove requests to the view model by the index it was created at. The add button's label is
 * refitted on resize, language change and shortcut change.
 */
#include "gui/product/product_list_section.h"

#include "gui/common/icon_provider.h"
#include "gui/product/action_buttons.h"
#include "gui/product/product_card.h"
#include "gui/product/tutorial_keys.h"
#include "l10n/app_localizations.h"
#include "product/product_view_model.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quiverly
{

ProductListSection::ProductListSection(ProductViewModel* viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_cardsArea(new QWidget)
    , m_cardsLayout(new QVBoxLayout(m_cardsArea))
    , m_emptyHint(new QLabel)
    , m_add(new QPushButton)
{
    setObjectName(QStringLiteral("productList"));
    setProperty(kTutorialTargetProperty, TutorialTargets::productListKey.toString());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column scrolls vertically only: cards and the button take the column's width.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 8, 8, 8);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsArea->setParent(content);
    layout->addWidget(m_cardsArea);
    m_emptyHint->setParent(content);
    m_emptyHint->setObjectName(QStringLiteral("productListEmptyHint"));
    m_emptyHint->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_emptyHint->setWordWrap(true);
    // An ignored horizontal size hint keeps the hint's long text from widening the column; it
    // wraps to whatever width the layout gives.
    m_emptyHint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_emptyHint->hide();
    layout->addWidget(m_emptyHint);
    m_add->setParent(content);
    m_add->setObjectName(QStringLiteral("addProductButton"));
    m_add->setProperty("variant", QStringLiteral("outlined"));
    m_add->setProperty(kTutorialTargetProperty, TutorialTargets::addProductButtonKey.toString());
    // The button takes the column's width whatever its label needs; fitAddButtonLabel then shrinks
    // the label to that width.
    m_add->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addWidget(m_add);
    layout->addStretch();
    scroll->setWidget(content);
    outer->addWidget(scroll);
    connect(m_add, &QPushButton::clicked, this, &ProductListSection::addProductRequested);
    // Watching the button's resizes refits the label whenever the column width changes.
    m_add->installEventFilter(this);
    retranslate();
}

void ProductListSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void ProductListSection::retranslate()
{
    m_emptyHint->setText(AppLocalizations::of().productListEmptyHint());
    fitAddButtonLabel();
}

bool ProductListSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_add && event->type() == QEvent::Resize) {
        fitAddButtonLabel();
    }
    return QWidget::eventFilter(watched, event);
}

void ProductListSection::fitAddButtonLabel()
{
    // Each call starts again from the full label and icon, so a wider button gets back what an
    // earlier, narrower fit removed.
    const QString label = AppLocalizations::of().translate(u"add_product");
    m_add->setToolTip(withShortcutHint(label, m_addKeys));
    m_add->setText(label);
    m_add->setIcon(IconProvider::icon(u"add", ThemeProvider::currentTheme().colorScheme.primary));
    const int available = m_add->width();
    if (m_add->sizeHint().width() <= available) {
        return;
    }
    // The icon is dropped first, and the size hint is measured again without it.
    m_add->setIcon(QIcon());
    // Example: width 150, hint without icon 170, so the overflow is 20; a label advancing 140
    // pixels is elided to 120.
    const int overflow = m_add->sizeHint().width() - available;
    // After the icon goes, the label may already fit, giving zero or negative overflow; then the
    // full text stays.
    if (overflow > 0) {
        const QFontMetrics metrics = m_add->fontMetrics();
        m_add->setText(metrics.elidedText(label, Qt::ElideRight, metrics.horizontalAdvance(label) - overflow));
    }
}

void ProductListSection::setAddShortcutHint(const QKeySequence& keys)
{
    m_addKeys = keys;
    fitAddButtonLabel();
}

void ProductListSection::setWindowWidth(int width)
{
    // Rebuilding every card only on an actual width change avoids redundant refreshes.
    if (width != m_windowWidth) {
        m_windowWidth = width;
        refresh();
    }
}

void ProductListSection::refresh()
{
    const QList<Product>& products = m_viewModel->products();
    while (m_cards.size() < products.size()) {
        auto* card = new ProductCard(m_cardsArea);
        // The captured index stays equal to the card's position because cards are only ever
        // removed from the end.
        const int index = int(m_cards.size());
        connect(
            card, &ProductCard::selectRequested, this, [this, index] { m_viewModel->setCurrentProductIndex(index); });
        connect(card, &ProductCard::removeRequested, this, [this, index] { m_viewModel->removeProduct(index); });
        m_cardsLayout->addWidget(card);
        m_cards.append(card);
    }
    while (m_cards.size() > products.size()) {
        // The card's own remove button may be what led here: delete it after its click returns.
        ProductCard* card = m_cards.takeLast();
        m_cardsLayout->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    const qsizetype current = m_viewModel->currentProductIndex();
    // After both loops there are exactly as many cards as products, so every at(i) is in range.
    for (qsizetype i = 0; i < products.size(); ++i) {
        m_cards.at(i)->setProduct(products.at(i).values, i == current, m_windowWidth);
    }
    m_emptyHint->setVisible(!m_viewModel->hasAnyFilledData());
}

} // namespace quiverly
