#pragma once
// What the command-line tools say about an instrument file: why it did not
// load, and what a load had to leave out (a file cut short, texts cut to their
// field's limit, samples not found or not readable), one line on stderr each,
// so that a render or a listing never hides a gap.
#include "MFileHelpers.h"
#include "MInstrument.h"
#include "PlatformFile.h"
#include "ToolFiles.h"

#include <cstdint>
#include <cstdio>
#include <string>

// Why loadFromFile refused the file, in a few words.
inline std::string whyInstrumentDidNotLoad(const std::string& path, const MInstrument& instrument)
{
    std::string why = tools::whyNotReadable(path);
    if (!why.empty())
        return why;
    if (!instrument.getLoadError().empty())
        return instrument.getLoadError();
    return "cannot be opened";
}

// Prints a line for each part the last load left out and returns whether there were any.
inline bool reportIncompleteInstrument(const char* tool, const std::string& path, const MInstrument& instrument)
{
    if (instrument.fileCutShortAt >= 0)
        std::fprintf(stderr, "%s: %s: cut short at byte %lld; loaded as far as it goes\n", tool, path.c_str(),
            static_cast<long long>(instrument.fileCutShortAt));
    for (const MInstrument::CutText& cut : instrument.textsCut)
        std::fprintf(stderr, "%s: %s: %s cut to its first %lld bytes (of %lld)\n", tool, path.c_str(), cut.what.c_str(),
            static_cast<long long>(cut.kept), static_cast<long long>(cut.length));
    if (instrument.moreTextsCut > 0)
        std::fprintf(stderr, "%s: %s: %lld more texts cut\n", tool, path.c_str(),
            static_cast<long long>(instrument.moreTextsCut));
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
    return instrument.fileCutShortAt >= 0 || !instrument.textsCut.empty() || instrument.moreTextsCut > 0
        || !instrument.samplesNotLoaded.empty() || instrument.moreSamplesNotLoaded > 0;
}
