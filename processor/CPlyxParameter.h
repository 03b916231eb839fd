#pragma once
// A continuous host parameter that writes one float field of the engine's
// instrument settings.
#include "CPlyxEngineWriter.h"

#include <juce_audio_processors/juce_audio_processors.h>

class CPlyx;

class CPlyxParameter : public juce::AudioParameterFloat, public CPlyxEngineWriter
{
public:
    // ID = code in decimal; skew 0.2 for the codes 1 (glide time) and 10 (filter cutoff).
    CPlyxParameter(CPlyx& processor, int code, const juce::String& name, const juce::String& label, float minimum,
        float maximum, float defaultValue, float* target);
    ~CPlyxParameter() override;

    void writeToEngine() override;

protected:
    void valueChanged(float newValue) override;

private:
    CPlyx& processor;
    const int code;
    float* const target;
};
