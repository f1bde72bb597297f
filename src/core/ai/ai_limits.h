#pragma once

#include <QtGlobal>

#include <chrono>

namespace quiverly
{

// The time and size limits of an AI analysis; tests shorten them.
struct AILimits {
    // The product page download, redirects included.
    std::chrono::milliseconds pageTimeout{10'000};
    // One provider request (the hosted providers).
    std::chrono::milliseconds providerTimeout{60'000};
    // One request to a local Ollama server, which can be much slower.
    std::chrono::milliseconds ollamaTimeout{120'000};
    // Larger pages count as failed downloads.
    qint64 maxPageBytes = 15LL * 1024 * 1024;
    // Provider replies larger than this count as failed.
    qint64 maxReplyBytes = 8LL * 1024 * 1024;
};

} // namespace quiverly
