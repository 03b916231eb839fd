/*
 * Decodes the player panel's built-in images, held as embedded byte arrays in lumo_res, into
 * juce::Image objects through layout_image::load. Each accessor decodes its bytes again on every
 * call and returns the image it gets.
 */
#include "layout/CBuiltInImages.h"

#include "layout/CLayoutImage.h"
#include "lumo_res.h"

namespace builtin_images
{
namespace
{
juce::Image decode(const unsigned char* data, size_t size)
{
    return layout_image::load(data, size);
}
} // namespace

juce::Image background() { return decode(lumo_res::PlayerBackground_png, lumo_res::PlayerBackground_png_size); }
juce::Image buttonStrip() { return decode(lumo_res::PlayerButton_png, lumo_res::PlayerButton_png_size); }
juce::Image vuFilmstrip() { return decode(lumo_res::PlayerVUMeter_png, lumo_res::PlayerVUMeter_png_size); }
juce::Image meterBar() { return decode(lumo_res::PlayerMeterBar_png, lumo_res::PlayerMeterBar_png_size); }
juce::Image faderHandle() { return decode(lumo_res::PlayerFaderHandle_png, lumo_res::PlayerFaderHandle_png_size); }
} // namespace builtin_images
