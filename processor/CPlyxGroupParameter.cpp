/*
 * A per-group float host parameter. A host change goes to the processor's parameterChanged, which
 * later calls writeToEngine. That finds the group by index in the loaded instrument, maps the code
 * to one settings field, stores the value and recomputes the group's zones.
 */
#include "CPlyxGroupParameter.h"

#include "CPlyx.h"
#include "MRelaxed.h"

#include <cmath>

namespace
{

juce::String groupParameterId(int groupIndex, int code)
{
    // Group 3 with code 104 gives the ID "3 104".
    return juce::String(groupIndex) + " " + juce::String(code);
}

// Codes 100 to 104, 106 and 107 each pick a field. Code 105 or any other code gives null, so
// writeToEngine only recomputes zones.
float* fieldFor(int code, MGroupSettings& s)
{
    switch (code)
    {
    case 100:
        return &s.volume;
    case 101:
        return &s.attackScale;
    case 102:
        return &s.decayScale;
    case 103:
        return &s.sustainScale;
    case 104:
        return &s.releaseScale;
    case 106:
        return &s.pan;
    case 107:
        return &s.transpose;
    default:
        return nullptr;
    }
}

} // namespace

CPlyxGroupParameter::CPlyxGroupParameter(CPlyx& owner, int parameterCode, const juce::String& name,
    const juce::String& label, float minimum, float maximum, float defaultValue, int group)
    : juce::AudioParameterFloat(juce::ParameterID { groupParameterId(group, parameterCode) }, name,
        juce::NormalisableRange<float>(minimum, maximum, 0.0f, 1.0f), defaultValue,
        juce::AudioParameterFloatAttributes().withLabel(label))
    , processor(owner)
    , groupIndex(group)
    , code(parameterCode)
{
}

CPlyxGroupParameter::~CPlyxGroupParameter() = default;

void CPlyxGroupParameter::valueChanged(float)
{
    processor.parameterChanged(getParameterIndex());
}

MGroup* CPlyxGroupParameter::targetGroup() const
{
    MInstrument& engine = processor.getEngine();
    // Codes below 100, or an index at or past the loaded instrument's group count, give null, so
    // the write does nothing.
    if (code < 100 || groupIndex < 0 || groupIndex >= engine.getGroupCount())
        return nullptr;
    return engine.getGroup(groupIndex);
}

void CPlyxGroupParameter::writeToEngine()
{
    MGroup* group = targetGroup();
    if (group == nullptr)
        return;
    // A value that is not a number keeps the last good one (see CPlyxParameter).
    const float v = get();
    if (!std::isfinite(v))
        return;
    if (float* field = fieldFor(code, group->settings))
        relaxedStore(*field, v);
    // Zones are recomputed even when the code names no field.
    group->updateZones();
}
