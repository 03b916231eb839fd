/*
 * An image-handle fader whose value runs from 0 to 1. Mouse events turn pixel offsets along the
 * chosen axis into values through getTravel, and the value goes to the delegate through setValue
 * or changeValue. paint places the handle with the same truncated offset used for hit testing.
 */
#include "widgets/RFader.h"

#include <cmath>

RFader::RFader() = default;

RFader::~RFader() = default;

void RFader::setValue(float v, bool flag, bool notify)
{
    // An unchanged or NaN value does nothing. The comparison comes before clamping, so 2 against a
    // current 1 still repaints and notifies.
    if (v == value || std::isnan(v))
        return;
    value = juce::jlimit(0.0f, 1.0f, v);
    repaint();
    if (notify && delegate != nullptr)
        delegate->faderValueChanged(this, flag);
}

void RFader::changeValue(float v, bool flag)
{
    // Unlike setValue, it always repaints and notifies, even when the value is unchanged.
    value = juce::jlimit(0.0f, 1.0f, v);
    repaint();
    if (delegate != nullptr)
        delegate->faderValueChanged(this, flag);
}

void RFader::setVertical(bool shouldBeVertical)
{
    vertical = shouldBeVertical;
    repaint();
}

void RFader::setHandleImage(const juce::Image& image)
{
    handleImage = image;
    repaint();
}

int RFader::getTravel() const
{
    return vertical ? getHeight() - handleImage.getHeight() : getWidth() - handleImage.getWidth();
}

int RFader::valueToPositionVertical() const
{
    // A height of 200 with a 40-pixel handle gives 160 of travel, so 0.25 maps to 120 and 1 to the
    // top (0).
    return static_cast<int>((1.0f - value) * static_cast<float>(std::max(0, getTravel())));
}

int RFader::valueToPositionHorizontal() const
{
    return static_cast<int>(static_cast<float>(std::max(0, getTravel())) * value);
}

// Without travel no position maps to a value: the value stays.
float RFader::positionToValueVertical(int offset) const
{
    const int travel = getTravel();
    return travel > 0 ? 1.0f - static_cast<float>(offset) / static_cast<float>(travel) : value;
}

float RFader::positionToValueHorizontal(int offset) const
{
    const int travel = getTravel();
    return travel > 0 ? static_cast<float>(offset) / static_cast<float>(travel) : value;
}

int RFader::valueToPosition() const { return vertical ? valueToPositionVertical() : valueToPositionHorizontal(); }

float RFader::positionToValue(int offset) const
{
    return vertical ? positionToValueVertical(offset) : positionToValueHorizontal(offset);
}

int RFader::axisPosition(juce::Point<float> p) const
{
    return juce::roundToInt(vertical ? p.y : p.x);
}

void RFader::mouseDown(const juce::MouseEvent& e)
{
    const int p = axisPosition(e.position);
    const int hp = valueToPosition();
    const int handleLength = vertical ? handleImage.getHeight() : handleImage.getWidth();
    // A press counts as a grab only when it lands on the handle's span [hp, hp + length].
    if (hp <= p && p <= hp + handleLength)
    {
        grabOffset = hp;
        dragging = true;
    }
}

void RFader::mouseDrag(const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    const auto distance = e.position - e.mouseDownPosition;
    // Adding the handle's start position to the pointer's movement keeps the handle at the same
    // place under the pointer while dragging.
    const int offset = juce::roundToInt(vertical ? distance.y : distance.x) + grabOffset;
    setValue(positionToValue(offset), false, true);
}

void RFader::mouseUp(const juce::MouseEvent& e)
{
    if (!dragging)
    {
        // A click away from the handle makes the handle's top or left edge jump to the click
        // point, as if it were dropped there.
        const int at = vertical ? e.y : e.x;
        const float v = positionToValue(at);
        if (v != value)
            changeValue(v, true);
    }
    dragging = false;
}

void RFader::mouseDoubleClick(const juce::MouseEvent&)
{
    setValue(defaultValue, true, true);
}

void RFader::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    float delta = wheel.deltaY;
    // A horizontal fader prefers a real sideways scroll and otherwise uses the vertical wheel.
    if (!vertical && std::abs(wheel.deltaX) > 0.001f)
        delta = wheel.deltaX;
    // A non-finite delta, or one too small to change the float, is ignored; changeValue clamps the
    // sum, so 0.95 + 0.1 gives 1.
    if (!std::isfinite(delta) || value + delta == value)
        return;
    changeValue(value + delta, true);
}

void RFader::paint(juce::Graphics& g)
{
    if (!handleImage.isValid() || !isEnabled())
        return;
    const float travel = static_cast<float>(std::max(0, getTravel()));
    // The translation is truncated to whole pixels as in valueToPosition, so the drawn handle
    // matches where mouseDown looks for it.
    const auto t = vertical ? juce::AffineTransform::translation(0.0f, static_cast<float>(static_cast<int>(travel * (1.0f - value))))
                            : juce::AffineTransform::translation(static_cast<float>(static_cast<int>(travel * value)), 0.0f);
    g.drawImageTransformed(handleImage, t);
}
