// How the sandbox's Shopify store builds a product from the product object of a request: Shopify's
// validation, defaults and the product's variants, options and images.
#include "shopify_routes.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QUrl>

namespace quiverly::sandbox
{

namespace
{

constexpr int kBrusselsOffsetSeconds = 3600;

QString timestamp()
{
    return QDateTime::currentDateTimeUtc().toOffsetFromUtc(kBrusselsOffsetSeconds).toString(Qt::ISODate);
}

QString gid(const char* kind, qint64 id)
{
    return QStringLiteral("gid://shopify/%1/%2").arg(QLatin1String(kind)).arg(id);
}

// Shopify's prices are decimal texts with two places; numbers and numeric texts are accepted.
std::optional<QString> priceText(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) {
        return QStringLiteral("0.00");
    }
    if (value.isDouble()) {
        return QString::number(value.toDouble(), 'f', 2);
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    static const QRegularExpression number(QStringLiteral("^\\s*-?(\\d+(\\.\\d*)?|\\.\\d+)\\s*$"));
    const QString text = value.toString();
    if (text.trimmed().isEmpty()) {
        return QStringLiteral("0.00");
    }
    if (!number.match(text).hasMatch()) {
        return std::nullopt;
    }
    return QString::number(text.trimmed().toDouble(), 'f', 2);
}

QJsonValue textOrNull(const QJsonValue& value)
{
    if (value.isString()) {
        return value;
    }
    if (value.isDouble()) {
        return QString::number(value.toDouble(), 'g', 15);
    }
    return QJsonValue::Null;
}

QString handleFor(const QString& title)
{
    QString handle;
    for (const QChar c : title.toLower()) {
        if (c.isLetterOrNumber()) {
            handle += c;
        } else if (!handle.endsWith(u'-')) {
            handle += u'-';
        }
    }
    while (handle.endsWith(u'-')) {
        handle.chop(1);
    }
    while (handle.startsWith(u'-')) {
        handle.remove(0, 1);
    }
    return handle.isEmpty() ? QStringLiteral("product") : handle;
}

// The kind of image a byte string is, from its first bytes; empty when it is none.
QString imageKind(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        return QStringLiteral("png");
    }
    if (bytes.startsWith("\xff\xd8\xff")) {
        return QStringLiteral("jpg");
    }
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) {
        return QStringLiteral("gif");
    }
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") {
        return QStringLiteral("webp");
    }
    return {};
}

void addError(QJsonObject& errors, const QString& field, const QString& message)
{
    QJsonArray messages = errors.value(field).toArray();
    if (!messages.contains(message)) {
        messages.append(message);
    }
    errors.insert(field, messages);
}

} // namespace

QJsonObject ShopifyEmulator::buildProduct(const QJsonObject& input, const QJsonObject& existing, qint64 id)
{
    const bool creating = existing.isEmpty();
    const QString now = timestamp();
    QJsonObject errors;
    auto pick = [&](const char* key, const QJsonValue& fallback) {
        const QString name = QLatin1String(key);
        if (input.contains(name)) {
            return input.value(name);
        }
        return creating ? fallback : existing.value(name);
    };

    // --- product fields ---
    const QJsonValue titleValue = pick("title", QJsonValue::Null);
    const QString title = titleValue.isString() ? titleValue.toString().trimmed() : QString();
    if (title.isEmpty()) {
        addError(errors, QStringLiteral("title"), QStringLiteral("can't be blank"));
    }
    QJsonValue tags = pick("tags", QString());
    if (tags.isArray()) {
        QStringList parts;
        for (const QJsonValue& tag : tags.toArray()) {
            parts.append(tag.toString().trimmed());
        }
        tags = parts.join(QStringLiteral(", "));
    }
    QString status = pick("status", QStringLiteral("active")).toString();
    if (status != u"active" && status != u"draft" && status != u"archived") {
        addError(errors, QStringLiteral("status"), QStringLiteral("is not included in the list"));
    }

    // --- options and variants ---
    const bool rebuildVariants = creating || input.contains(u"options") || input.contains(u"variants");
    QJsonArray optionsOut = existing.value(u"options").toArray();
    QJsonArray variantsOut = existing.value(u"variants").toArray();
    if (rebuildVariants) {
        const QJsonArray optionsIn
            = input.contains(u"options") ? input.value(u"options").toArray() : existing.value(u"options").toArray();
        QJsonArray variantsIn
            = input.contains(u"variants") ? input.value(u"variants").toArray() : existing.value(u"variants").toArray();
        if (optionsIn.size() > kMaxOptions) {
            addError(errors, QStringLiteral("options"), QStringLiteral("are too many (maximum is 3)"));
        }
        if (variantsIn.size() > kMaxVariants) {
            addError(errors, QStringLiteral("variants"), QStringLiteral("Exceeded maximum number of variants allowed"));
        }
        if (errors.contains(u"options") || errors.contains(u"variants")) {
            throw Invalid{errors};
        }
        QStringList names;
        QList<QStringList> values;
        for (const QJsonValue& option : optionsIn) {
            const QJsonObject object = option.toObject();
            QString name = object.value(u"name").toString().trimmed();
            names.append(name.isEmpty() ? QStringLiteral("Option%1").arg(names.size() + 1) : name);
            QStringList given;
            for (const QJsonValue& item : object.value(u"values").toArray()) {
                given.append(textOrNull(item).toString());
            }
            values.append(given);
        }
        if (names.isEmpty()) {
            names.append(QStringLiteral("Title"));
            values.append(QStringList{});
        }
        // The options' values come from the variants; options given with values but no variants
        // give one variant of the first values.
        if (variantsIn.isEmpty()) {
            QJsonObject variant;
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (values.at(i).isEmpty() && !(names.size() == 1 && names.first() == u"Title")) {
                    addError(errors, QStringLiteral("base"),
                        QStringLiteral("You need to add option values for ") + names.at(i));
                }
                variant.insert(QStringLiteral("option%1").arg(i + 1),
                    values.at(i).isEmpty() ? QStringLiteral("Default Title") : values.at(i).first());
            }
            variantsIn.append(variant);
        }
        QList<QStringList> used(names.size());
        QStringList titles;
        QHash<qint64, QJsonObject> previous;
        for (const QJsonValue& variant : existing.value(u"variants").toArray()) {
            previous.insert(qint64(variant.toObject().value(u"id").toDouble()), variant.toObject());
        }
        variantsOut = QJsonArray();
        int position = 0;
        for (const QJsonValue& item : std::as_const(variantsIn)) {
            const QJsonObject in = item.toObject();
            ++position;
            const qint64 givenId = qint64(in.value(u"id").toDouble());
            const QJsonObject before = previous.value(givenId);
            auto field = [&](const QString& key, const QJsonValue& fallback) {
                return in.contains(key) ? in.value(key) : (before.isEmpty() ? fallback : before.value(key));
            };
            const auto price = priceText(field(QStringLiteral("price"), QJsonValue::Undefined));
            if (!price) {
                addError(errors, QStringLiteral("price"), QStringLiteral("is not a number"));
            }
            QJsonValue compareAt = field(QStringLiteral("compare_at_price"), QJsonValue::Null);
            if (!compareAt.isNull()) {
                const auto text = priceText(compareAt);
                if (!text) {
                    addError(errors, QStringLiteral("compare_at_price"), QStringLiteral("is not a number"));
                }
                compareAt = text.value_or(QString());
            }
            QStringList optionValues;
            QJsonObject out;
            const qint64 variantId = before.isEmpty() ? nextId() : givenId;
            out.insert(QStringLiteral("id"), variantId);
            out.insert(QStringLiteral("product_id"), id);
            for (qsizetype i = 0; i < 3; ++i) {
                const QString key = QStringLiteral("option%1").arg(i + 1);
                QJsonValue value = textOrNull(field(key, QJsonValue::Null));
                if (i < names.size()) {
                    if (value.isNull() || value.toString().trimmed().isEmpty()) {
                        value = names.size() == 1 && names.first() == u"Title" ? QStringLiteral("Default Title")
                                                                               : QJsonValue(QJsonValue::Null);
                    }
                    if (value.isNull()) {
                        addError(errors, QStringLiteral("base"),
                            QStringLiteral("You need to add option values for ") + names.at(i));
                    } else {
                        optionValues.append(value.toString());
                        if (!used[i].contains(value.toString())) {
                            used[i].append(value.toString());
                        }
                    }
                } else {
                    value = QJsonValue::Null;
                }
                out.insert(key, value);
            }
            const QString variantTitle = optionValues.join(QStringLiteral(" / "));
            if (titles.contains(variantTitle)) {
                addError(errors, QStringLiteral("base"),
                    QStringLiteral("The variant '%1' already exists. Please change at least one option value.")
                        .arg(variantTitle));
            }
            titles.append(variantTitle);
            out.insert(QStringLiteral("title"), variantTitle);
            out.insert(QStringLiteral("price"), price.value_or(QString()));
            out.insert(QStringLiteral("sku"), textOrNull(field(QStringLiteral("sku"), QString())));
            out.insert(QStringLiteral("position"), position);
            out.insert(
                QStringLiteral("inventory_policy"), field(QStringLiteral("inventory_policy"), QStringLiteral("deny")));
            out.insert(QStringLiteral("compare_at_price"), compareAt);
            out.insert(QStringLiteral("fulfillment_service"), QStringLiteral("manual"));
            out.insert(QStringLiteral("inventory_management"),
                textOrNull(field(QStringLiteral("inventory_management"), QJsonValue::Null)));
            out.insert(QStringLiteral("created_at"), before.isEmpty() ? now : before.value(u"created_at").toString());
            out.insert(QStringLiteral("updated_at"), now);
            out.insert(QStringLiteral("taxable"), field(QStringLiteral("taxable"), true));
            out.insert(QStringLiteral("barcode"), textOrNull(field(QStringLiteral("barcode"), QJsonValue::Null)));
            out.insert(QStringLiteral("grams"), field(QStringLiteral("grams"), 0));
            out.insert(QStringLiteral("weight"), field(QStringLiteral("weight"), 0.0));
            out.insert(QStringLiteral("weight_unit"), field(QStringLiteral("weight_unit"), QStringLiteral("kg")));
            out.insert(QStringLiteral("inventory_item_id"),
                before.isEmpty() ? QJsonValue(nextId() + 40'000'000'000) : before.value(u"inventory_item_id"));
            out.insert(QStringLiteral("inventory_quantity"), field(QStringLiteral("inventory_quantity"), 0));
            out.insert(QStringLiteral("old_inventory_quantity"), field(QStringLiteral("inventory_quantity"), 0));
            out.insert(QStringLiteral("requires_shipping"), field(QStringLiteral("requires_shipping"), true));
            out.insert(QStringLiteral("admin_graphql_api_id"), gid("ProductVariant", variantId));
            out.insert(QStringLiteral("image_id"), QJsonValue::Null);
            variantsOut.append(out);
        }
        QHash<QString, QJsonObject> previousOptions;
        for (const QJsonValue& option : existing.value(u"options").toArray()) {
            previousOptions.insert(option.toObject().value(u"name").toString(), option.toObject());
        }
        optionsOut = QJsonArray();
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QJsonObject before = previousOptions.value(names.at(i));
            const qint64 optionId = before.isEmpty() ? nextId() : qint64(before.value(u"id").toDouble());
            optionsOut.append(QJsonObject{{QStringLiteral("id"), optionId}, {QStringLiteral("product_id"), id},
                {QStringLiteral("name"), names.at(i)}, {QStringLiteral("position"), int(i + 1)},
                {QStringLiteral("values"), QJsonArray::fromStringList(used.at(i))}});
        }
    }

    // --- images ---
    QJsonArray imagesOut = existing.value(u"images").toArray();
    if (creating || input.contains(u"images")) {
        QHash<qint64, QJsonObject> previous;
        for (const QJsonValue& image : existing.value(u"images").toArray()) {
            previous.insert(qint64(image.toObject().value(u"id").toDouble()), image.toObject());
        }
        imagesOut = QJsonArray();
        int position = 0;
        for (const QJsonValue& item : input.value(u"images").toArray()) {
            const QJsonObject in = item.toObject();
            ++position;
            const QJsonObject before = previous.value(qint64(in.value(u"id").toDouble()));
            QString src = in.value(u"src").toString();
            int width = before.value(u"width").toInt();
            int height = before.value(u"height").toInt();
            if (in.contains(u"attachment")) {
                QString text = in.value(u"attachment").toString();
                text.remove(QRegularExpression(QStringLiteral("\\s")));
                const auto decoded
                    = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                const QString kind = decoded ? imageKind(*decoded) : QString();
                if (kind.isEmpty()) {
                    addError(errors, QStringLiteral("image"),
                        QStringLiteral("Image upload failed. The attachment is not a valid Base64-encoded image."));
                    continue;
                }
                QBuffer buffer;
                buffer.setData(*decoded);
                const QSize size = QImageReader(&buffer).size();
                width = qMax(0, size.width());
                height = qMax(0, size.height());
                QString filename = in.value(u"filename").toString();
                if (filename.isEmpty()) {
                    filename = QStringLiteral("%1-%2.%3").arg(handleFor(title)).arg(position).arg(kind);
                }
                src = QStringLiteral("https://cdn.shopify.com/s/files/1/0742/1890/5691/files/%1?v=%2")
                          .arg(QString::fromLatin1(QUrl::toPercentEncoding(filename)))
                          .arg(QDateTime::currentSecsSinceEpoch());
            } else if (src.isEmpty() && !before.isEmpty()) {
                src = before.value(u"src").toString();
            } else if (src.isEmpty()) {
                addError(errors, QStringLiteral("image"), QStringLiteral("Image upload failed. src can't be blank."));
                continue;
            }
            const qint64 imageId = before.isEmpty() ? nextId() : qint64(before.value(u"id").toDouble());
            imagesOut.append(
                QJsonObject{{QStringLiteral("id"), imageId}, {QStringLiteral("alt"), textOrNull(in.value(u"alt"))},
                    {QStringLiteral("position"), position}, {QStringLiteral("product_id"), id},
                    {QStringLiteral("created_at"), before.isEmpty() ? now : before.value(u"created_at").toString()},
                    {QStringLiteral("updated_at"), now},
                    {QStringLiteral("admin_graphql_api_id"), gid("ProductImage", imageId)},
                    {QStringLiteral("width"), width}, {QStringLiteral("height"), height}, {QStringLiteral("src"), src},
                    {QStringLiteral("variant_ids"), QJsonArray()}});
        }
    }
    if (!errors.isEmpty()) {
        throw Invalid{errors};
    }

    QString handle = pick("handle", QString()).toString();
    if (handle.isEmpty()) {
        handle = handleFor(title);
        QStringList taken;
        for (const QJsonValue& other : products()) {
            if (qint64(other.toObject().value(u"id").toDouble()) != id) {
                taken.append(other.toObject().value(u"handle").toString());
            }
        }
        const QString base = handle;
        for (int n = 1; taken.contains(handle); ++n) {
            handle = base + u'-' + QString::number(n);
        }
    }
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("title"), title},
        {QStringLiteral("body_html"), textOrNull(pick("body_html", QJsonValue::Null))},
        {QStringLiteral("vendor"), textOrNull(pick("vendor", QStringLiteral("Quiverly Demo")))},
        {QStringLiteral("product_type"), textOrNull(pick("product_type", QString()))},
        {QStringLiteral("created_at"), creating ? now : existing.value(u"created_at").toString()},
        {QStringLiteral("handle"), handle}, {QStringLiteral("updated_at"), now},
        {QStringLiteral("published_at"),
            status == u"active" ? QJsonValue(creating ? now : existing.value(u"published_at").toString(now))
                                : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("template_suffix"), textOrNull(pick("template_suffix", QJsonValue::Null))},
        {QStringLiteral("published_scope"), pick("published_scope", QStringLiteral("web"))},
        {QStringLiteral("tags"), tags.toString()}, {QStringLiteral("status"), status},
        {QStringLiteral("admin_graphql_api_id"), gid("Product", id)}, {QStringLiteral("variants"), variantsOut},
        {QStringLiteral("options"), optionsOut}, {QStringLiteral("images"), imagesOut},
        {QStringLiteral("image"), imagesOut.isEmpty() ? QJsonValue(QJsonValue::Null) : imagesOut.first()}};
}

} // namespace quiverly::sandbox
