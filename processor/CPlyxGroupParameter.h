#pragma once
// A continuous host parameter that writes one field of one group's settings
// (the group by its position in the loaded instrument's group list). ID: the
// group index, a blank and the code ("0 100" ... "9 107").
#include "CPlyxEngineWriter.h"

#include <juce_audio_processors/juce_audio_processors.h>


class CPlyx;
class MGroup;

class CPlyxGroupParameter : public juce::AudioParameterFloat, public CPlyxEngineWriter
{
public:
    CPlyxGroupParameter(CPlyx& processor, int code, const juce::String& name, const juce::String& label, float minimum,
        float maximum, float defaultValue, int groupIndex);
    ~CPlyxGroupParameter() override;

    // Writes the group's field and recomputes its zones; an instrument with
    // fewer groups leaves the parameter without effect.
    void writeToEngine() override;

protected:
    void valueChanged(float newValue) override;

private:
    MGroup* targetGroup() const;

    CPlyx& processor;
    const int groupIndex;
    // The field's code, the ID's last piece.
    const int code;
};
