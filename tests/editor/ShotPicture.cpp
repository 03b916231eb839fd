/*
 * Reads a PNG into a Picture's flat row-major vector of 32-bit pixels and answers colour
 * statistics over it. readPicture fills width, height and argb through libpng's simplified API,
 * and the query methods then scan argb. distinctColours and largestShare compare whole words,
 * alpha included.
 */
#include "ShotPicture.h"

#include <png.h>

#include <algorithm>
#include <map>
#include <set>

int Picture::distinctColours() const
{
    return static_cast<int>(std::set<juce::uint32>(argb.begin(), argb.end()).size());
}

double Picture::shareOf(juce::uint32 colour) const
{
    size_t n = 0;
    // Alpha bits are forced to 0xff on both sides, so a pixel that differs only in alpha still
    // counts as this colour.
    for (auto p : argb)
        n += (p | 0xff000000u) == (colour | 0xff000000u) ? 1 : 0;
    return argb.empty() ? 0.0 : static_cast<double>(n) / static_cast<double>(argb.size());
}

double Picture::largestShare() const
{
    std::map<juce::uint32, size_t> counts;
    size_t best = 0;
    for (auto p : argb)
        best = std::max(best, ++counts[p]);
    // An empty picture gives 1.0 here but 0.0 from shareOf.
    return argb.empty() ? 1.0 : static_cast<double>(best) / static_cast<double>(argb.size());
}

bool readPicture(const juce::File& file, Picture& picture)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.getFullPathName().toRawUTF8()))
        return false;
    // The format is set after begin_read and before finish_read, so libpng converts to this layout
    // while it decodes.
    image.format = PNG_FORMAT_BGRA; // little-endian ARGB words
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.argb.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
    // A row stride of 0 lets libpng work out a packed stride, which matches the width * height
    // buffer sized above.
    return png_image_finish_read(&image, nullptr, picture.argb.data(), 0, nullptr) != 0;
}
