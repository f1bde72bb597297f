#pragma once

#include <QHostAddress>
#include <QList>
#include <QUrl>

namespace quiverly
{

// Where a page download (a shop page, its pictures) may be sent by a redirect. A public page must
// never lead the application to a service of the user's own network or machine (a router's page, a
// local development server) whose text would then travel on, into an AI prompt for example.
namespace redirects
{

enum class Verdict {
    follow, // same host as the address asked for, or a public address written as such
    refuse, // not http(s), a downgrade from https, or a loopback, private or link-local address
    resolve, // a host name: follow only when every address it resolves to is public
};

// `from` is the address the download asked for, `to` the redirect's target (absolute).
Verdict judge(const QUrl& from, const QUrl& to);

// Whether an address belongs to the public internet: not loopback, private (RFC 1918, unique
// local), link-local, carrier-grade NAT, multicast, broadcast or unspecified.
bool isPublic(const QHostAddress& address);
// True when `addresses` is not empty and every one is public.
bool allPublic(const QList<QHostAddress>& addresses);

} // namespace redirects

} // namespace quiverly
