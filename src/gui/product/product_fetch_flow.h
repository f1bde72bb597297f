#pragma once

#include "base/task_scope.h"
#include "clipboard/clipboard_item.h"
#include "extraction/extracted_product.h"

#include <QCborValue>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QWidget;

namespace quiverly
{

class ClipboardViewModel;
class ProductViewModel;

// What the product page does with a link card's fetch button: reads the product behind the link
// under a progress dialog, adds the values found to the clipboard, fills the fields of the product
// that was current when the fetch started (even when the user moved to another one meanwhile;
// nothing when it has left the list) and reports the outcome in a notice. Belongs to the page (its
// QObject parent) and stops quietly when the page goes away mid-way.
class ProductFetchFlow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProductFetchFlow)

public:
    // `page` is the context of the dialog and the notices; `network` defaults to the shared one.
    ProductFetchFlow(QWidget* page, ProductViewModel& productViewModel, ClipboardViewModel& clipboardViewModel,
        std::shared_ptr<QNetworkAccessManager> network = nullptr);

    // The page's CRM connection description; its "crmType" picks the field names ("odoo" when
    // absent).
    void setCrmConnectionInfo(const std::optional<QJsonObject>& info);
    const QString& crmType() const { return m_crmType; }

    // Starts the flow for `url` without waiting; finished() follows.
    void fetch(const QString& url);

    // Fills the product with `productKey` with what was read: its fields (by the CRM's field
    // names), its attributes and its first picture that downloads. Whatever arrives after the
    // product left the list is dropped.
    QCoro::Task<> fillProduct(quint64 productKey, ExtractedProduct product, QString crmType);

    // The text form of an extracted raw value; empty for null, undefined and empty values.
    static QString rawValueText(const QCborValue& value);
    // The texts an extracted product adds to the clipboard, in order.
    static QStringList extractedTexts(const ExtractedProduct& product);

Q_SIGNALS:
    void finished();
    // The fields an extraction filled in the product with `productKey` (field name → where the
    // value came from), `aiProvider` naming the AI when one answered.
    void fieldSourcesFilled(
        const QHash<QString, quiverly::FieldSource>& sources, const QString& aiProvider, quint64 productKey);

private:
    QCoro::Task<> _addExtractedFieldsToClipboard(ExtractedProduct product);
    QCoro::Task<> _populateFormFromExtractedProduct(ExtractedProduct product, QString crmType, quint64 productKey);
    // Whether the field of the product with `productKey` took the text.
    bool storeIfEditable(quint64 productKey, const QString& fieldName, const QString& text);
    void showOutcomeNotice(const ExtractedProduct& product);

    QPointer<QWidget> m_page;
    ProductViewModel& m_productViewModel;
    ClipboardViewModel& m_clipboardViewModel;
    std::shared_ptr<QNetworkAccessManager> m_network;
    QString m_crmType;
    // The pictures the current extraction already downloaded (address -> Base64, empty when the
    // download failed), so that the
    // form's picture does not fetch again what the copy board holds: together they stay within the
    // extraction's picture cap.
    QHash<QString, QString> m_downloadedPictures;
    // The board's picture item of each address an extraction put there: fetching the same page
    // again neither downloads it nor adds it twice while it is on the board.
    QHash<QString, std::weak_ptr<ClipboardItem>> m_boardPictures;

private:
    QCoro::Task<> _handleFetchProductFromUrl(QString url, quint64 productKey);

    // The fetches under way; they end with the flow. Last, so that it goes first.
    TaskScope m_work;
};

} // namespace quiverly
