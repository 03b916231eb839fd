// The loading panel: layout of its parts, colours, the spinner's petals.
#include "CLoadingComponent.h"

#include <gtest/gtest.h>

TEST(LoadingComponent, PartsAreLaidOutAroundTheMiddle)
{
    CLoadingComponent panel;
    panel.setBounds(0, 0, 600, 250);
    // On a 600 x 250 panel the 50 px spinner is centred across (x = 275) at y = 62. The hint
    // follows 10 px lower at 122, full width and 50 high. The bar comes 10 px below that at 182,
    // inset 50 on each side (500 wide) and 25 high.
    EXPECT_EQ(panel.spinner.getBounds(), juce::Rectangle<int>(275, 62, 50, 50));
    EXPECT_EQ(panel.hintLabel.getBounds(), juce::Rectangle<int>(0, 122, 600, 50));
    EXPECT_EQ(panel.progressBar.getBounds(), juce::Rectangle<int>(50, 182, 500, 25));
    EXPECT_EQ(panel.hintLabel.getText(), "Please wait...");
    EXPECT_EQ(panel.hintLabel.getName(), "Hint");
    // 36 is JUCE's centred flag: horizontally centred (4) plus vertically centred (32).
    EXPECT_EQ(panel.hintLabel.getJustificationType().getFlags(), 36);
    // A JUCE progress bar shows an endless busy animation for values outside 0..1.
    EXPECT_EQ(panel.progress, -1.0);
    EXPECT_EQ(panel.getIndexOfChildComponent(&panel.progressBar), 0);
    // The bar is child 0 and the spinner child 2, so the spinner is drawn above the bar.
    EXPECT_EQ(panel.getIndexOfChildComponent(&panel.spinner), 2);
}

TEST(LoadingComponent, ColourFillsAndContrasts)
{
    CLoadingComponent panel;
    panel.setBounds(0, 0, 100, 80);
    EXPECT_EQ(panel.getColour(), 0xffd3d3d3u);
    panel.setColour(0xff204060u);
    const juce::Colour c(0xff204060u);
    // The hint contrasts more strongly (0.7) than the bar's fill (0.5), and the bar's background
    // matches the panel.
    EXPECT_EQ(panel.hintLabel.findColour(juce::Label::textColourId), c.contrasting(0.7f));
    EXPECT_EQ(panel.progressBar.findColour(juce::ProgressBar::foregroundColourId), c.contrasting(0.5f));
    EXPECT_EQ(panel.progressBar.findColour(juce::ProgressBar::backgroundColourId), c);
    auto shot = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(shot.getPixelAt(2, 2).getARGB(), 0xff204060u);
}

TEST(LoadingComponent, ShowOverCoversTheParentAndHideKeepsItThere)
{
    juce::Component parent;
    juce::Component other;
    parent.setSize(320, 200);
    parent.addAndMakeVisible(other);
    CLoadingComponent panel;
    // showOver adds the panel as the parent's last child, above other, and sizes it to the
    // parent's 320 x 200.
    panel.showOver(parent);
    EXPECT_EQ(panel.getParentComponent(), &parent);
    EXPECT_EQ(parent.getIndexOfChildComponent(&panel), 1);
    EXPECT_EQ(panel.getBounds(), juce::Rectangle<int>(0, 0, 320, 200));
    // hide only makes the panel invisible and leaves it in the parent, so the test removes it
    // itself.
    panel.hide();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.getParentComponent(), &parent);
    parent.removeChildComponent(&panel);
}

TEST(Spinner, PetalsStepAroundTheRing)
{
    CSpinner spinner;
    // Thirteen positions: index 0, then twelve steps of about 1/12 ending near 1.
    EXPECT_EQ(spinner.petalPositions.size(), 13);
    EXPECT_FLOAT_EQ(spinner.petalPositions[1], 0.0833f);
    EXPECT_NEAR(spinner.petalPositions[12], 0.9996f, 1e-5);
    EXPECT_FALSE(spinner.isSpinning());
    spinner.setVisible(true);
    // Spinning follows visibility.
    EXPECT_TRUE(spinner.isSpinning());
    std::vector<int> seen;
    for (int i = 0; i < 14; ++i)
    {
        spinner.step();
        seen.push_back(spinner.getCurrentPetal());
    }
    // Stepping runs through petals 1 to 12 and wraps back to 1, never to 0.
    EXPECT_EQ(seen, (std::vector<int>{ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1, 2 }));
    EXPECT_EQ(spinner.getNumChildComponents(), 0); // hidden petals go at once
    spinner.setVisible(false);
    EXPECT_FALSE(spinner.isSpinning());
}

TEST(Spinner, PaintSetsThePetalGeometry)
{
    CSpinner spinner;
    spinner.setSize(50, 50);
    juce::Image image(juce::Image::ARGB, 50, 50, true);
    juce::Graphics g(image);
    spinner.paint(g);
    // For 50 x 50 these are 50/11, 50/3.8, 25 minus half the petal width, and 50 minus the petal
    // height.
    EXPECT_NEAR(spinner.petalWidth, 4.545f, 1e-3);
    EXPECT_NEAR(spinner.petalHeight, 13.158f, 1e-3);
    EXPECT_NEAR(spinner.petalX, 22.727f, 1e-3);
    EXPECT_NEAR(spinner.petalY, 36.842f, 1e-3);
    // The ring is drawn: the bottom petal's middle is covered.
    EXPECT_GT(image.getPixelAt(25, 43).getAlpha(), 0);
}
