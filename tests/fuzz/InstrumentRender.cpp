// Fuzzes loading and playing: a mutated instrument (every settings field may
// hold anything) rendered for a few blocks with mutated MIDI must give finite
// output and nothing the sanitizers object to.
//
// Input: byte 0 the number of MIDI events n, byte 1 the sample rate choice,
// then n events of 4 bytes (status, data 1, data 2, block and offset), then the
// instrument file.
#include "EngineRender.h"
#include "FuzzSupport.h"
#include "MInstrument.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
constexpr int kBlocks = 8;
constexpr int kBlockFrames = 64;
constexpr int kChannels = 4; // two pairs: the main filter and effects on pair 0, a plain pair 1
constexpr float kRates[] = { 44100.0f, 48000.0f, 96000.0f, 8000.0f, 192000.0f, 22050.0f, 0.0f, -1.0f };

struct Event
{
    uint8_t status, data1, data2, when;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t count = data[0];
    const float rate = kRates[data[1] % (sizeof(kRates) / sizeof(kRates[0]))];
    if (size < 2 + count * 4)
        return 0;
    std::vector<Event> events(count);
    for (size_t i = 0; i < count; ++i)
        events[i] = { data[2 + i * 4], data[3 + i * 4], data[4 + i * 4], data[5 + i * 4] };
    const size_t header = 2 + count * 4;
    const std::string path = fuzz_support::writeInput(data + header, size - header, "render.vyx");

    auto& reused = fuzz_support::ReusedInstrument::get();
    MInstrument& instrument = reused.instrument();
    // A host prepares before it plays: the effect stages start from silence.
    // The engine refuses rates that are not positive and keeps the one it has,
    // here that of a new instance.
    if (rate > 0.0f)
        instrument.setSampleRate(rate);
    else
    {
        instrument.setSampleRate(44100.0f);
        instrument.setSampleRate(rate);
    }
    instrument.setLoadMemoryBudget(fuzz_support::kLoadBudget);
    if (!instrument.loadFromFile(path))
    {
        reused.reset();
        return 0;
    }

    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kBlockFrames));
    std::vector<float*> pointers;
    for (auto& channel : out)
        pointers.push_back(channel.data());
    for (int block = 0; block < kBlocks; ++block)
    {
        for (const Event& e : events)
            if (e.when % kBlocks == block)
            {
                const uint8_t status = e.status | 0x80;
                instrument.postMidiEvent(
                    status & 0xF0, status & 0x0F, e.data1, e.data2, (e.when / kBlocks) % kBlockFrames);
            }
        instrument.render(pointers.data(), kChannels, kBlockFrames);
        for (int c = 0; c < kChannels; ++c)
            for (float v : out[static_cast<size_t>(c)])
                if (!std::isfinite(v))
                {
                    std::fprintf(stderr, "output not finite: channel %d block %d\n", c, block);
                    std::abort();
                }
        // Streamed notes get their buffers as a real-time host leaves time for.
        fixtures::waitForStreams(instrument, 20);
    }
    reused.reset();
    return 0;
}
