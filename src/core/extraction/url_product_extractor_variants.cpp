// The options a product is offered in (sizes, colours): from a JSON-LD product group, else from the
// selects of the page's product form.

#include "extraction/url_product_extractor.h"

#include "app/log.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <myhtml/tree.h>

namespace quiverly
{

namespace
{

const QString kTag = QStringLiteral("Extraction");

// Bounds on what a page can make the reader walk: real products have a few options of a few dozen
// values, and a few hundred variants.
constexpr qsizetype kMaxVariantsRead = 1000;
constexpr qsizetype kMaxSelectsRead = 100;
constexpr qsizetype kMaxOptions = 20;
constexpr qsizetype kMaxValuesPerOption = 200;
constexpr qsizetype kMaxNameLength = 60;
constexpr qsizetype kMaxValueLength = 120;
// Nested forms and labels are looked for this far up.
constexpr int kMaxAncestorDepth = 64;

const QString kSelect = QStringLiteral("select");
const QString kOption = QStringLiteral("option");
const QString kLabel = QStringLiteral("label");

// Display names of the schema.org properties products vary by.
QString propertyDisplayName(const QString& property)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("size"), QStringLiteral("Size")},
        {QStringLiteral("color"), QStringLiteral("Color")},
        {QStringLiteral("material"), QStringLiteral("Material")},
        {QStringLiteral("pattern"), QStringLiteral("Pattern")},
        {QStringLiteral("suggestedGender"), QStringLiteral("Gender")},
        {QStringLiteral("suggestedAge"), QStringLiteral("Age")},
    };
    const QString name = names.value(property);
    if (!name.isEmpty()) {
        return name;
    }
    QString spaced = property;
    static const QRegularExpression wordStart(QStringLiteral("([a-z])([A-Z])"));
    spaced.replace(wordStart, QStringLiteral("\\1 \\2"));
    spaced = spaced.toLower();
    if (!spaced.isEmpty()) {
        spaced[0] = spaced.at(0).toUpper();
    }
    return spaced;
}

// "https://schema.org/size", "schema:size" and "size" all name the property "size".
QString propertyKey(const QString& reference)
{
    QString key = reference.trimmed();
    const qsizetype cut = std::max(key.lastIndexOf(u'/'), std::max(key.lastIndexOf(u':'), key.lastIndexOf(u'#')));
    return cut >= 0 ? key.mid(cut + 1) : key;
}

// A short display text, or empty when the value is not one.
QString shortText(const QString& text, qsizetype maxLength)
{
    const QString simplified = text.simplified();
    return simplified.size() > maxLength ? QString() : simplified;
}

// The value a variant takes for `key`: a text, a number, an object's name or value (a
// SizeSpecification), the first of a list; else an "additionalProperty" of that name.
QString variantValue(const QJsonObject& variant, const QString& key)
{
    const auto textOf = [](QJsonValue value) -> QString {
        if (value.isArray()) {
            value = value.toArray().isEmpty() ? QJsonValue() : value.toArray().first();
        }
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            value = object.contains(QStringLiteral("name")) ? object.value(QStringLiteral("name"))
                                                            : object.value(QStringLiteral("value"));
        }
        if (value.isString()) {
            return value.toString();
        }
        if (value.isDouble()) {
            return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
        }
        return {};
    };
    QString text = textOf(variant.value(key));
    if (text.isEmpty()) {
        const QJsonValue properties = variant.value(QStringLiteral("additionalProperty"));
        for (const QJsonValue& property : properties.toArray()) {
            const QJsonObject object = property.toObject();
            const QString name = object.value(QStringLiteral("name")).toString();
            if (name.compare(key, Qt::CaseInsensitive) == 0
                || name.compare(propertyDisplayName(key), Qt::CaseInsensitive) == 0) {
                text = textOf(object.value(QStringLiteral("value")));
                break;
            }
        }
    }
    return shortText(text, kMaxValueLength);
}

// Appends `value` to the option `name` (a new option at the end), without repeating it; names
// match whatever their case.
void addValue(VariantAttributes& attributes, const QString& name, const QString& value)
{
    for (auto& [existing, values] : attributes) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0) {
            if (!values.contains(value) && values.size() < kMaxValuesPerOption) {
                values.append(value);
            }
            return;
        }
    }
    if (attributes.size() < kMaxOptions) {
        attributes.append({name, {value}});
    }
}

// ---- Selects

QStringList classTokens(HtmlElement element)
{
    return element.attribute(u"class").value_or(QString()).toLower().split(u' ', Qt::SkipEmptyParts);
}

// The element's nearest ancestor with the tag `tag`.
HtmlElement ancestorTagged(HtmlElement element, QStringView tag)
{
    int depth = 0;
    for (myhtml_tree_node_t* node = element.node() ? element.node()->parent : nullptr;
         node && depth < kMaxAncestorDepth; node = node->parent, ++depth) {
        const HtmlElement candidate(node);
        if (candidate.tagName() == tag) {
            return candidate;
        }
    }
    return {};
}

// Whether a form puts the product in the cart: its address or its own names say so.
bool isCartForm(HtmlElement form)
{
    if (!form) {
        return false;
    }
    const QString action = form.attribute(u"action").value_or(QString()).toLower();
    const QString names = (form.attribute(u"class").value_or(QString()) + u' '
        + form.attribute(u"id").value_or(QString()) + u' ' + form.attribute(u"data-type").value_or(QString()))
                              .toLower();
    static const QRegularExpression cartAction(QStringLiteral(R"(cart|basket|panier|warenkorb|carrito|carrello)"));
    static const QRegularExpression cartNames(
        QStringLiteral(R"(add[-_]?to[-_]?cart|addtocart|product[-_]form|product_addtocart|cart|variations_form)"));
    return cartAction.match(action).hasMatch() || cartNames.match(names).hasMatch();
}

// An option name read from a field name: "attribute_pa_shoe-size" gives "Shoe size",
// "options[Size]" gives "Size".
QString nameFromField(const QString& field)
{
    static const QRegularExpression shopifyField(QStringLiteral(R"(^options\[(.+)\]$)"));
    const QRegularExpressionMatch match = shopifyField.match(field);
    if (match.hasMatch()) {
        return match.captured(1).simplified();
    }
    QString name = field;
    if (name.startsWith(QLatin1String("attribute_"))) {
        name.remove(0, QLatin1String("attribute_").size());
        if (name.startsWith(QLatin1String("pa_"))) {
            name.remove(0, 3);
        }
    } else {
        return {};
    }
    name.replace(u'-', u' ').replace(u'_', u' ');
    name = name.simplified();
    if (!name.isEmpty()) {
        name[0] = name.at(0).toUpper();
    }
    return name;
}

// A label's text as an option name: "Size:" and "Colour *" lose their marks.
QString labelName(const QString& text)
{
    QString name = text.simplified();
    while (!name.isEmpty() && (name.endsWith(u':') || name.endsWith(u'*'))) {
        name.chop(1);
        name = name.trimmed();
    }
    return shortText(name, kMaxNameLength);
}

} // namespace

QStringList UrlProductExtractor::variantSelectors()
{
    return {kSelect, kOption, kLabel};
}

VariantAttributes UrlProductExtractor::_extractJsonLdVariants(const QJsonObject& product)
{
    VariantAttributes attributes;
    const QJsonValue variants = product.value(QStringLiteral("hasVariant"));
    QJsonArray list = variants.isArray() ? variants.toArray() : QJsonArray{variants};
    if (list.size() > kMaxVariantsRead) {
        list = QJsonArray();
        for (qsizetype i = 0; i < kMaxVariantsRead; ++i) {
            list.append(variants.toArray().at(i));
        }
    }
    QStringList keys;
    const QJsonValue variesBy = product.value(QStringLiteral("variesBy"));
    for (const QJsonValue& reference : variesBy.isArray() ? variesBy.toArray() : QJsonArray{variesBy}) {
        const QString key = propertyKey(reference.toString());
        if (!key.isEmpty() && !keys.contains(key)) {
            keys.append(key);
        }
    }
    if (keys.isEmpty()) {
        // Without "variesBy", the usual properties the variants set.
        for (const char* key : {"size", "color", "material", "pattern"}) {
            for (const QJsonValue& variant : std::as_const(list)) {
                if (variant.toObject().contains(QLatin1String(key))) {
                    keys.append(QLatin1String(key));
                    break;
                }
            }
        }
    }
    for (const QString& key : std::as_const(keys).first(std::min(keys.size(), kMaxOptions))) {
        const QString name = propertyDisplayName(key);
        for (const QJsonValue& variant : std::as_const(list)) {
            const QString value = variant.isObject() ? variantValue(variant.toObject(), key) : QString();
            if (!value.isEmpty()) {
                addValue(attributes, name, value);
            }
        }
    }
    return attributes;
}

VariantAttributes UrlProductExtractor::_extractVariantSelects(const HtmlDocument& document)
{
    VariantAttributes attributes;
    try {
        const QList<HtmlElement> selects = document.querySelectorAll(kSelect);
        if (selects.isEmpty()) {
            return attributes;
        }
        // Label texts by the field they name; labels are looked up by the page's own ids, never
        // through a selector built from them.
        QHash<QString, QString> labels;
        for (const HtmlElement& label : document.querySelectorAll(kLabel)) {
            const QString target = label.attribute(u"for").value_or(QString());
            if (!target.isEmpty() && !labels.contains(target)) {
                labels.insert(target, label.text());
            }
        }
        static const QRegularExpression optionIndex(QStringLiteral(R"(^option[1-9]$)"));
        for (const HtmlElement& select : selects.first(std::min(selects.size(), kMaxSelectsRead))) {
            const QString field = select.attribute(u"name").value_or(QString());
            const QString lowerField = field.toLower();
            // The variant list of Shopify themes ("id") and the quantity are not options.
            if (lowerField == u"id" || lowerField == u"quantity" || lowerField == u"qty") {
                continue;
            }
            const QStringList classes = classTokens(select);
            const HtmlElement form = ancestorTagged(select, u"form");
            const bool wooCommerce = field.startsWith(QLatin1String("attribute_"))
                || select.hasAttribute(u"data-attribute_name") || classTokens(form).contains(u"variations_form");
            const bool shopify = classes.contains(u"single-option-selector")
                || optionIndex.match(select.attribute(u"data-index").value_or(QString())).hasMatch()
                || field.startsWith(QLatin1String("options["));
            if (!wooCommerce && !shopify && !isCartForm(form)) {
                continue;
            }
            QString name;
            if (const auto id = select.attribute(u"id"); id && labels.contains(*id)) {
                name = labelName(labels.value(*id));
            }
            if (name.isEmpty()) {
                if (const HtmlElement wrapping = ancestorTagged(select, kLabel)) {
                    QString text = wrapping.text();
                    text.remove(select.text());
                    name = labelName(text);
                }
            }
            if (name.isEmpty()) {
                name = labelName(select.attribute(u"aria-label").value_or(QString()));
            }
            if (name.isEmpty() && (wooCommerce || shopify)) {
                name = labelName(nameFromField(field));
                if (name.isEmpty()) {
                    name = labelName(nameFromField(select.attribute(u"data-attribute_name").value_or(QString())));
                }
            }
            if (name.isEmpty()) {
                continue;
            }
            QStringList values;
            for (const HtmlElement& option : document.querySelectorAll(kOption, select)) {
                // The placeholder ("Choose an option") has an empty value.
                const auto value = option.attribute(u"value");
                if (value && value->trimmed().isEmpty()) {
                    continue;
                }
                const QString text = shortText(option.text(), kMaxValueLength);
                if (!text.isEmpty() && !values.contains(text) && values.size() < kMaxValuesPerOption) {
                    values.append(text);
                }
            }
            // A product without options still has one, "Title", valued "Default Title", in Shopify.
            if (values.isEmpty() || values == QStringList{QStringLiteral("Default Title")}) {
                continue;
            }
            for (const QString& value : std::as_const(values)) {
                addValue(attributes, name, value);
            }
        }
    } catch (const std::exception& error) {
        logDebug(kTag, QStringLiteral("Variant reader failed: ") + QString::fromUtf8(error.what()));
    }
    return attributes;
}

} // namespace quiverly
