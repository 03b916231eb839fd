#include "CPlyxParameter.h"

#include "CPlyx.h"
#include "MRelaxed.h"

#include <cmath>

namespace
{

juce::NormalisableRange<float> rangeFor(int code, float minimum, float maximum)
{
    juce::NormalisableRange<float> range(minimum, maximum, 0.0f, 1.0f);
    if (code == 1 || code == 10)
        range.skew = 0.2f;
    return range;
}

} // namespace

CPlyxParameter::CPlyxParameter(CPlyx& owner, int parameterCode, const juce::String& name, const juce::String& label,
    float minimum, float maximum, float defaultValue, float* field)
    : juce::AudioParameterFloat(juce::ParameterID { juce::String(parameterCode) }, name,
        rangeFor(parameterCode, minimum, maximum), defaultValue, juce::AudioParameterFloatAttributes().withLabel(label))
    , processor(owner)
    , code(parameterCode)
    , target(field)
{
}

CPlyxParameter::~CPlyxParameter() = default;

void CPlyxParameter::valueChanged(float)
{
    processor.parameterChanged(getParameterIndex());
}

void CPlyxParameter::writeToEngine()
{
    if (target == nullptr)
        return;
    const float v = get();
    // A value that is not a number (a host may send a normalised NaN) keeps the
    // last good one: the audio thread reads the field meanwhile.
    if (!std::isfinite(v))
        return;
    // The host speaks seconds; the engine keeps the glide time in milliseconds.
    relaxedStore(*target, code == 1 ? v * 1000.0f : v);
    processor.getEngine().updateSettings();
}
