/*
 * Runs the two renderers as child processes and turns failure into a message. renderWithEngine
 * starts the vyxrender executable with the instrument, the MIDI file and the output path, followed
 * by the extra arguments. renderWithPlughost runs plughost's render on the built plug-in and reads
 * the resulting WAVE back into a FloatWave. Both return an empty string on success.
 */
#include "EngineRun.h"
#include "FloatWave.h"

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
    // The output is read to its end first; a wait of -1 then has no time limit.
    process.waitForProcessToFinish(-1);
    const auto code = process.getExitCode();
    return code == 0 ? std::string() : "vyxrender exit " + std::to_string(code) + ": " + output.toStdString();
}

std::string renderWithPlughost(const juce::File& home, PluginFormat format, const juce::File& midi,
    const juce::File& out, const juce::StringArray& extra, FloatWave& rendered)
{
    // Deleting the output first means a file left by an earlier run can never be read back as this
    // render.
    out.deleteFile();
    juce::StringArray args { "render", builtPlugin(format).getFullPathName(), "--midi", midi.getFullPathName(),
        "--out", out.getFullPathName() };
    args.addArray(extra);
    const auto host = runPlughost(home, args);
    if (host.exitCode != 0)
        return "plughost exit " + std::to_string(host.exitCode) + ": " + host.output.toStdString();
    return readFloatWave(out, rendered);
}
