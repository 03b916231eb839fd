#pragma once
// The images the panel falls back on, decoded anew on every call.
#include <juce_graphics/juce_graphics.h>

namespace builtin_images
{
juce::Image background();   // 593 x 242
juce::Image buttonStrip();  // 34 x 17: normal half, pressed half
juce::Image vuFilmstrip();  // 100 x 6000: 60 frames of 100 x 100, empty to full
juce::Image meterBar();     // 2 x 14
juce::Image faderHandle();  // 31 x 34
} // namespace builtin_images
