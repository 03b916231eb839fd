// The about box as a window (needs a display: runs on an Xvfb server of its
// own): the instrument colour fills it, the text contrasts, "OK" and the
// Return key close it.
#include "CAboutBox.h"
#include "CLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{

TEST(AboutBox, WindowShowsTheColoursAndClosesWithReturn)
{
    // Drawn in the plug-in's look, as the plug-in shows it.
    CLookAndFeel look;
    look.makeDefault();
    const auto content = CAboutBox::makeContent("Zyq", "Lumo62", 0x00306090);
    auto* box = new CAboutBox(content);
    EXPECT_EQ(box->getName(), "Lumo62");
    EXPECT_EQ(box->findColour(juce::AlertWindow::backgroundColourId).getARGB(), 0xff306090u);
    ASSERT_EQ(box->getNumButtons(), 1);
    juce::TextButton* ok = nullptr;
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            ok = button;
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->getButtonText(), "OK");
    ASSERT_GT(box->getWidth(), 50);
    ASSERT_GT(box->getHeight(), 50);

    const auto image = box->createComponentSnapshot(box->getLocalBounds(), true, 1.0f);
    {
        // Kept for a person to look at.
        const auto kept = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("lumo-about-box.png");
        kept.deleteFile();
        juce::FileOutputStream stream(kept);
        juce::PNGImageFormat().writeImageToStream(image, stream);
    }
    int background = 0, text = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt(x, y).getARGB();
            background += p == 0xff306090u ? 1 : 0;
            text += p == content.textColour.getARGB() ? 1 : 0;
        }
    const int all = image.getWidth() * image.getHeight();
    EXPECT_GT(background, all / 2) << "the box is filled with the instrument colour";
    EXPECT_GT(text, 20) << "the text is drawn in the contrasting colour";

    int result = -1;
    box->showBeside([&result](int r) { result = r; });
    juce::Component::SafePointer<juce::Component> open(box);
    juce::Component& window = *box;
    EXPECT_TRUE(window.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    for (int i = 0; i < 50 && open != nullptr; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(result, CAboutBox::okResult);
    EXPECT_EQ(open, nullptr) << "the box goes once closed";
}

} // namespace
