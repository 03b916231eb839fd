#pragma once
// The plug-in's audio processor: one per plug-in instance, created by the
// wrapper through createPluginFilter and owned by it.
#include <juce_audio_processors/juce_audio_processors.h>

class CPlyx : public juce::AudioProcessor
{
public:
    CPlyx();
    ~CPlyx() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static constexpr int numOutputBuses = 16;

private:
    static BusesProperties makeBusesProperties();

    const juce::String pluginName { "Lumo62" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPlyx)
};
