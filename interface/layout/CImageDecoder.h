#pragma once
// PNG, JPEG and GIF decoding straight on the system's libpng, libjpeg and
// giflib, with their error handling done right: a damaged file gives a null
// image. (The framework's own loaders crash on some damaged files, and its GIF
// reader indexes outside its buffers.) Each decoder takes the image's size from
// its library's own header read and checks it against the limits and the
// budget before it allocates anything for pixels. A PNG is read no further
// than its last row: image data after it is never inflated.
#include <juce_graphics/juce_graphics.h>

namespace image_decoder
{
// What the images of one layout may still cost, spent as they are decoded.
struct Budget
{
    Budget();
    long long pixels; // pixels of all images together
    long long work;   // pixels decoded, once per scan of a progressive JPEG
    long long data;   // PNG bytes read, and inflated into rows or a colour profile
    // The share of one image of w x h, taken when it fits the caps and the budget.
    bool take(long long w, long long h);
    // More decoding work (a further scan), taken when it fits.
    bool takeWork(long long amount);
    // More PNG bytes to read or inflate, taken when they fit.
    bool takeData(long long bytes);
};

juce::Image decodePng(const void* data, size_t size, Budget& budget);
juce::Image decodeJpeg(const void* data, size_t size, Budget& budget);
juce::Image decodeGif(const void* data, size_t size, Budget& budget);
} // namespace image_decoder
