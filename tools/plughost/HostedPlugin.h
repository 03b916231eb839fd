#pragma once
// One plug-in instance loaded from a VST3 bundle or a VST2 module, with what
// plughost needs on top of JUCE's hosting classes: the plug-in's own parameters
// (without the ones JUCE's wrappers add), plain parameter values through the
// plug-in's own text conversion, and the plug-in's own state as its format
// carries it.
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

class HostedPlugin
{
public:
    enum class Format
    {
        vst3,
        vst2
    };

    struct Parameter
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        juce::String id; // as the host sees it: VST3 parameter ID, VST2 index
        juce::StringArray groupPath; // group names, outermost first
    };

    // Throws HostError when the file is missing or holds no loadable plug-in.
    HostedPlugin(const juce::String& path, double sampleRate, int blockSize);
    ~HostedPlugin();

    HostedPlugin(const HostedPlugin&) = delete;
    HostedPlugin& operator=(const HostedPlugin&) = delete;

    juce::AudioPluginInstance& instance() { return *plugin; }
    Format format() const { return pluginFormat; }
    const juce::PluginDescription& description() const { return pluginDescription; }

    // In host order.
    const std::vector<Parameter>& ownParameters() const { return parameters; }
    const Parameter* findParameter(const juce::String& id) const;

    // The plain value the plug-in shows for a normalised value: a number, or
    // 0 / 1 for a two-state parameter whose text is not a number, or else the
    // text itself.
    juce::var plainValue(const Parameter& parameter, float normalised);

    // Sets a parameter from a plain value, converted by the plug-in itself.
    void setPlainValue(const Parameter& parameter, const juce::String& text);

    // The plug-in's own state: the VST3 component state or the VST2 chunk.
    juce::MemoryBlock getState();
    void setState(const juce::MemoryBlock& state);

private:
    void collectOwnParameters();
    juce::String displayTextFor(const Parameter& parameter, float normalised);

    Format pluginFormat = Format::vst3;
    std::unique_ptr<juce::AudioPluginFormat> audioPluginFormat;
    juce::PluginDescription pluginDescription;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<Parameter> parameters;
};
