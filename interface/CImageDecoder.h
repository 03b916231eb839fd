#pragma once
// PNG and JPEG decoding straight on the system's libpng and libjpeg, with
// their error handling done right: a damaged file gives a null image. (The
// framework's own loaders, built on the system libraries, crash on some
// damaged files.) Callers check the declared size first.
#include <juce_graphics/juce_graphics.h>

namespace image_decoder
{
juce::Image decodePng(const void* data, size_t size);
juce::Image decodeJpeg(const void* data, size_t size);
} // namespace image_decoder
