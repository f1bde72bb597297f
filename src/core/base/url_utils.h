#pragma once

#include <QString>

#include <optional>

namespace quiverly
{

// The host name the container runtime gives the host machine, and what it is replaced with.
inline constexpr QStringView kContainerHostAlias = u"host.docker.internal";
inline constexpr QStringView kLoopbackHostName = u"localhost";

// "scheme://host[:port]" of an address, lower case, without path, query or user info; empty for an
// address without scheme or host. Two addresses of one server give the same text.
QString originOf(const QString& url);

// Trimmed, without trailing "/", container host alias (all lower or all upper case) replaced by
// the loopback name; letter case otherwise kept. The address handed to the direct Odoo service.
QString prepareUrlForApi(const QString& url);

// Lower case, trimmed, without trailing "/", lower-case container host alias replaced.
QString normalizeUrl(const QString& url);

// Lower case, trimmed.
QString normalizeDbName(const QString& name);

// False when any argument is absent; otherwise equal addresses (normalizeUrl) and database names
// (normalizeDbName).
bool areCrmConfigsEqual(const std::optional<QString>& url1, const std::optional<QString>& db1,
    const std::optional<QString>& url2, const std::optional<QString>& db2);

} // namespace quiverly
