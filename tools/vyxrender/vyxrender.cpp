// vyxrender: plays an instrument file with a standard MIDI file through the
// engine alone and writes what comes out as a WAVE file (--help says how).
// Streamed samples get the time a real-time host would give the disk: after
// each block the renderer waits until every buffer asked for is filled.
#include "EngineRender.h"
#include "MInstrument.h"
#include "PlatformFpu.h"
#include "RenderWaveWriter.h"
#include "ToolArguments.h"
#include "ToolFiles.h"
#include "ToolInstrumentReport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

constexpr int kChannels = 32;

const char* const kHelp
    = "usage: vyxrender INSTRUMENT MIDIFILE OUT.wav [--rate HZ] [--block FRAMES] [--tail SECONDS]\n"
      "                 [--channels 2|32] [--bits 16|24|32]\n"
      "Plays an instrument file with a standard MIDI file (format 0 or 1, tempo changes\n"
      "honoured) through the engine alone and writes a WAVE file.\n"
      "  --rate HZ         sample rate, 1000 to 768000 (default 44100)\n"
      "  --block FRAMES    frames per engine block, 1 to 65536 (default 512)\n"
      "  --tail SECONDS    time rendered after the last event, 0 to 3600 (default 2)\n"
      "  --channels 2|32   32: the sixteen stereo outputs as they are (default);\n"
      "                    2: a stereo mix of all sixteen output pairs\n"
      "  --bits 16|24|32   16 or 24: PCM (samples beyond full scale are clipped and\n"
      "                    counted on stderr); 32: 32-bit float (default)\n"
      "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n"
      "Exit status: 0 done; 1 an input could not be read or the output not written;\n"
      "2 a wrong command line; 3 the instrument loaded without some of its parts (a\n"
      "file cut short, texts cut to their field's limit, samples not found: one line on\n"
      "stderr each), output written.\n";

struct TimedMessage
{
    double seconds;
    uint8_t bytes[3];
};

// The channel messages of every track, by time (ties keep file order).
std::vector<TimedMessage> readMidiFile(const std::string& path)
{
    const std::vector<uint8_t> bytes = tools::readWholeFile(path, "MIDI file", uint64_t(256) << 20);
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    juce::MidiFile file;
    int format = -1;
    if (bytes.empty() || !file.readFrom(stream, false, &format) || format < 0 || format > 1)
        throw tools::Failure("not a standard MIDI file of format 0 or 1: " + path);
    file.convertTimestampTicksToSeconds();
    std::vector<TimedMessage> messages;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const juce::MidiMessageSequence* track = file.getTrack(t);
        for (int e = 0; e < track->getNumEvents(); ++e)
        {
            const juce::MidiMessage& m = track->getEventPointer(e)->message;
            const uint8_t* raw = m.getRawData();
            if (m.getRawDataSize() < 1 || raw[0] < 0x80 || raw[0] >= 0xF0)
                continue; // meta events, system exclusive and system messages
            TimedMessage tm { m.getTimeStamp(), { raw[0], 0, 0 } };
            for (int k = 1; k < std::min(3, m.getRawDataSize()); ++k)
                tm.bytes[k] = raw[k];
            if (!std::isfinite(tm.seconds) || tm.seconds < 0.0)
                tm.seconds = 0.0;
            messages.push_back(tm);
        }
    }
    std::stable_sort(messages.begin(), messages.end(),
        [](const TimedMessage& a, const TimedMessage& b) { return a.seconds < b.seconds; });
    return messages;
}

} // namespace

int render(const std::vector<std::string>& args)
{
    const tools::Arguments parsed = tools::parseArguments(args,
        { { "--rate", true }, { "--block", true }, { "--tail", true }, { "--channels", true }, { "--bits", true } });
    if (parsed.positional.size() != 3)
        throw tools::UsageError("needs INSTRUMENT MIDIFILE OUT.wav, got " + std::to_string(parsed.positional.size())
            + " paths");
    auto option = [&](const char* name) { return parsed.value(name); };
    const auto rate = option("--rate") ? tools::wholeNumberOption("--rate", *option("--rate"), 1000, 768000) : 44100;
    const auto blockFrames
        = static_cast<int>(option("--block") ? tools::wholeNumberOption("--block", *option("--block"), 1, 65536) : 512);
    const double tail = option("--tail") ? tools::numberOption("--tail", *option("--tail"), 0.0, 3600.0) : 2.0;
    const long long channels
        = option("--channels") ? tools::wholeNumberOption("--channels", *option("--channels"), 2, kChannels) : kChannels;
    if (channels != 2 && channels != kChannels)
        throw tools::UsageError("--channels takes 2 (a stereo mix) or 32 (every output), not " + *option("--channels"));
    const tools::SampleFormat format
        = tools::sampleFormatFromBits(option("--bits") ? tools::wholeNumberOption("--bits", *option("--bits"), 0, 64) : 32);
    const std::string& instrumentPath = parsed.positional[0];
    const std::string& outPath = parsed.positional[2];

    const std::vector<TimedMessage> messages = readMidiFile(parsed.positional[1]);
    MInstrument instrument;
    instrument.setSampleRate(static_cast<float>(rate));
    if (!instrument.loadFromFile(instrumentPath))
        throw tools::Failure(
            "cannot load instrument file " + instrumentPath + ": " + whyInstrumentDidNotLoad(instrumentPath, instrument));
    const bool incomplete = reportIncompleteInstrument("vyxrender", instrumentPath, instrument);
    // Prepared again once loaded, as a host prepares a plug-in that has its
    // instrument: the effect stages take the file's settings at once instead of
    // ramping to them from their own starting ones over the first notes.
    instrument.setSampleRate(static_cast<float>(rate));

    const double seconds = (messages.empty() ? 0.0 : messages.back().seconds) + tail;
    const auto totalFrames = static_cast<uint64_t>(std::ceil(seconds * static_cast<double>(rate)));
    tools::RenderWaveWriter wave(outPath, kChannels, channels == 2, format, static_cast<uint32_t>(rate), totalFrames);

    std::vector<std::vector<float>> buffers(kChannels, std::vector<float>(static_cast<size_t>(blockFrames)));
    std::vector<float*> outputs;
    std::vector<const float*> readBack;
    for (auto& b : buffers)
    {
        outputs.push_back(b.data());
        readBack.push_back(b.data());
    }
    // The controller reset the load posted comes first in the queue, before the
    // file's first notes: no block is played ahead of the file (that would move
    // the LFO and chorus phases one frame ahead of a host's render).
    size_t next = 0;
    for (uint64_t start = 0; start < totalFrames; start += static_cast<uint64_t>(blockFrames))
    {
        const int frames
            = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(blockFrames), totalFrames - start));
        // The block's events at their sample offsets.
        while (next < messages.size())
        {
            const auto at = static_cast<uint64_t>(std::llround(messages[next].seconds * static_cast<double>(rate)));
            if (at >= start + static_cast<uint64_t>(frames))
                break;
            const TimedMessage& m = messages[next++];
            const int32_t offset = at > start ? static_cast<int32_t>(at - start) : 0;
            instrument.postRawMidi(m.bytes[0], m.bytes[1], m.bytes[2], offset);
        }
        {
            plat::ScopedNoDenormals noDenormals; // as a host's audio thread
            instrument.render(outputs.data(), kChannels, frames);
        }
        fixtures::waitForStreams(instrument);
        wave.write(readBack.data(), frames);
    }
    wave.finish();
    if (wave.clippedSamples() > 0)
        std::fprintf(stderr, "vyxrender: %llu samples beyond full scale were clipped\n",
            static_cast<unsigned long long>(wave.clippedSamples()));
    return incomplete ? tools::kExitIncomplete : tools::kExitOk;
}

int main(int argc, char** argv)
{
    return tools::toolMain("vyxrender", kHelp, argc, argv, render);
}
