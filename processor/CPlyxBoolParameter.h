#pragma once
// An on/off host parameter that writes one int32 field of the engine's
// instrument settings (1 on, 0 off).
#include "CPlyxEngineWriter.h"

#include <juce_audio_processors/juce_audio_processors.h>

class CPlyx;

class CPlyxBoolParameter : public juce::AudioParameterBool, public CPlyxEngineWriter
{
public:
    CPlyxBoolParameter(CPlyx& processor, int code, const juce::String& name, bool defaultValue, int32_t* target);
    ~CPlyxBoolParameter() override;

    void writeToEngine() override;

protected:
    void valueChanged(bool newValue) override;

private:
    CPlyx& processor;
    int32_t* const target;
};
