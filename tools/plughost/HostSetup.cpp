/*
 * Helpers the render and editor commands share: resolving command-line paths, moving plug-in state
 * to and from files, and choosing a program, each failure reported as a HostError naming the path
 * or program.
 */
#include "HostSetup.h"

#include "HostError.h"

juce::File fileFromArgument(const std::string& path)
{
    // getChildFile keeps an absolute path as it is and resolves a relative one against the working
    // folder.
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

void writeStateFile(const juce::MemoryBlock& state, const std::string& path)
{
    // replaceWithData would delete the file for an empty state.
    const auto stateFile = fileFromArgument(path);
    juce::FileOutputStream out(stateFile);
    // Rewinds and truncates the opened file, so the old bytes are gone even when the new state is
    // empty; a zero-size write is skipped.
    if (!out.openedOk() || !out.setPosition(0) || !out.truncate().wasOk()
        || (state.getSize() > 0 && !out.write(state.getData(), state.getSize())))
        throw HostError("cannot write the state file " + path);
    out.flush();
    if (out.getStatus().failed())
        throw HostError("cannot write the state file " + path);
}

void selectProgram(juce::AudioPluginInstance& instance, int program)
{
    if (program < 0)
        return;
    // With 4 programs K may be 0 to 3; --program 4 fails here, and the message gives the count.
    if (program >= instance.getNumPrograms())
        throw HostError("program " + std::to_string(program) + " does not exist (the plug-in has "
            + std::to_string(instance.getNumPrograms()) + ")");
    instance.setCurrentProgram(program);
}
