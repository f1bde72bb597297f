#pragma once

#include <QString>

namespace quiverly
{

// What a CRM said about the credentials it was shown. Only a refusal by the server itself means
// the credentials are wrong; when the server could not be asked (a time-out, no connection, a
// server failure, a rate limit) they may well be right and are kept.
struct CredentialCheck {
    enum class Outcome { Accepted, Refused, Unreachable };

    Outcome outcome = Outcome::Refused;
    // What kept the server from answering (Unreachable only), for the user.
    QString problem;

    bool isAccepted() const { return outcome == Outcome::Accepted; }
    bool isRefused() const { return outcome == Outcome::Refused; }
    bool isUnreachable() const { return outcome == Outcome::Unreachable; }

    static CredentialCheck accepted() { return {Outcome::Accepted, {}}; }
    static CredentialCheck refused() { return {Outcome::Refused, {}}; }
    static CredentialCheck unreachable(QString problem) { return {Outcome::Unreachable, std::move(problem)}; }
};

} // namespace quiverly
