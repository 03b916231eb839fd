#include "EngineRun.h"

std::string renderWithEngine(
    const juce::File& instrument, const juce::File& midi, const juce::File& out, const juce::StringArray& extra)
{
    juce::StringArray command { LUMO_VYXRENDER_PATH, instrument.getFullPathName(), midi.getFullPathName(),
        out.getFullPathName() };
    command.addArray(extra);
    juce::ChildProcess process;
    if (!process.start(command))
        return "could not start " + command.joinIntoString(" ").toStdString();
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish(-1);
    const auto code = process.getExitCode();
    return code == 0 ? std::string() : "vyxrender exit " + std::to_string(code) + ": " + output.toStdString();
}
