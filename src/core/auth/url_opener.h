#pragma once

#include <QString>
#include <QUrl>

namespace quiverly
{

// Opens an address in the user's default browser.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // False when no browser could be started.
    virtual bool openUrl(const QUrl& url) = 0;
};

class DesktopUrlOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl& url) override;
};

// Opens `address` with `opener` when it is a web page address. False when it is not (nothing is
// opened) or when the opener could not open it.
bool openServerAddress(UrlOpener& opener, const QString& address);

} // namespace quiverly
