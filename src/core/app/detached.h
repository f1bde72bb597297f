#pragma once

#include <QCoroTask>

namespace quiverly {

// Starts a task nobody awaits. An exception escaping it goes to the uncaught-error hook instead of
// vanishing. The only sanctioned way to start fire-and-forget work.
void startDetached(QCoro::Task<> task);

} // namespace quiverly
