#pragma once

#include <QHostAddress>
#include <QList>
#include <QUrl>

#include <optional>

namespace quiverly
{

// Where a page download (a shop page, its pictures, what the browser page loads) may be sent. A page
// may lead the application only to the host of the address the user copied, or to public addresses:
// never to a service of the user's own network or machine (a router's page, a local development
// server) whose text would then travel on, into an AI prompt or a picture field for example.
namespace redirects
{

enum class Verdict {
    follow, // the copied address's host, or a public address written as such
    refuse, // not http(s), a downgrade from https, or a loopback, private or link-local address
    resolve, // a host name: follow only when every address it resolves to is public
};

// Whether the application may ask `target`, an address that a page (not the user) chose: the host
// of `copied`, the address the user copied, always; an address written as an IP address when it is
// public (an IPv6 address carrying an IPv4 address is judged by that IPv4 address); names of the
// local machine or network never; any other name once it is looked up (`resolve`). Only http and
// https addresses qualify.
Verdict judgeTarget(const QUrl& copied, const QUrl& target);

// A redirect from a download that started at `from` (absolute) to `to`, in an extraction of the
// address the user copied, `copied`: refused when it leaves https, otherwise as judgeTarget(). A
// redirect back to `from`'s own host is judged too when that host is not the copied one.
Verdict judge(const QUrl& copied, const QUrl& from, const QUrl& to);
// A redirect in the download of the copied address itself (`from`).
Verdict judge(const QUrl& from, const QUrl& to);

// Whether an address belongs to the public internet: not loopback, private (RFC 1918, unique
// local), link-local, carrier-grade NAT, multicast, broadcast, unspecified or reserved for local
// use. An IPv6 address that carries an IPv4 address (see embeddedIPv4) is judged by that address.
bool isPublic(const QHostAddress& address);
// True when `addresses` is not empty and every one is public.
bool allPublic(const QList<QHostAddress>& addresses);

// The IPv4 address that an IPv6 address stands for or tunnels to: IPv4-mapped (::ffff:a.b.c.d),
// IPv4-translated (::ffff:0:a.b.c.d), IPv4-compatible (::a.b.c.d), NAT64 with the well-known prefix
// (64:ff9b::/96), 6to4 (2002::/16, the gateway in bits 16-47) and Teredo (2001:0::/32, the client
// in the last 32 bits, inverted). Absent for any other address, IPv4 ones included.
std::optional<quint32> embeddedIPv4(const QHostAddress& address);

} // namespace redirects

} // namespace quiverly
