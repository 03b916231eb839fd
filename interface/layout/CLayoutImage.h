#pragma once
// Images carried by a layout: the framework's 6-bit text form, and decoding
// that refuses images whose header declares more pixels than we allow.
#include "layout/CImageDecoder.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace layout_image
{
// "count.chars": the count in decimal, then one character per 6 bits, lowest
// bits first. Nothing when there is no ".", or the count is below 0 or more
// than the characters can hold.
std::optional<juce::MemoryBlock> decodeText(const juce::String& text);
// The inverse, for tests and tools.
juce::String encodeText(const void* data, size_t size);

// Decodes PNG, JPEG or GIF bytes (the first image of a GIF); a null image when
// they are none of these, are damaged, or their header declares a size beyond
// the caps or what is left of the budget (checked before pixels are allocated),
// or a PNG's compressed data far outruns that size.
juce::Image load(const void* data, size_t size, image_decoder::Budget& budget);
// The same with a budget of its own.
juce::Image load(const void* data, size_t size);
} // namespace layout_image
