#pragma once
// Images carried by a layout: the framework's 6-bit text form, and decoding
// that refuses images whose header declares more pixels than we allow.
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

// The size a PNG or JPEG header declares for the image the decoder will
// allocate; nothing when the bytes are neither or the header is cut short.
// GIF is not read: the framework's GIF reader indexes outside its buffers.
std::optional<juce::Point<int>> declaredSize(const void* data, size_t size);
// Decodes image bytes; a null image when they are no image or declare a size
// beyond the caps (checked before anything is allocated).
juce::Image load(const void* data, size_t size);
} // namespace layout_image
