// One instrument as hosts of both formats and the engine alone give it: the
// same level and the same saved settings, and the program a host shows after
// restoring a project.
#include "EngineRun.h"
#include "FloatWave.h"
#include "InstrumentWriter.h"
#include "MidiFixture.h"
#include "PlughostRun.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

// Each test gets fresh folders from makePlughostWork. SetUp makes the instruments folder the
// plug-in's folder in home, so every .vyx that writeTone puts there becomes a program of each
// plughost run. It also writes one MIDI note on key 69.
class PlughostLoadView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(storeInstrumentFolder(home, instruments));

        // Key 69 is the key that writeTone passes to singleZoneGroup, so this one note plays the
        // tone's sine.
        midi = writeOneNote(work.getChildFile("note.mid"), 69);
    }

    // Removes the work folder and everything the tests wrote into it.
    void TearDown() override { work.deleteRecursively(); }

    // A sine on the first output pair, at the given instrument volume.
    juce::File writeTone(const juce::String& name, float volume) const
    {
        fixtures::WaveDescription sine;
        // The arguments give 44100 frames at 44100 Hz on one channel, which is one second of 440
        // Hz. That outlasts the 100 to 400 ms window that levelOf measures.
        sine.samples = fixtures::sineSamples16(440.0, 44100, 44100, 1);
        // The wave sits beside the instrument, and the zone names it by file name only.
        const auto wave = instruments.getChildFile(name + ".wav");
        EXPECT_TRUE(fixtures::writeWave(wave.getFullPathName().toStdString(), sine));
        fixtures::FixtureInstrument fi;
        fi.name = name.toStdString();
        // This is the instrument-wide volume that savedVolume later reads back from a saved state.
        // The load-view tests compare it exactly, with -3.
        fi.settings.volume = volume;
        fi.groups.push_back(fixtures::singleZoneGroup("Tone", wave.getFileName().toStdString(), 69, true));
        const auto file = instruments.getChildFile(name + ".vyx");
        EXPECT_TRUE(fixtures::writeInstrument(file.getFullPathName().toStdString(), fi));
        return file;
    }

    // The level while the note holds (100 to 400 ms, past any ramp at its start).
    static float levelOf(const juce::File& wav)
    {
        FloatWave wave;
        EXPECT_EQ(readFloatWave(wav, wave), "");
        float peak = 0.0f;
        // The window runs from a tenth of the rate to four tenths, limited to the wave's length.
        // At 44100 Hz this is frames 4410 up to 17639, on channel 0 only. A wave shorter than 4410
        // frames gives a peak of 0.
        for (juce::int64 f = wave.sampleRate / 10; f < std::min<juce::int64>(wave.frames, wave.sampleRate * 4 / 10); ++f)
            peak = std::max(peak, std::abs(wave.at(f, 0)));
        return peak;
    }

    // A saved state begins with the instrument's path ending in a NUL, and the settings follow
    // that byte. The volume float lies 48 bytes into the settings. For a 20-byte path, the NUL is
    // at 20, so the float is read from bytes 69 to 72. With no NUL, or too few bytes, the result
    // is NaN, and NaN fails any EXPECT_EQ.
    static float savedVolume(const juce::File& stateFile)
    {
        juce::MemoryBlock block;
        EXPECT_TRUE(stateFile.loadFileAsData(block));
        const auto* bytes = static_cast<const char*>(block.getData());
        const auto* nul = static_cast<const char*>(std::memchr(bytes, 0, block.getSize()));
        const size_t offset = nul == nullptr ? block.getSize() : static_cast<size_t>(nul - bytes) + 1 + 48;
        float volume = NAN;
        if (offset + 4 <= block.getSize())
            std::memcpy(&volume, bytes + offset, 4);
        return volume;
    }

    // Members are initialised in declaration order, so folders must come before work, home and
    // instruments, which copy from it.
    const PlughostWork folders = makePlughostWork("lumo-plughost-loadview-");
    const juce::File work = folders.work, home = folders.home, instruments = folders.instruments;
    juce::File midi;
};

TEST_F(PlughostLoadView, OneInstrumentSoundsAndSavesTheSameInBothFormatsAndTheEngineAlone)
{
    // JUCE's VST2 host moves the first parameter ("Gain") away and back when it
    // prepares the plug-in: that must not replace the instrument's volume.
    const auto instrument = writeTone("Quiet", -3.0f);

    const auto engineOut = work.getChildFile("engine.wav");
    // The engine's own render is the reference level. It must be above 0.01 so that the dB ratio
    // at the comparison below means something.
    ASSERT_EQ(renderWithEngine(instrument, midi, engineOut, { "--tail", "0.5" }), "");
    const float engineLevel = levelOf(engineOut);
    ASSERT_GT(engineLevel, 0.01f);

    for (const auto format : { PluginFormat::vst3, PluginFormat::vst2 })
    {
        SCOPED_TRACE(formatName(format));
        // Each format writes its own wave and state files, so the second pass cannot read the
        // first pass's output.
        const auto out = work.getChildFile(juce::String(formatName(format)) + ".wav");
        const auto state = work.getChildFile(juce::String(formatName(format)) + ".state");
        const auto run = runPlughost(home,
            { "render", builtPlugin(format).getFullPathName(), "--midi", midi.getFullPathName(), "--out",
                out.getFullPathName(), "--tail", "0.5", "--settle", "0.5", "--state-out", state.getFullPathName() });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const float level = levelOf(out);
        // A 0.05 dB tolerance allows a level ratio of about 1.0058. For example, 0.5029 against an
        // engine level of 0.5 passes, and 0.503 fails.
        EXPECT_NEAR(20.0f * std::log10(level / engineLevel), 0.0f, 0.05f) << "dB against the engine alone";
        // Exact equality: the host's move-and-return of Gain must leave -3 bit for bit in the
        // saved settings.
        EXPECT_EQ(savedVolume(state), -3.0f);
    }
}

TEST_F(PlughostLoadView, AHostShowsTheProgramOfARestoredProject)
{
    // Programs follow name order, so A is program 0, which a new instance starts on, and B is
    // program 1.
    writeTone("A", 0.0f);
    writeTone("B", 0.0f);
    for (const auto format : { PluginFormat::vst3, PluginFormat::vst2 })
    {
        SCOPED_TRACE(formatName(format));
        const auto plugin = builtPlugin(format).getFullPathName();
        const auto state = work.getChildFile("b.state");
        const auto program = work.getChildFile("program.txt");
        auto run = runPlughost(home,
            { "render", plugin, "--midi", midi.getFullPathName(), "--out", work.getChildFile("1.wav").getFullPathName(),
                "--tail", "0", "--settle", "0.5", "--program", "1", "--state-out", state.getFullPathName(),
                "--program-out", program.getFullPathName() });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // Program 1 is B, chosen with --program 1.
        EXPECT_EQ(program.loadFileAsString().trim(), "1") << "after choosing it";

        // A new instance starts on A; the project it restores names B.
        run = runPlughost(home,
            { "render", plugin, "--midi", midi.getFullPathName(), "--out", work.getChildFile("2.wav").getFullPathName(),
                "--tail", "0", "--settle", "0.5", "--state-in", state.getFullPathName(), "--program-out",
                program.getFullPathName() });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // No --program is given here, so only the restored state can bring B back.
        EXPECT_EQ(program.loadFileAsString().trim(), "1") << "after restoring it";
    }
}

TEST_F(PlughostLoadView, AVst3StateWhoseFrameworkBlockDeclaresAHugeSizeStillRestoresOurPart)
{
    writeTone("A", 0.0f);
    // B gets -3 so that a restore which fell back to A would show up in the volume check below.
    const auto b = writeTone("B", -3.0f);
    const auto plugin = builtPlugin(PluginFormat::vst3).getFullPathName();
    const auto saved = work.getChildFile("saved.state");
    // This chooses B and sets Pan (plug-in ID "3") to 0.5. The saved state then holds both values
    // for the damaged restore to recover.
    auto run = runPlughost(home,
        { "render", plugin, "--midi", midi.getFullPathName(), "--out", work.getChildFile("1.wav").getFullPathName(),
            "--tail", "0", "--settle", "0.5", "--program", "1", "--param", vst3HostParameterId("3") + "=0.5",
            "--state-out", saved.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // The framework's block ends the state: its size (int64) stands just before
    // the closing text "JUCEPrivateData".
    juce::MemoryBlock block;
    ASSERT_TRUE(saved.loadFileAsData(block));
    // 15 is the length of "JUCEPrivateData" and 8 is the size of the int64 before it. In a
    // 1000-byte state, the size sits at bytes 977 to 984 and the text at 985 to 999.
    const size_t sizeAt = block.getSize() - 15 - 8;
    ASSERT_EQ(juce::String(static_cast<const char*>(block.getData()) + sizeAt + 8, 15), "JUCEPrivateData");
    // One declared size is far beyond the file, and the other equals the whole state. Both claim
    // more than the block before the text can hold.
    for (const juce::uint64 declared : { juce::uint64(0x10000000), juce::uint64(block.getSize()) })
    {
        SCOPED_TRACE(juce::String::toHexString((juce::int64)declared));
        juce::MemoryBlock damaged(block);
        // This writes the size little-endian whatever the byte order of the machine.
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian(declared);
        damaged.copyFrom(&littleEndian, static_cast<int>(sizeAt), 8);
        const auto damagedFile = work.getChildFile("damaged.state");
        ASSERT_TRUE(damagedFile.replaceWithData(damaged.getData(), damaged.getSize()));
        const auto restored = work.getChildFile("restored.state");
        // Deleting the file first means a run that writes no state fails loadFileAsData, instead
        // of passing on the last iteration's file.
        restored.deleteFile();
        run = runPlughost(home,
            { "render", plugin, "--midi", midi.getFullPathName(), "--out", work.getChildFile("2.wav").getFullPathName(),
                "--tail", "0", "--settle", "0.5", "--state-in", damagedFile.getFullPathName(), "--state-out",
                restored.getFullPathName() });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        juce::MemoryBlock again;
        ASSERT_TRUE(restored.loadFileAsData(again));
        // Our part is the leading path and settings. B's path shows it survived the damaged
        // framework block.
        EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(again.getData())), b.getFullPathName());
        EXPECT_EQ(savedVolume(restored), -3.0f);
        float pan = 0.0f;
        const size_t settings = static_cast<size_t>(b.getFullPathName().getNumBytesAsUTF8()) + 1;
        // Pan is the float 4 bytes after the volume, at 52 into the settings. It must still hold
        // the 0.5 set by the first run.
        std::memcpy(&pan, static_cast<const char*>(again.getData()) + settings + 52, 4);
        EXPECT_FLOAT_EQ(pan, 0.5f) << "the settings our part holds";
    }
}

} // namespace
