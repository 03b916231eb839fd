/*
 * Stores the host's on/off value as 1 or 0 in one engine settings field, but only when the
 * processor later calls writeToEngine.
 */
#include "CPlyxBoolParameter.h"

#include "CPlyx.h"
#include "MRelaxed.h"

CPlyxBoolParameter::CPlyxBoolParameter(
    CPlyx& owner, int code, const juce::String& name, bool defaultValue, int32_t* field)
    : juce::AudioParameterBool(juce::ParameterID { juce::String(code) }, name, defaultValue,
        juce::AudioParameterBoolAttributes().withLabel(juce::String()))
    , processor(owner)
    , target(field)
{
}

CPlyxBoolParameter::~CPlyxBoolParameter() = default;

void CPlyxBoolParameter::valueChanged(bool)
{
    processor.parameterChanged(getParameterIndex());
}

void CPlyxBoolParameter::writeToEngine()
{
    if (target == nullptr)
        return;
    // The engine field is an int32. updateSettings then makes the engine recompute what depends on
    // it.
    relaxedStore(*target, get() ? 1 : 0);
    processor.getEngine().updateSettings();
}
