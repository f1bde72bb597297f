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

// Names that always mean this machine or its network, whatever a resolver says.
bool isLocalName(const QString& host)
{
    return host == u"localhost" || host.endsWith(u".localhost") || host.endsWith(u".local")
        || host.endsWith(u".internal") || host.endsWith(u".lan") || host.endsWith(u".home.arpa");
}

} // namespace

bool isPublic(const QHostAddress& address)
{
    if (address.isNull() || !address.isGlobal() || address.isLoopback() || address.isLinkLocal()
        || address.isSiteLocal() || address.isUniqueLocalUnicast() || address.isMulticast() || address.isBroadcast()) {
        return false;
    }
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        const auto inRange = [v4](quint32 network, int prefix) {
            const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
            return (v4 & mask) == (network & mask);
        };
        // Also written as IPv4-mapped IPv6. 0.0.0.0/8 (this network), 10.0.0.0/8, 172.16.0.0/12 and
        // 192.168.0.0/16 (private), 100.64.0.0/10 (carrier-grade NAT), 127.0.0.0/8 (loopback),
        // 169.254.0.0/16 (link-local), 192.0.0.0/24 (protocol assignments), 198.18.0.0/15
        // (benchmarking), 224.0.0.0/3 (multicast and reserved).
        if (inRange(0x00000000, 8) || inRange(0x0A000000, 8) || inRange(0xAC100000, 12) || inRange(0xC0A80000, 16)
            || inRange(0x64400000, 10) || inRange(0x7F000000, 8) || inRange(0xA9FE0000, 16) || inRange(0xC0000000, 24)
            || inRange(0xC6120000, 15) || inRange(0xE0000000, 3)) {
            return false;
        }
    }
    return true;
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

Verdict judge(const QUrl& from, const QUrl& to)
{
    if (!isWeb(to)) {
        return Verdict::refuse;
    }
    if (from.scheme().compare(u"https", Qt::CaseInsensitive) == 0
        && to.scheme().compare(u"https", Qt::CaseInsensitive) != 0) {
        return Verdict::refuse;
    }
    const QString host = to.host().toLower();
    if (host == from.host().toLower()) {
        return Verdict::follow;
    }
    const QHostAddress literal(host);
    if (!literal.isNull()) {
        return isPublic(literal) ? Verdict::follow : Verdict::refuse;
    }
    if (isLocalName(host) || !host.contains(u'.')) {
        return Verdict::refuse;
    }
    return Verdict::resolve;
}

} // namespace quiverly::redirects
