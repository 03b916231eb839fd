#pragma once
// What the command-line tools say about samples a load had to leave out: one
// line on stderr for each, so that a render or a listing never hides a gap.
#include "MFileHelpers.h"
#include "MInstrument.h"
#include "PlatformFile.h"

#include <cstdint>
#include <cstdio>

// Tools end with this status when the instrument loaded but some of its samples
// did not (their output is written all the same).
inline constexpr int kExitSamplesNotLoaded = 3;

// Prints the lines and returns whether there were any.
inline bool reportSamplesNotLoaded(const char* tool, const MInstrument& instrument)
{
    for (const std::string& sample : instrument.samplesNotLoaded)
    {
        const char* what = instrument.embedded ? "embedded sample cannot be read"
            : pathTooLongToOpen(sample)        ? "sample path too long to open"
            : plat::fileExists(sample)         ? "sample cannot be read"
                                               : "sample not found";
        std::fprintf(stderr, "%s: %s: %s\n", tool, what, sample.c_str());
    }
    if (instrument.moreSamplesNotLoaded > 0)
        std::fprintf(stderr, "%s: %lld more zones left out for their samples\n", tool,
            static_cast<long long>(instrument.moreSamplesNotLoaded));
    return !instrument.samplesNotLoaded.empty() || instrument.moreSamplesNotLoaded > 0;
}
