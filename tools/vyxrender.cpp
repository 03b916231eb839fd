// vyxrender INSTRUMENT MIDIFILE OUT.wav [--rate HZ] [--block FRAMES] [--tail SECONDS]
//
// Plays an instrument file with a standard MIDI file (format 0 or 1, tempo
// changes honoured) through the engine alone, in blocks of the given size
// (default 44100 Hz, 512 frames, 2 s after the last event), and writes all 32
// output channels (16 stereo pairs) as a 32-bit float WAVE file. Streamed
// samples get the time a real-time host would give the disk: after each block
// the renderer waits until every buffer asked for is filled.
// Errors print one line on stderr and exit with status 1. Samples that could
// not be found or read print one line on stderr each; the render is written
// all the same and the status is 3.
#include "EngineRender.h"
#include "MInstrument.h"
#include "PlatformFpu.h"
#include "ToolSampleReport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

constexpr int kChannels = 32;

// An error: main prints it and returns 1, after the engine has shut down.
struct Failure
{
    std::string message;
};

[[noreturn]] void fail(const std::string& message)
{
    throw Failure { message };
}

bool parseNumber(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0 && std::isfinite(value);
}

struct TimedMessage
{
    double seconds;
    uint8_t bytes[3];
};

// The channel messages of every track, by time (ties keep file order).
std::vector<TimedMessage> readMidiFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read MIDI file " + path);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    juce::MemoryInputStream stream(bytes.data(), bytes.size(), false);
    juce::MidiFile file;
    int format = -1;
    if (bytes.empty() || !file.readFrom(stream, false, &format) || format < 0 || format > 1)
        fail("not a standard MIDI file of format 0 or 1: " + path);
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

// A RIFF WAVE file of 32-bit float frames (WAVE_FORMAT_EXTENSIBLE), sizes
// written when it is finished.
class FloatWaveWriter
{
public:
    FloatWaveWriter(const std::string& path, uint32_t rate)
        : out(path, std::ios::binary | std::ios::trunc)
    {
        if (!out)
            return;
        put("RIFF", 4);
        put32(0); // patched
        put("WAVE", 4);
        put("fmt ", 4);
        put32(40);
        put16(0xFFFE); // extensible
        put16(kChannels);
        put32(rate);
        put32(rate * kChannels * 4);
        put16(kChannels * 4);
        put16(32);
        put16(22);
        put16(32); // valid bits
        put32(0); // no speaker positions
        // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
        put32(0x00000003);
        put16(0x0000);
        put16(0x0010);
        const uint8_t tail[8] = { 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        put(reinterpret_cast<const char*>(tail), 8);
        put("fact", 4);
        put32(4);
        put32(0); // patched: frames
        put("data", 4);
        put32(0); // patched
    }
    bool ok() const { return static_cast<bool>(out); }
    void write(const std::vector<const float*>& channels, int frames)
    {
        interleaved.resize(static_cast<size_t>(frames) * kChannels);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < kChannels; ++c)
                interleaved[static_cast<size_t>(i) * kChannels + c] = channels[static_cast<size_t>(c)][i];
        // Little-endian hosts only: the floats go out as they are in memory.
        out.write(reinterpret_cast<const char*>(interleaved.data()),
            static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
        frameCount += static_cast<uint64_t>(frames);
    }
    bool finish()
    {
        const uint64_t dataBytes = frameCount * kChannels * 4;
        out.seekp(4);
        put32(static_cast<uint32_t>(dataBytes + 72));
        out.seekp(68);
        put32(static_cast<uint32_t>(frameCount));
        out.seekp(76);
        put32(static_cast<uint32_t>(dataBytes));
        out.close();
        return !out.fail();
    }

private:
    void put(const char* bytes, size_t n) { out.write(bytes, static_cast<std::streamsize>(n)); }
    void put16(uint32_t v)
    {
        const char b[2] = { static_cast<char>(v), static_cast<char>(v >> 8) };
        put(b, 2);
    }
    void put32(uint32_t v)
    {
        const char b[4] = { static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24) };
        put(b, 4);
    }

    std::ofstream out;
    std::vector<float> interleaved;
    uint64_t frameCount = 0;
};

} // namespace

int render(int argc, char** argv)
{
    std::vector<std::string> positional;
    double rate = 44100.0, block = 512.0, tail = 2.0;
    for (int a = 1; a < argc; ++a)
    {
        const std::string arg = argv[a];
        double* option = arg == "--rate" ? &rate : arg == "--block" ? &block : arg == "--tail" ? &tail : nullptr;
        if (option != nullptr)
        {
            if (a + 1 >= argc || !parseNumber(argv[++a], *option))
                fail("option " + arg + " needs a number");
        }
        else if (arg.size() > 1 && arg[0] == '-')
            fail("unknown option " + arg);
        else
            positional.push_back(arg);
    }
    if (positional.size() != 3)
        fail("usage: vyxrender INSTRUMENT MIDIFILE OUT.wav [--rate HZ] [--block FRAMES] [--tail SECONDS]");
    if (!(rate >= 1000.0 && rate <= 768000.0) || rate != std::floor(rate))
        fail("the rate must be a whole number of Hz from 1000 to 768000");
    if (!(block >= 1.0 && block <= 65536.0) || block != std::floor(block))
        fail("the block must be a whole number of frames from 1 to 65536");
    if (!(tail >= 0.0 && tail <= 3600.0))
        fail("the tail must be 0 to 3600 seconds");

    const std::vector<TimedMessage> messages = readMidiFile(positional[1]);
    MInstrument instrument;
    instrument.setSampleRate(static_cast<float>(rate));
    if (!instrument.loadFromFile(positional[0]))
        fail("cannot read instrument " + positional[0]
            + (instrument.getLoadError().empty() ? "" : ": " + instrument.getLoadError()));
    const bool gaps = reportSamplesNotLoaded("vyxrender", instrument);

    const double seconds = (messages.empty() ? 0.0 : messages.back().seconds) + tail;
    const auto totalFrames = static_cast<uint64_t>(std::ceil(seconds * rate));
    if (totalFrames * kChannels * 4 > 0xFFFFFFFFull - 72)
        fail("the output would exceed the 4 GB a WAVE file can hold");

    FloatWaveWriter wave(positional[2], static_cast<uint32_t>(rate));
    if (!wave.ok())
        fail("cannot write " + positional[2]);

    const int blockFrames = static_cast<int>(block);
    std::vector<std::vector<float>> buffers(kChannels, std::vector<float>(static_cast<size_t>(blockFrames)));
    std::vector<float*> outputs;
    std::vector<const float*> readBack;
    for (auto& b : buffers)
    {
        outputs.push_back(b.data());
        readBack.push_back(b.data());
    }
    // The load posted a controller reset for the next block: let it play out first,
    // so it does not cut the file's first notes.
    instrument.render(outputs.data(), kChannels, 1);

    size_t next = 0;
    for (uint64_t start = 0; start < totalFrames; start += static_cast<uint64_t>(blockFrames))
    {
        const int frames
            = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(blockFrames), totalFrames - start));
        // The block's events at their sample offsets.
        while (next < messages.size())
        {
            const auto at = static_cast<uint64_t>(std::llround(messages[next].seconds * rate));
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
        wave.write(readBack, frames);
    }
    if (!wave.finish())
        fail("cannot write " + positional[2]);
    return gaps ? kExitSamplesNotLoaded : 0;
}

int main(int argc, char** argv)
{
    try
    {
        return render(argc, argv);
    }
    catch (const Failure& failure)
    {
        std::fprintf(stderr, "vyxrender: %s\n", failure.message.c_str());
        return 1;
    }
}
