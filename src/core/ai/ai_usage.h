#pragma once

#include <QtGlobal>

namespace quiverly
{

// The tokens one provider call used, as the provider counted them: the prompt it read and the
// answer it wrote. Sums over several calls add up member by member.
struct AIUsage {
    qint64 inputTokens = 0;
    qint64 outputTokens = 0;

    bool operator==(const AIUsage&) const = default;
    AIUsage& operator+=(const AIUsage& other)
    {
        inputTokens += other.inputTokens;
        outputTokens += other.outputTokens;
        return *this;
    }
    bool isEmpty() const { return inputTokens == 0 && outputTokens == 0; }
};

} // namespace quiverly
