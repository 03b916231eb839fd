// An instrument streamed from disk in small buffers, rendered by plughost (an
// export, faster than real time) in both formats: every render gives exactly
// what the engine alone gives when it waits for the disk worker.
#include "EngineRun.h"
#include "FloatWave.h"
#include "InstrumentWriter.h"
#include "MidiFixture.h"
#include "PlughostRun.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

namespace
{

// Three seconds of full-band content in one zone over the keyboard, streamed in
// the smallest buffers, so a late buffer shows wherever it falls.
juce::File writeStreamedNoise(const juce::File& instruments)
{
    fixtures::WaveDescription noise;
    uint32_t s = 11;
    for (int i = 0; i < 3 * 44100; ++i)
    {
        s = s * 1664525u + 1013904223u;
        noise.samples.push_back(static_cast<int16_t>((s >> 16) & 0xFFFF) / 2);
    }
    const auto wave = instruments.getChildFile("Noise.wav");
    EXPECT_TRUE(fixtures::writeWave(wave.getFullPathName().toStdString(), noise));

    fixtures::FixtureInstrument fi;
    fi.name = "Streamed";
    fi.settings.streamFromDisk = fi.settings.requestedStreamFromDisk = 1;
    fi.settings.streamBufferFrames = fi.settings.requestedStreamBufferFrames = 1024;
    fi.groups.push_back(fixtures::singleZoneGroup("Noise", wave.getFileName().toStdString(), 69, true));
    const auto file = instruments.getChildFile("Streamed.vyx");
    EXPECT_TRUE(fixtures::writeInstrument(file.getFullPathName().toStdString(), fi));
    return file;
}

} // namespace

TEST(PlughostStreaming, EveryExportOfAStreamedNoteIsTheEnginesOwnRender)
{
    const PlughostWork w = makePlughostWork("lumo-plughost-streaming-");
    ASSERT_TRUE(storeInstrumentFolder(w.home, w.instruments));
    const auto instrument = writeStreamedNoise(w.instruments);
    // A note of two seconds at 120 BPM, released while the sample still plays.
    const auto midi = w.work.getChildFile("note.mid");
    writeMidiFile(midi, 0, 480,
        { { { 0, juce::MidiMessage::noteOn(1, 69, (juce::uint8)110) }, { 1920, juce::MidiMessage::noteOff(1, 69) } } });

    const auto engineOut = w.work.getChildFile("engine.wav");
    ASSERT_EQ(renderWithEngine(instrument, midi, engineOut, { "--tail", "0.5", "--block", "256" }), "");
    FloatWave engine;
    ASSERT_EQ(readFloatWave(engineOut, engine), "");
    ASSERT_GT(engine.peak(0), 0.01f) << "the note sounds on the first output pair";

    for (const auto format : { PluginFormat::vst3, PluginFormat::vst2 })
        for (int run = 0; run < 2; ++run)
        {
            SCOPED_TRACE(juce::String(formatName(format)) + " render " + juce::String(run + 1));
            const auto out = w.work.getChildFile("out.wav");
            FloatWave rendered;
            ASSERT_EQ(renderWithPlughost(w.home, format, midi, out,
                          { "--tail", "0.5", "--block", "256", "--settle", "0.2" }, rendered),
                "");
            EXPECT_EQ(firstDifference(rendered, engine), -1);
        }
    w.work.deleteRecursively();
}
