/*
 * Reads the images a layout carries. decodeText unpacks the 6-bit text form into bytes.
 * declaredSize reads the width and height that a PNG IHDR chunk or a JPEG frame header declares.
 * load refuses any image whose declared size lies outside the layout_limits caps before
 * image_decoder allocates anything for it. The header readers only look at the bytes and never
 * decode them, so an oversize image costs no pixel memory.
 */
#include "CLayoutImage.h"

#include "CImageDecoder.h"
#include "CLayoutAttributes.h"
#include "CLayoutLimits.h"

#include <cstring>

namespace layout_image
{
namespace
{

const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

int sixBitValue(juce::juce_wchar c)
{
    // Characters 43..122 carry bits (those outside the alphabet carry 0); others are skipped.
    if (c < 43 || c > 122)
        return -1;
    // A character's value is its index in alphabet, so '.' is 0, 'A' is 1 and '+' is 63.
    for (int i = 0; i < 64; ++i)
        if (static_cast<juce::juce_wchar>(alphabet[i]) == c)
            return i;
    return 0;
}

unsigned be16(const juce::uint8* p) { return (unsigned(p[0]) << 8) | p[1]; }
unsigned be32(const juce::uint8* p) { return (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | p[3]; }

std::optional<juce::Point<int>> pngSize(const juce::uint8* d, size_t n)
{
    if (n < 24 || std::memcmp(d + 12, "IHDR", 4) != 0)
        return {};
    const unsigned w = be32(d + 16), h = be32(d + 20);
    // A side beyond the int range is reported as the largest int, which load's caps then refuse.
    if (w > 0x7fffffffu || h > 0x7fffffffu)
        return juce::Point<int>(0x7fffffff, 0x7fffffff);
    return juce::Point<int>(int(w), int(h));
}

std::optional<juce::Point<int>> jpegSize(const juce::uint8* d, size_t n)
{
    size_t pos = 2;
    for (;;)
    {
        while (pos < n && d[pos] != 0xff) // stray bytes between markers
            ++pos;
        while (pos < n && d[pos] == 0xff)
            ++pos;
        if (pos >= n)
            return {};
        const unsigned marker = d[pos++];
        // Start of image, TEM and the restart markers stand alone with no length field, so they
        // are stepped over.
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
            continue;
        // An end of image or start of scan before any frame header means no size can be read.
        if (marker == 0xd9 || marker == 0xda || pos + 2 > n)
            return {};
        const size_t length = be16(d + pos);
        // Start-of-frame markers are C0 to CF, leaving out C4, C8 and CC, which are not frame
        // headers.
        const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame)
        {
            if (pos + 7 > n)
                return {};
            // After the two length bytes come one precision byte, then the height at pos + 3 and
            // the width at pos + 5.
            return juce::Point<int>(int(be16(d + pos + 5)), int(be16(d + pos + 3)));
        }
        // A segment length below 2 would not move pos past its own length bytes.
        if (length < 2)
            return {};
        pos += length;
    }
}

} // namespace

std::optional<juce::MemoryBlock> decodeText(const juce::String& text)
{
    const int dot = text.indexOfChar('.');
    if (dot < 0)
        return {};
    const int count = layout_attributes::parseInt(text.substring(0, dot));
    if (count < 0)
        return {};
    const auto chars = text.getCharPointer() + dot + 1;
    size_t usable = 0;
    for (auto p = chars; !p.isEmpty(); ++p)
        if (sixBitValue(*p) >= 0)
            ++usable;
    // Refuses a count that the usable characters cannot fill. Example: a count of 2 needs 16 bits,
    // so it needs at least three usable characters at 6 bits each.
    if (static_cast<unsigned long long>(count) * 8 > static_cast<unsigned long long>(usable) * 6)
        return {};

    juce::MemoryBlock block(static_cast<size_t>(count), true);
    auto* bytes = static_cast<juce::uint8*>(block.getData());
    const size_t totalBits = static_cast<size_t>(count) * 8;
    size_t bit = 0;
    for (auto p = chars; !p.isEmpty() && bit < totalBits; ++p)
    {
        const int v = sixBitValue(*p);
        if (v < 0)
            continue;
        // Bits go from the lowest bit of each value upwards into the lowest free output bit.
        // Example: in "1.A.", 'A' = 1 fills bits 0 to 5 and '.' = 0 fills bits 6 and 7, giving one
        // byte of value 1.
        for (int b = 0; b < 6 && bit < totalBits; ++b, ++bit)
            if ((v >> b) & 1)
                bytes[bit / 8] |= static_cast<juce::uint8>(1u << (bit % 8));
    }
    return block;
}

juce::String encodeText(const void* data, size_t size)
{
    return juce::MemoryBlock(data, size).toBase64Encoding();
}

std::optional<juce::Point<int>> declaredSize(const void* data, size_t size)
{
    const auto* d = static_cast<const juce::uint8*>(data);
    if (d == nullptr)
        return {};
    static const juce::uint8 png[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (size >= 8 && std::memcmp(d, png, 8) == 0)
        return pngSize(d, size);
    if (size >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff)
        return jpegSize(d, size);
    return {};
}

juce::Image load(const void* data, size_t size)
{
    const auto declared = declaredSize(data, size);
    if (!declared)
        return {};
    const long long w = declared->x, h = declared->y;
    if (w <= 0 || h <= 0 || w > layout_limits::maxImageSide || h > layout_limits::maxImageSide
        || w * h > layout_limits::maxImagePixels)
        return {};
    // declaredSize returns a value only for the PNG signature, whose first byte is 0x89, or for
    // JPEG, so the first byte is enough to pick the decoder.
    if (static_cast<const juce::uint8*>(data)[0] == 0x89)
        return image_decoder::decodePng(data, size);
    return image_decoder::decodeJpeg(data, size);
}

} // namespace layout_image
