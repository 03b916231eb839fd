// plughost render: prepare, restore, configure, settle, then play a MIDI file through the
// plug-in on an audio thread while the message thread keeps running, as in a
// host, and write every output channel (or a stereo mix of them) to a WAVE file.
#include "Commands.h"
#include "HostError.h"
#include "HostSetup.h"
#include "HostedPlugin.h"
#include "MidiSchedule.h"
#include "RenderWaveWriter.h"
#include "SchedulePlayHead.h"
#include "SchedulePlayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{

class RenderThread : public juce::Thread
{
public:
    RenderThread(juce::AudioPluginInstance& plugin, const MidiSchedule& schedule, SchedulePlayHead& playHead,
        tools::RenderWaveWriter& w, juce::int64 frames, int block, bool vst3)
        : juce::Thread("plughost audio")
        , player(plugin, &schedule, &playHead, block, vst3)
        , writer(w)
        , totalFrames(frames)
        , blockSize(block)
    {
    }

    void run() override
    {
        try
        {
            play();
        }
        catch (const std::exception& e)
        {
            failure = e.what();
        }
        finished.store(true);
    }

    std::atomic<bool> finished { false };
    std::string failure; // read once finished

private:
    void play()
    {
        const auto write = [this](const float* const* channels, int frames) { writer.write(channels, frames); };
        for (juce::int64 start = 0; start < totalFrames; start += blockSize)
        {
            const int frames = static_cast<int>(std::min<juce::int64>(blockSize, totalFrames - start));
            // Events past the end (a tail of 0) still reach the plug-in, in the last block.
            player.play(start, frames, start + frames >= totalFrames, write);
        }
    }

    SchedulePlayer player;
    tools::RenderWaveWriter& writer;
    const juce::int64 totalFrames;
    const int blockSize;
};

void setParameter(HostedPlugin& plugin, const std::string& id, const std::string& valueText)
{
    const auto* parameter = plugin.findParameter(juce::String(id));
    if (parameter == nullptr)
        throw HostError("no parameter with ID " + id + " (plughost info lists them)");

    char* end = nullptr;
    const double value = std::strtod(valueText.c_str(), &end);
    if (valueText.empty() || end != valueText.c_str() + valueText.size() || !std::isfinite(value))
        throw HostError("parameter " + id + ": not a number: " + valueText);

    const auto low = plugin.plainValue(*parameter, 0.0f);
    const auto high = plugin.plainValue(*parameter, 1.0f);
    if (low.isDouble() && high.isDouble())
    {
        const double lowest = std::min(double(low), double(high));
        const double highest = std::max(double(low), double(high));
        if (value < lowest || value > highest)
            throw HostError("parameter " + id + ": " + valueText + " is outside " + juce::String(lowest).toStdString()
                + ".." + juce::String(highest).toStdString());
    }
    plugin.setPlainValue(*parameter, juce::String(valueText));
}

} // namespace

int runRender(const HostOptions& options)
{
    const auto midiFile = fileFromArgument(options.midiFile);
    const MidiSchedule schedule(midiFile, options.sampleRate);

    const juce::MemoryBlock stateIn = readStateFile(options.stateIn);

    const auto totalFrames = std::llround(schedule.endSeconds() * options.sampleRate)
        + std::llround(options.tailSeconds * options.sampleRate);

    HostedPlugin plugin(options.plugin, options.sampleRate, options.blockSize);
    auto& instance = plugin.instance();
    instance.enableAllBuses();

    const auto outputs = instance.getTotalNumOutputChannels();

    // Prepared first, as hosts do before they restore a project: JUCE's VST2
    // host nudges the first parameter of a plug-in without an editor while it
    // prepares, which must not land on top of a restored state.
    SchedulePlayHead playHead(schedule, options.sampleRate);
    instance.setPlayHead(&playHead);
    instance.setNonRealtime(true);
    instance.prepareToPlay(options.sampleRate, options.blockSize);

    if (!options.stateIn.empty())
        plugin.setState(stateIn);

    selectProgram(instance, options.program);

    for (const auto& [id, value] : options.parameters)
        setParameter(plugin, id, value);

    pumpMessages(options.settleSeconds);

    // A user's moves once the instrument stands, each one on its own.
    for (const auto& [id, value] : options.lateParameters)
    {
        setParameter(plugin, id, value);
        pumpMessages(0.1);
    }

    tools::RenderWaveWriter writer(fileFromArgument(options.outFile).getFullPathName().toStdString(), outputs,
        options.stereoMix, options.sampleFormat, static_cast<juce::uint32>(options.sampleRate),
        static_cast<juce::uint64>(std::max<juce::int64>(totalFrames, 0)));
    {
        RenderThread render(instance, schedule, playHead, writer, totalFrames, options.blockSize,
            plugin.format() == HostedPlugin::Format::vst3);
        render.startThread(juce::Thread::Priority::high);
        while (!render.finished.load() && render.isThreadRunning())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        render.stopThread(-1);
        if (!render.failure.empty())
            throw HostError(render.failure);
    }
    writer.finish();
    if (writer.clippedSamples() > 0)
        std::cerr << "plughost: " << writer.clippedSamples() << " samples beyond full scale were clipped" << std::endl;
    if (options.exitAlive)
    {
        std::cerr << "plughost: exit with the instance alive" << std::endl;
        std::exit(0);
    }

    instance.releaseResources();
    instance.setPlayHead(nullptr);

    if (!options.programOut.empty())
    {
        // What the host's own program display holds (VST3: its program parameter).
        pumpMessages(0.1);
        const auto programFile = fileFromArgument(options.programOut);
        if (!programFile.replaceWithText(juce::String(instance.getCurrentProgram()) + "\n"))
            throw HostError("cannot write the program file " + options.programOut);
    }

    if (!options.stateOut.empty())
        writeStateFile(plugin.getState(), options.stateOut);
    return 0;
}
