#pragma once

#include <QtGlobal>

namespace quiverly
{

// Wall clock, behind an interface so that expiry rules can be tested at exact instants.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual qint64 nowMs() const = 0;
};

class SystemClock final : public Clock
{
public:
    qint64 nowMs() const override;
};

} // namespace quiverly
