/*
 * Turns layout image data into images. decodeText unpacks a "count.characters" text into count
 * bytes, six bits per character. load sniffs the leading bytes and hands the data to the PNG, JPEG
 * or GIF decoder, all spending one budget. The two-argument load gives each call a fresh budget.
 */
#include "layout/CLayoutImage.h"

#include "layout/CImageDecoder.h"
#include "layout/CLayoutAttributes.h"

#include <cstring>

namespace layout_image
{
namespace
{

// A character's index is its six-bit value: '.' is 0, 'A' is 1 and '+' is 63.
const char alphabet[] = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

int sixBitValue(juce::juce_wchar c)
{
    // Characters 43..122 carry bits (those outside the alphabet carry 0); others are skipped.
    if (c < 43 || c > 122)
        return -1;
    for (int i = 0; i < 64; ++i)
        if (static_cast<juce::juce_wchar>(alphabet[i]) == c)
            return i;
    return 0;
}

} // namespace

std::optional<juce::MemoryBlock> decodeText(const juce::String& text)
{
    const int dot = text.indexOfChar('.');
    if (dot < 0)
        return {};
    // Read as atoi reads it, so "x.AB" gives a count of 0 and an empty block.
    const int count = layout_attributes::parseInt(text.substring(0, dot));
    if (count < 0)
        return {};
    const auto chars = text.getCharPointer() + dot + 1;
    size_t usable = 0;
    for (auto p = chars; !p.isEmpty(); ++p)
        if (sixBitValue(*p) >= 0)
            ++usable;
    // Every byte needs eight bits from characters worth six each. A count of 3 needs 24 bits, so
    // at least four usable characters.
    if (static_cast<unsigned long long>(count) * 8 > static_cast<unsigned long long>(usable) * 6)
        return {};

    // Zero-filled, because the loop below only sets bits.
    juce::MemoryBlock block(static_cast<size_t>(count), true);
    auto* bytes = static_cast<juce::uint8*>(block.getData());
    const size_t totalBits = static_cast<size_t>(count) * 8;
    size_t bit = 0;
    for (auto p = chars; !p.isEmpty() && bit < totalBits; ++p)
    {
        const int v = sixBitValue(*p);
        if (v < 0)
            continue;
        // Bits run from least significant upwards. The first character fills bits 0 to 5 of byte
        // 0, and the second fills bits 6 and 7 and then bits 0 to 3 of byte 1.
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

juce::Image load(const void* data, size_t size, image_decoder::Budget& budget)
{
    const auto* d = static_cast<const juce::uint8*>(data);
    if (d == nullptr)
        return {};
    // The eight-byte PNG signature. The JPEG test is the start-of-image marker followed by a
    // marker byte, and GIF needs its six-byte version header. Any other data gives a null image.
    static const juce::uint8 png[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (size >= 8 && std::memcmp(d, png, 8) == 0)
        return image_decoder::decodePng(data, size, budget);
    if (size >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff)
        return image_decoder::decodeJpeg(data, size, budget);
    if (size >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0))
        return image_decoder::decodeGif(data, size, budget);
    return {};
}

juce::Image load(const void* data, size_t size)
{
    image_decoder::Budget budget;
    return load(data, size, budget);
}

} // namespace layout_image
