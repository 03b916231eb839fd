#pragma once
// A PNG picture written by plughost editor, read back for checks.
#include <juce_core/juce_core.h>

#include <vector>

struct Picture
{
    int width = 0;
    int height = 0;
    std::vector<juce::uint32> argb;

    juce::uint32 at(int x, int y) const { return argb[static_cast<size_t>(y * width + x)]; }

    int distinctColours() const;
    // Share of the pixels that have exactly this colour.
    double shareOf(juce::uint32 colour) const;
    // Share of the most frequent colour.
    double largestShare() const;
};

bool readPicture(const juce::File& file, Picture& picture);
