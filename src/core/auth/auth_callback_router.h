#pragma once

#include <QObject>
#include <QUrl>

namespace quiverly
{

// Where `quiverly://` addresses arrive: from the operating system's URL-open event, or handed over
// by a second instance of the application. The system browser sign-in listens here.
class AuthCallbackRouter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthCallbackRouter)

public:
    static constexpr QStringView kScheme = u"quiverly";

    static AuthCallbackRouter& instance();

    // Hands an address to the listeners; anything but a `quiverly://` address is ignored.
    // True when it was accepted.
    bool deliver(const QUrl& url);

Q_SIGNALS:
    void callbackReceived(const QUrl& url);

private:
    AuthCallbackRouter() = default;
};

} // namespace quiverly
