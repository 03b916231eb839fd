/*
 * Builds player panels over one shared engine for the interface tests: each Panel writes its
 * layout text, background image and colour into that engine, then has its CPlayerGUI load the
 * layout while errors are recorded. Since every Panel writes the same engine, the last one built
 * decides what a later loadLayout reads. The other helpers encode images into the text form
 * layouts embed and build solid images and frame strips to compare with.
 */
#include "InterfaceTestSupport.h"

#include "CLayoutImage.h"

namespace interface_test
{

MInstrument& sharedInstrument()
{
    // Ends before the engine worker it keeps running (that one is made inside).
    static MInstrument instrument;
    return instrument;
}

// gui is built first from the engine as it stands; layout, image and colour are set afterwards and
// read only by loadLayout at the end, and the error handler goes in before that call so a failed
// first load is recorded.
Panel::Panel(const std::string& layout, FakeEditor* editor, juce::uint32 colour, const juce::MemoryBlock& image)
    : gui(&sharedInstrument(), editor)
{
    auto& instrument = sharedInstrument();
    instrument.layoutXml = layout;
    const auto* bytes = static_cast<const uint8_t*>(image.getData());
    instrument.image.assign(bytes, bytes + image.getSize());
    instrument.imageSize = static_cast<int32_t>(image.getSize());
    instrument.settings.colour = colour;
    gui.onLayoutError = [this](const juce::String& title, const juce::String& message) { errors.emplace_back(title, message); };
    loaded = gui.loadLayout();
}

Panel::~Panel() = default;

juce::String pngText(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return layout_image::encodeText(out.getData(), out.getDataSize());
}

juce::String pngText(int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, width, height, false);
    image.clear(image.getBounds(), colour);
    return pngText(image);
}

juce::Colour frameColour(int i)
{
    // Gives each small i its own colour: frame 10 is red 245, green 30, blue 10, opaque; values
    // past 255 wrap in the casts.
    return juce::Colour(static_cast<juce::uint8>(255 - i), static_cast<juce::uint8>(i * 3 % 256), static_cast<juce::uint8>(i), static_cast<juce::uint8>(255));
}

juce::Image stripImage(int frameWidth, int frameHeight, const std::vector<juce::Colour>& colours, bool vertical)
{
    const int n = static_cast<int>(colours.size());
    // Vertical strips stack frames downward, so 3 frames of 10 x 4 make a 10 x 12 image with frame
    // i at y = 4i; horizontal ones sit side by side; the frames cover the whole uncleared image.
    juce::Image image(juce::Image::ARGB, vertical ? frameWidth : frameWidth * n, vertical ? frameHeight * n : frameHeight, false);
    for (int i = 0; i < n; ++i)
        image.clear(vertical ? juce::Rectangle<int>(0, i * frameHeight, frameWidth, frameHeight)
                             : juce::Rectangle<int>(i * frameWidth, 0, frameWidth, frameHeight),
                    colours[static_cast<size_t>(i)]);
    return image;
}

juce::Image snapshot(juce::Component& c)
{
    return c.createComponentSnapshot(c.getLocalBounds(), false, 1.0f);
}

std::string layoutWith(const std::string& body, const std::string& root)
{
    // The closing tag uses the root's name up to its first space or '>': for the default root end
    // is 7 and the name is Player.
    const auto end = root.find_first_of(" >");
    return root + body + "</" + root.substr(1, end - 1) + ">";
}

} // namespace interface_test
