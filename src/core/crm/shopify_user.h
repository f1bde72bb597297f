#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quiverly
{

// The shop's staff user a token was granted for, as the back-office's code exchange reports it.
// Read (so that a malformed answer is noticed) but not used further.
struct ShopifyUser {
    qint64 id = 0;
    std::optional<QString> email;
    std::optional<QString> firstName;
    std::optional<QString> lastName;

    // Keys `id` (integer), `email`, `first_name`, `last_name` (optional texts); throws
    // FormatException when a key holds another type.
    static ShopifyUser fromJson(const QJsonObject& json);
};

} // namespace quiverly
