/*
 * Maps a generic product property to the field name that Odoo or Shopify uses for it, through a
 * fixed eight-row table scanned in order.
 */
#include "fields/crm_field_mapper.h"

#include <array>

namespace quiverly
{

std::optional<QString> CrmFieldMapper::getCrmFieldName(const QString& crmType, const QString& genericName)
{
    struct Row {
        QStringView generic;
        QStringView odoo;
        QStringView shopify;
    };
    static constexpr std::array<Row, 8> kTable{{
        {u"name", u"name", u"title"},
        {u"description", u"description_sale", u"body_html"},
        {u"sku", u"default_code", u"sku"},
        {u"price", u"list_price", u"price"},
        // The price before a reduction: Odoo's compare price (where the database has it), the
        // Shopify variant's compare-at price.
        {u"regular_price", u"compare_list_price", u"compare_at_price"},
        {u"imageUrl", u"image_1920", u"images"},
        {u"brand", u"brand_id", u"vendor"},
        {u"category", u"categ_id", u"product_type"},
    }};
    // The CRM type is lowered before comparing, so "Shopify" and "ODOO" are accepted. An unknown
    // type is rejected before the table is read, so it gives absent even for a known generic name.
    const QString crm = crmType.toLower();
    const bool odoo = crm == u"odoo";
    if (!odoo && crm != u"shopify") {
        return std::nullopt;
    }
    for (const Row& row : kTable) {
        // Generic names compare exactly, with letter case: "imageUrl" is found but "imageurl"
        // gives absent. The table's generic names are distinct, so at most one row matches.
        if (row.generic == genericName) {
            return (odoo ? row.odoo : row.shopify).toString();
        }
    }
    return std::nullopt;
}

} // namespace quiverly
