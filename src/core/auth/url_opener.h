#pragma once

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

} // namespace quiverly
