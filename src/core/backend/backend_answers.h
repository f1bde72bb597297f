#pragma once

#include <QString>

namespace quiverly
{

// Answers of the back-office read into types by its client.

// An identity provider offered by the back-office server.
struct OAuthProvider {
    QString id;
    QString name;

    QString toString() const { return QStringLiteral("OAuthProvider(") + id + QStringLiteral(": ") + name + u')'; }
    bool operator==(const OAuthProvider&) const = default;
};

// The user's consent as the back-office holds it. When it cannot be read it counts as required,
// with nothing accepted.
struct ConsentState {
    bool required = true;
    bool analytics = false;
    bool marketing = false;
};

} // namespace quiverly
