/*
 * Builds a ShopifyUser from a JSON object: an integer id is required, and the email and names are
 * optional.
 */
#include "crm/shopify_user.h"

#include "common/json_fields.h"

#include <cmath>

namespace quiverly
{

ShopifyUser ShopifyUser::fromJson(const QJsonObject& json)
{
    const QJsonValue id = json.value(u"id");
    // Only a JSON number without a fraction passes: 42 does, while 42.5 or the text "42" throws.
    if (!id.isDouble() || std::trunc(id.toDouble()) != id.toDouble()) {
        throw FormatException(QStringLiteral("the associated user has no integer id"));
    }
    ShopifyUser user;
    user.id = static_cast<qint64>(id.toDouble());
    user.email = json::optionalString(json, u"email");
    user.firstName = json::optionalString(json, u"first_name");
    user.lastName = json::optionalString(json, u"last_name");
    return user;
}

} // namespace quiverly
