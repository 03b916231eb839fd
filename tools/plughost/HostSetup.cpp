#include "HostSetup.h"

#include "HostError.h"

juce::File fileFromArgument(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

juce::MemoryBlock readStateFile(const std::string& path)
{
    juce::MemoryBlock state;
    if (path.empty())
        return state;
    const auto file = fileFromArgument(path);
    if (!file.existsAsFile() || !file.loadFileAsData(state))
        throw HostError("cannot read the state file " + path);
    return state;
}

void selectProgram(juce::AudioPluginInstance& instance, int program)
{
    if (program < 0)
        return;
    if (program >= instance.getNumPrograms())
        throw HostError("program " + std::to_string(program) + " does not exist (the plug-in has "
            + std::to_string(instance.getNumPrograms()) + ")");
    instance.setCurrentProgram(program);
}
