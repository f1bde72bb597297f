#include "product/product_repository.h"

#include "product/field_converter.h"

namespace quiverly
{

ProductValues ProductRepository::filterProduct(const ProductValues& values) const
{
    const std::optional<QString> kept = alwaysSentKey();
    ProductValues filtered;
    for (const QString& key : values.keys()) {
        const std::optional<QJsonValue> value = values.value(key);
        // 0, false and an empty list have a non-empty text form and are sent.
        if ((value && !valueText(*value).isEmpty() && !value->isNull()) || (kept && key == *kept)) {
            filtered.insert(key, value);
        }
    }
    return filtered;
}

ProductValues ProductRepository::processProductData(const ProductValues& values, const FieldSchema& fields) const
{
    return processProductDataWithFields(values, fields);
}

} // namespace quiverly
