#pragma once

#include "extraction/block_page.h"

#include <span>

namespace quiverly
{

// One phrase that block pages write (BlockPageDetector).
struct BlockPhrase {
    // Where a phrase counts: only as the whole title or a whole part of it ("404 | Shop"), in the
    // title or the main heading, or in a short line of the main text too.
    enum class Scope { wholeHeading, heading, line };

    BlockKind kind;
    Scope scope;
    // UTF-8, written with its accents and punctuation.
    const char* text;
};

// The phrases block pages write, in the five interface languages.
std::span<const BlockPhrase> blockPagePhrases();
// Texts that only challenge pages carry (the scripts, forms and frames of the challenge services).
std::span<const char* const> challengePageMarkers();

} // namespace quiverly
