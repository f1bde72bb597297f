#pragma once

#include "base/app_exception.h"

#include <QCoroTask>
#include <QUrl>

namespace quiverly
{

// Raised when the user closes the browser sign-in; its text contains "CANCELED".
QUIVERLY_DECLARE_EXCEPTION(BrowserAuthException);

// The system browser sign-in sheet: opens `url` in a browser and completes with the address the
// browser was finally sent to, whose scheme is `callbackScheme`. A cancellation by the user fails
// with a BrowserAuthException whose text contains "CANCELED".
class BrowserAuthSession
{
public:
    virtual ~BrowserAuthSession() = default;
    virtual QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme) = 0;
};

} // namespace quiverly
