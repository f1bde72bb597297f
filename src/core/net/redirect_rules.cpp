#include "net/redirect_rules.h"

namespace quiverly::redirects
{

namespace
{

bool isWeb(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// The host as compared and judged: lower case, without the final dot of a fully qualified name
// ("localhost." is localhost).
QString hostOf(const QUrl& url)
{
    QString host = url.host().toLower();
    while (host.endsWith(u'.')) {
        host.chop(1);
    }
    return host;
}

// Names that always mean this machine or its network, whatever a resolver says.
bool isLocalName(const QString& host)
{
    return host == u"localhost" || host.endsWith(u".localhost") || host.endsWith(u".local")
        || host.endsWith(u".internal") || host.endsWith(u".lan") || host.endsWith(u".home.arpa");
}

quint32 ipv4At(const Q_IPV6ADDR& bytes, int offset)
{
    return quint32(bytes[offset]) << 24 | quint32(bytes[offset + 1]) << 16 | quint32(bytes[offset + 2]) << 8
        | quint32(bytes[offset + 3]);
}

bool zeroFrom(const Q_IPV6ADDR& bytes, int first, int end)
{
    for (int i = first; i < end; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

bool isPublicIPv4(quint32 v4)
{
    const QHostAddress address(v4);
    if (!address.isGlobal() || address.isLoopback() || address.isLinkLocal() || address.isMulticast()
        || address.isBroadcast()) {
        return false;
    }
    const auto inRange = [v4](quint32 network, int prefix) {
        const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
        return (v4 & mask) == (network & mask);
    };
    // 0.0.0.0/8 (this network), 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16 (private),
    // 100.64.0.0/10 (carrier-grade NAT), 127.0.0.0/8 (loopback), 169.254.0.0/16 (link-local),
    // 192.0.0.0/24 (protocol assignments), 198.18.0.0/15 (benchmarking), 224.0.0.0/3 (multicast and
    // reserved).
    return !(inRange(0x00000000, 8) || inRange(0x0A000000, 8) || inRange(0xAC100000, 12) || inRange(0xC0A80000, 16)
        || inRange(0x64400000, 10) || inRange(0x7F000000, 8) || inRange(0xA9FE0000, 16) || inRange(0xC0000000, 24)
        || inRange(0xC6120000, 15) || inRange(0xE0000000, 3));
}

} // namespace

std::optional<quint32> embeddedIPv4(const QHostAddress& address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol) {
        return std::nullopt;
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    if (zeroFrom(bytes, 0, 10)) {
        // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (compatible, also :: and ::1, whose IPv4 forms are
        // in 0.0.0.0/8 and so not public either).
        if ((bytes[10] == 0xff && bytes[11] == 0xff) || (bytes[10] == 0 && bytes[11] == 0)) {
            return ipv4At(bytes, 12);
        }
        return std::nullopt;
    }
    // ::ffff:0:a.b.c.d (IPv4-translated, RFC 2765).
    if (zeroFrom(bytes, 0, 8) && bytes[8] == 0xff && bytes[9] == 0xff && bytes[10] == 0 && bytes[11] == 0) {
        return ipv4At(bytes, 12);
    }
    // 64:ff9b::a.b.c.d (NAT64, RFC 6052).
    if (bytes[0] == 0 && bytes[1] == 0x64 && bytes[2] == 0xff && bytes[3] == 0x9b && zeroFrom(bytes, 4, 12)) {
        return ipv4At(bytes, 12);
    }
    // 2002:AABB:CCDD::/48 (6to4, RFC 3056): the IPv4 address of the site's gateway.
    if (bytes[0] == 0x20 && bytes[1] == 0x02) {
        return ipv4At(bytes, 2);
    }
    // 2001:0:SSSS:SSSS:flags:port:CCCC:CCCC (Teredo, RFC 4380): the client, every bit inverted.
    if (bytes[0] == 0x20 && bytes[1] == 0x01 && bytes[2] == 0 && bytes[3] == 0) {
        return ~ipv4At(bytes, 12);
    }
    return std::nullopt;
}

bool isPublic(const QHostAddress& address)
{
    if (address.isNull()) {
        return false;
    }
    if (const std::optional<quint32> carried = embeddedIPv4(address)) {
        return isPublicIPv4(*carried);
    }
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        return isPublicIPv4(address.toIPv4Address());
    }
    if (!address.isGlobal() || address.isLoopback() || address.isLinkLocal() || address.isSiteLocal()
        || address.isUniqueLocalUnicast() || address.isMulticast()) {
        return false;
    }
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    // 64:ff9b:1::/48, the NAT64 prefix for local use (RFC 8215), where the IPv4 address may sit
    // anywhere: never public. The rest of 64:ff9b::/32 is unassigned.
    return !(bytes[0] == 0 && bytes[1] == 0x64 && bytes[2] == 0xff && bytes[3] == 0x9b);
}

bool allPublic(const QList<QHostAddress>& addresses)
{
    if (addresses.isEmpty()) {
        return false;
    }
    for (const QHostAddress& address : addresses) {
        if (!isPublic(address)) {
            return false;
        }
    }
    return true;
}

Verdict judgeTarget(const QUrl& copied, const QUrl& target)
{
    if (!isWeb(target)) {
        return Verdict::refuse;
    }
    const QString host = hostOf(target);
    if (isWeb(copied) && host == hostOf(copied)) {
        return Verdict::follow;
    }
    const QHostAddress literal(host);
    if (!literal.isNull()) {
        return isPublic(literal) ? Verdict::follow : Verdict::refuse;
    }
    if (host.isEmpty() || isLocalName(host) || !host.contains(u'.')) {
        return Verdict::refuse;
    }
    return Verdict::resolve;
}

Verdict judge(const QUrl& copied, const QUrl& from, const QUrl& to)
{
    if (from.scheme().compare(u"https", Qt::CaseInsensitive) == 0
        && to.scheme().compare(u"https", Qt::CaseInsensitive) != 0) {
        return Verdict::refuse;
    }
    // Only the copied host is followed without a look; a redirect back to the host of a picture that
    // the page named is judged like any other target (its name may resolve elsewhere by now).
    return judgeTarget(copied, to);
}

Verdict judge(const QUrl& from, const QUrl& to)
{
    return judge(from, from, to);
}

} // namespace quiverly::redirects
