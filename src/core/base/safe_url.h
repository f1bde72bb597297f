#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace quiverly
{

// Addresses that come from a server (download pages, CRM and shop links) are opened in the browser
// only when they are web pages: http or https with a host. Anything else (file:, a custom scheme,
// a malformed text) is never handed to the system, which could start any program for it.

// The address as a web page address, or nothing when it is not one.
std::optional<QUrl> webAddress(const QString& address);
bool isWebAddress(const QUrl& url);

} // namespace quiverly
