/*
 * The spinner paints a ring of faint petals into its cached image. Each timer step advances
 * currentPetal and adds a short-lived ProgressPetal child at that angle. The child is deleted at
 * once, and its destructor leaves a fading copy behind, which makes the trail. The timer runs only
 * while the spinner is visible.
 */
#include "widgets/CSpinner.h"

namespace
{
const juce::Colour ringColour(0x4c555555);
const juce::Colour petalColour(0xcc555555);
constexpr int fadeMs = 500;
} // namespace

CSpinner::CSpinner()
{
    // The float steps give 13 entries, from 0 to about 0.9996 turns, so the last one almost
    // coincides with entry 0; paint draws only the first twelve.
    for (float f = 0.0f; f <= 1.0f; f += 0.0833f)
        petalPositions.add(f);
    setBufferedToImage(true);
}

CSpinner::~CSpinner()
{
    // The timer stops first, so no step adds a petal during teardown.
    stopTimer();
    deleteAllChildren();
}

void CSpinner::visibilityChanged()
{
    if (isVisible())
        startTimer(stepMs);
    else
        stopTimer();
}

juce::AffineTransform CSpinner::getPetalTransform(int index) const
{
    const float turn = juce::isPositiveAndBelow(index, petalPositions.size()) ? petalPositions[index] : 0.0f;
    // Each petal turns about a point above its inner end, which sets the radius of the ring.
    return juce::AffineTransform::rotation(turn * 6.2831855f, petalX + petalWidth * 0.5f, petalY - petalHeight / 1.1f);
}

void CSpinner::paint(juce::Graphics& g)
{
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    petalWidth = w / 11.0f;
    petalHeight = h / 3.8f;
    petalX = w * 0.5f - petalWidth * 0.5f;
    petalY = h - petalHeight;
    petalPath.clear();
    petalPath.addRoundedRectangle(petalX, petalY, petalWidth, petalHeight, h / 40.0f, h / 40.0f, true, true, true, true);
    g.setColour(ringColour);
    for (int i = 0; i < 12 && i < petalPositions.size(); ++i)
        g.fillPath(petalPath, getPetalTransform(i));
}

void CSpinner::timerCallback()
{
    // The wrap goes to 1 rather than 0 because the last entry sits almost where entry 0 does.
    currentPetal = currentPetal < petalPositions.size() - 1 ? currentPetal + 1 : 1;
    addFadingPetal();
}

void CSpinner::addFadingPetal()
{
    auto* petal = new ProgressPetal(getPetalTransform(currentPetal), petalPath);
    petal->setVisible(true);
    addAndMakeVisible(petal);
    petal->setBounds(getLocalBounds());
    delete petal; // its destructor leaves a fading image of it behind
}

CSpinner::ProgressPetal::~ProgressPetal()
{
    // The fade runs only if the petal is on screen: a proxy image drops from full opacity to 0
    // over fadeMs while the petal itself goes away.
    if (isShowing())
        juce::Desktop::getInstance().getAnimator().animateComponent(this, getBounds(), 0.0f, fadeMs, true, 1.0, 1.0);
    setVisible(false);
}

void CSpinner::ProgressPetal::paint(juce::Graphics& g)
{
    g.setColour(petalColour);
    g.fillPath(path, transform);
}
