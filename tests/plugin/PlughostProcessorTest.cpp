// What a host sees of the processor through the built VST3 bundle and VST2
// module: parameters, programs from the instrument folder, sound on its
// output pair, parameters in the saved state, and a state restored elsewhere.
#include "FloatWave.h"
#include "InstrumentWriter.h"
#include "MidiFixture.h"
#include "PlughostRun.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{

// One row per parameter, in the order a host lists them. Group and default are checked only for
// VST3. VST2 checks min and max as numbers, except for Enable parameters.
struct ExpectedParameter
{
    juce::String id;
    juce::String name;
    juce::String group;
    juce::String label;
    double minimum;
    double maximum;
    double defaultValue;
};

// Returns 23 instrument-wide rows, then 7 rows for each of 10 groups, which makes the 93 that the
// parameter test asserts. Host indexes follow this order. For example, "406" is index 12, "203" is
// index 18, "0 100" is 23, "0 106" is 24 and "1 107" is 32.
std::vector<ExpectedParameter> expectedParameters()
{
    std::vector<ExpectedParameter> e {
        { "2", "Gain", "Instrument Parameters", "dB", -60, 6, 0 },
        { "3", "Pan", "Instrument Parameters", "", -1, 1, 0 },
        { "1", "Glide Time", "Instrument Parameters", "s", 0, 1, 0 },
        { "10", "Filter Cutoff Frequency", "Instrument Parameters", "", 0, 1, 1 },
        { "4", "LFO Rate", "Instrument Parameters", "hz", 0.001, 20, 1 },
        { "5", "LFO Depth", "Instrument Parameters", "", 0, 1, 1 },
        { "200", "Distortion Enable", "Distortion Parameters", "", 0, 1, 0 },
        { "400", "Distortion Drive", "Distortion Parameters", "", 0, 1, 0 },
        { "401", "Distortion Gain", "Distortion Parameters", "", 0, 1, 0 },
        { "402", "Distortion Mix", "Distortion Parameters", "", 0, 1, 0 },
        { "201", "Delay Enable", "Delay Parameters", "", 0, 1, 0 },
        { "405", "Delay Time", "Delay Parameters", "s", 0, 8, 0 },
        { "406", "Delay Feedback", "Delay Parameters", "", 0, 1, 0 },
        { "407", "Delay Mix", "Delay Parameters", "", 0, 1, 0 },
        { "202", "Chorus Enable", "Chorus Parameters", "", 0, 1, 0 },
        { "409", "Chorus Mod", "Chorus Parameters", "", 0, 1, 0 },
        { "408", "Chorus Frequency", "Chorus Parameters", "", 0, 1, 0 },
        { "410", "Chorus Mix", "Chorus Parameters", "", 0, 1, 0 },
        { "203", "Reverb Enable", "Reverb Parameters", "", 0, 1, 0 },
        { "411", "Reverb Size", "Reverb Parameters", "", 0, 1, 0 },
        { "412", "Reverb Damping", "Reverb Parameters", "", 0, 1, 0 },
        { "413", "Reverb Width", "Reverb Parameters", "", 0, 1, 0 },
        { "414", "Reverb Mix", "Reverb Parameters", "", 0, 1, 0 },
    };
    struct Field
    {
        const char* code;
        const char* name;
        const char* label;
        double minimum, maximum, defaultValue;
    };
    const Field fields[] = { { "100", "Gain", "dB", -60, 6, 0 }, { "106", "Pan", "", -1, 1, 0 },
        { "107", "Tune", "semitone", -12, 12, 0 }, { "101", "Attack", "", 0, 2, 1 }, { "102", "Decay", "", 0, 2, 1 },
        { "103", "Sustain", "", 0, 2, 1 }, { "104", "Release", "", 0, 2, 1 } };
    // Group k takes IDs "k-1 code". Its group text, with two spaces before "Parameters", must
    // match exactly. For example, k = 2 with Tune gives ID "1 107", name "Group 2 Tune" and index
    // 23 + 7 + 2 = 32.
    for (int k = 1; k <= 10; ++k)
        for (const auto& f : fields)
            e.push_back({ juce::String(k - 1) + " " + f.code, "Group " + juce::String(k) + " " + f.name,
                "Group " + juce::String(k) + "  Parameters", f.label, f.minimum, f.maximum, f.defaultValue });
    return e;
}

// Reads a native-order float at offset. It returns 0 when the four bytes would pass the end of the
// block.
float floatAt(const juce::MemoryBlock& block, size_t offset)
{
    float v = 0.0f;
    if (offset + 4 <= block.getSize())
        std::memcpy(&v, static_cast<const char*>(block.getData()) + offset, 4);
    return v;
}

// Each test works in a temp folder named by a fresh Uuid, with home and instruments inside it, so
// TearDown removes them all.
class PlughostProcessorTest : public ::testing::TestWithParam<PluginFormat>
{
protected:
    void SetUp() override
    {
        work = juce::File::getSpecialLocation(juce::File::tempDirectory)
                   .getChildFile("lumo-plughost-processor-" + juce::Uuid().toDashedString());
        home = work.getChildFile("home");
        instruments = work.getChildFile("instruments");
        ASSERT_TRUE(home.createDirectory().wasOk());
        ASSERT_TRUE(instruments.createDirectory().wasOk());
    }
    void TearDown() override { work.deleteRecursively(); }

    PluginFormat format() const { return GetParam(); }
    juce::String plugin() const { return builtPlugin(format()).getFullPathName(); }
    HostRun plughost(const juce::StringArray& args) const { return runPlughost(home, args); }

    // The plug-in's settings file as a previous session left it: the instrument folder.
    void storeInstrumentFolder(const juce::File& folder) const { ASSERT_TRUE(::storeInstrumentFolder(home, folder)); }

    // Creating the parent first lets relative names with a subfolder, such as "Sub/x.vyx", be
    // written.
    void writeInstrument(const juce::String& relative, const fixtures::FixtureInstrument& fi) const
    {
        const auto file = instruments.getChildFile(relative);
        ASSERT_TRUE(file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE(fixtures::writeInstrument(file.getFullPathName().toStdString(), fi));
    }

    // One group on the given output pair playing a sine over the whole keyboard.
    void writeSoundingInstrument(const juce::String& relative, int outputPair) const
    {
        fixtures::WaveDescription sine;
        sine.samples = fixtures::sineSamples16(440.0, 44100, 44100, 1);
        // Every call rewrites the same a4.wav, which all sounding instruments share.
        ASSERT_TRUE(fixtures::writeWave(instruments.getChildFile("a4.wav").getFullPathName().toStdString(), sine));
        fixtures::FixtureInstrument fi;
        fi.name = "Tone";
        fixtures::FixtureGroup g { "Tone", fixtures::defaultGroupSettings(), {} };
        g.settings.active = 1;
        g.settings.outputPair = outputPair;
        fixtures::FixtureZone z;
        z.sampleName = "a4.wav";
        // The zone spans keys 0 to 127 with root 69, so any note plays the sine.
        z.settings = fixtures::zoneSettings(0, 127, 69);
        g.zones.push_back(z);
        fi.groups.push_back(g);
        writeInstrument(relative, fi);
    }

    // The ID a host uses for a plug-in parameter: VST3 hashes it, VST2 has indexes.
    juce::String hostId(const juce::String& pluginId, int index) const
    {
        // VST2 uses the parameter's position in expectedParameters as its ID.
        return format() == PluginFormat::vst3 ? vst3HostParameterId(pluginId) : juce::String(index);
    }

    // Every call rewrites the same note.mid.
    juce::File oneNote(int note) const { return writeOneNote(work.getChildFile("note.mid"), note); }

    juce::File work, home, instruments;
};

TEST_P(PlughostProcessorTest, ShowsItsNinetyThreeParametersInOrder)
{
    const auto info = pluginInfo(home, format());
    const auto* parameters = info["parameters"].getArray();
    ASSERT_NE(parameters, nullptr);
    const auto expected = expectedParameters();
    // 93 is the 23 instrument-wide parameters plus 10 groups of 7.
    ASSERT_EQ(parameters->size(), 93);
    for (int i = 0; i < 93; ++i)
    {
        const auto& p = (*parameters)[i];
        const auto& e = expected[static_cast<size_t>(i)];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p["id"].toString(), hostId(e.id, i));
        EXPECT_EQ(p["name"].toString(), e.name);
        EXPECT_EQ(p["label"].toString(), e.label);
        if (format() == PluginFormat::vst3)
        {
            EXPECT_EQ(p["group"].toString(), e.group);
            EXPECT_NEAR(double(p["min"]), e.minimum, 1e-4);
            EXPECT_NEAR(double(p["max"]), e.maximum, 1e-4);
            EXPECT_NEAR(double(p["default"]), e.defaultValue, 1e-4);
            continue;
        }
        // VST2 knows neither groups nor defaults, and shows values only as text.
        EXPECT_EQ(p["group"].toString(), "");
        // VST2 shows the bounds of Enable parameters as "Off" and "On", so those are compared as
        // text instead of numbers.
        if (e.name.endsWith("Enable"))
        {
            EXPECT_EQ(p["min"].toString(), "Off");
            EXPECT_EQ(p["max"].toString(), "On");
        }
        else
        {
            EXPECT_NEAR(double(p["min"]), e.minimum, 1e-4);
            EXPECT_NEAR(double(p["max"]), e.maximum, 1e-4);
        }
    }
}

TEST_P(PlughostProcessorTest, ProgramsAreTheInstrumentsOfItsFolderInOrder)
{
    for (const auto& [file, name] : std::vector<std::pair<const char*, const char*>> { { "Piano 10.vyx", "Piano Ten" },
             { "Piano 2.vyx", "Piano Two" }, { "b.vyx", "Bee" }, { "A.vyx", "Ay" }, { "Sub/x.vyx", "Ex" },
             { "t.vyx", "Tee" } })
    {
        fixtures::FixtureInstrument fi;
        fi.name = name;
        writeInstrument(file, fi);
    }
    storeInstrumentFolder(instruments);
    const auto info = pluginInfo(home, format());
    juce::StringArray programs;
    for (const auto& p : *info["programs"].getArray())
        programs.add(p.toString());
    // The order follows file paths, not program names. Case is ignored, so A comes before b, and
    // numbers sort by value, so "Piano 2" comes before "Piano 10". Sub/x falls between the Piano
    // files and t.
    EXPECT_EQ(programs, juce::StringArray({ "Ay", "Bee", "Piano Two", "Piano Ten", "Ex", "Tee" }));
}

// Instrument names are bytes: the host gets valid UTF-8 without control
// characters, and so does every other text plughost shows.
TEST_P(PlughostProcessorTest, ProgramNamesAndAllOtherTextsAreValidUtf8WithoutControlCharacters)
{
    // U+FFFD, the replacement character, encoded as UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    // As the expectations show, the control byte and the stray byte each become one replacement
    // character. Each of the three bytes of the encoded surrogate becomes one as well. The valid
    // two-byte sequence passes unchanged.
    const std::vector<std::pair<std::string, std::string>> names { { "Bell\x07" "Lead\x87", "Bell" + fffd + "Lead" + fffd },
        { "\xED\xA0\x80Pad", fffd + fffd + fffd + "Pad" }, { "Fl\xC3\xBCgel", "Fl\xC3\xBCgel" } };
    for (size_t i = 0; i < names.size(); ++i)
    {
        fixtures::FixtureInstrument fi;
        fi.name = names[i].first;
        writeInstrument(juce::String(i) + ".vyx", fi);
    }
    storeInstrumentFolder(instruments);
    const auto info = pluginInfo(home, format());
    const auto* programs = info["programs"].getArray();
    ASSERT_NE(programs, nullptr);
    ASSERT_EQ(programs->size(), static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ((*programs)[static_cast<int>(i)].toString().toStdString(), names[i].second);

    // Walks every array item, object property and string in the info, so no text plughost prints
    // escapes the check.
    std::function<void(const juce::var&)> check = [&](const juce::var& v)
    {
        if (const auto* array = v.getArray())
            for (const auto& item : *array)
                check(item);
        else if (auto* object = v.getDynamicObject())
            for (const auto& property : object->getProperties())
                check(property.value);
        else if (v.isString())
            for (auto p = v.toString().getCharPointer(); !p.isEmpty();)
            {
                const auto c = static_cast<juce::uint32>(p.getAndAdvance());
                // The check rejects C0 controls below 0x20, DEL and the C1 range (0x7F to 0x9F),
                // and surrogate code points.
                EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF))
                    << "U+" << juce::String::toHexString(static_cast<int>(c)) << " in " << v.toString();
            }
    };
    check(info);
}

// Needs the engine's playback.
TEST_P(PlughostProcessorTest, ANoteSoundsOnTheOutputPairItsGroupNames)
{
    writeSoundingInstrument("Tone.vyx", 3);
    storeInstrumentFolder(instruments);
    const auto out = work.getChildFile("out.wav");
    const auto run = plughost({ "render", plugin(), "--midi", oneNote(69).getFullPathName(), "--out",
        out.getFullPathName(), "--settle", "1", "--tail", "0.5" });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    FloatWave wave;
    ASSERT_EQ(readFloatWave(out, wave), "");
    // 32 channels are 16 stereo pairs.
    ASSERT_EQ(wave.channels, 32);
    // Output pair 3 is output bus 4: channels 6 and 7.
    for (int c = 0; c < 32; ++c)
    {
        float peak = 0.0f;
        for (juce::int64 f = 0; f < wave.frames; ++f)
            peak = std::max(peak, std::abs(wave.at(f, c)));
        // Every channel outside pair 3 must be exactly silent, not merely quiet.
        if (c == 6 || c == 7)
            EXPECT_GT(peak, 0.01f) << "channel " << c;
        else
            EXPECT_EQ(peak, 0.0f) << "channel " << c;
    }
}

// The same note through the real host, written as a stereo mix of every pair in
// 24-bit PCM: each frame is the sum of the pairs the float render holds.
TEST_P(PlughostProcessorTest, ARenderCanBeAStereoMixOfEveryPairInPcm)
{
    writeSoundingInstrument("Tone.vyx", 3);
    storeInstrumentFolder(instruments);
    const auto all = work.getChildFile("all.wav"), mix = work.getChildFile("mix.wav");
    // The first render is the default float file holding every channel. The second is the stereo
    // 24-bit mix of the same note.
    for (const auto& [out, extra] : { std::pair { all, juce::StringArray {} },
             std::pair { mix, juce::StringArray { "--channels=2", "--bits", "24" } } })
    {
        juce::StringArray args { "render", plugin(), "--midi", oneNote(69).getFullPathName(), "--out",
            out.getFullPathName(), "--settle", "1", "--tail", "0.5" };
        args.addArray(extra);
        const auto run = plughost(args);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    FloatWave wave;
    ASSERT_EQ(readFloatWave(all, wave), "");
    juce::MemoryBlock block;
    ASSERT_TRUE(mix.loadFileAsData(block));
    const auto* d = static_cast<const juce::uint8*>(block.getData());
    // The header offsets read below, with format at 20, channels at 22, bits at 34 and "data" at
    // 36, assume the data chunk begins right after a 44-byte header.
    ASSERT_GT(block.getSize(), 44u);
    ASSERT_EQ(juce::ByteOrder::littleEndianShort(d + 20), 1) << "PCM";
    ASSERT_EQ(juce::ByteOrder::littleEndianShort(d + 22), 2) << "stereo";
    ASSERT_EQ(juce::ByteOrder::littleEndianShort(d + 34), 24);
    ASSERT_EQ(std::memcmp(d + 36, "data", 4), 0);
    // Each frame is 2 channels of 3 bytes. For example, 264600 data bytes make 44100 frames.
    const juce::int64 frames = juce::ByteOrder::littleEndianInt(d + 40) / 6;
    ASSERT_EQ(frames, wave.frames);
    float loudest = 0.0f;
    for (juce::int64 f = 0; f < frames; ++f)
        for (int side = 0; side < 2; ++side)
        {
            const juce::uint8* at = d + 44 + (f * 2 + side) * 3;
            // Shifting left by 8 and then arithmetically right by 8 sign-extends the 24-bit value.
            // For example, bytes 00 00 80 give -8388608.
            const int pcm = static_cast<int>(static_cast<juce::uint32>(at[0] | at[1] << 8 | at[2] << 16) << 8) >> 8;
            float sum = 0.0f;
            // Channels of one side, left or right, are summed over all 16 pairs.
            for (int c = side; c < wave.channels; c += 2)
                sum += wave.at(f, c);
            // 8388608 is 2 to the power 23, the 24-bit full scale. One step of rounding difference
            // is allowed.
            ASSERT_NEAR(pcm, std::nearbyint(static_cast<double>(sum) * 8388608.0), 1.0) << "frame " << f;
            loudest = std::max(loudest, std::abs(sum));
        }
    EXPECT_GT(loudest, 0.01f) << "the note sounds in the mix";
}

TEST_P(PlughostProcessorTest, ParametersSetByTheHostReachTheEngineAndItsSavedState)
{
    fixtures::FixtureInstrument fi;
    fi.name = "Two";
    for (int i = 0; i < 2; ++i)
        fi.groups.push_back({ "G" + std::to_string(i), fixtures::defaultGroupSettings(), {} });
    writeInstrument("Two.vyx", fi);
    storeInstrumentFolder(instruments);

    const auto state = work.getChildFile("state.bin");
    // These set Gain to -6, Delay Feedback (index 12) to 0.5, the second group's Tune (index 32)
    // to -5 and Reverb Enable (index 18) to 1.
    const auto run = plughost({ "render", plugin(), "--midi", oneNote(60).getFullPathName(), "--out",
        work.getChildFile("out.wav").getFullPathName(), "--settle", "1", "--tail", "0", "--param",
        hostId("2", 0) + "=-6", "--param", hostId("406", 12) + "=0.5", "--param", hostId("1 107", 32) + "=-5",
        "--param", hostId("203", 18) + "=1", "--state-out", state.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;

    juce::MemoryBlock block;
    ASSERT_TRUE(state.loadFileAsData(block));
    const juce::String path = instruments.getChildFile("Two.vyx").getFullPathName();
    // The settings begin just past the path and its NUL.
    const size_t settings = static_cast<size_t>(path.getNumBytesAsUTF8()) + 1;
    // The reads below take the instrument settings from the first 600 bytes and then 580 bytes for
    // each group. Transpose is at 92 within a group, so the second group's transpose is at 600 +
    // 580 + 92.
    ASSERT_GE(block.getSize(), settings + 600 + 2 * 580);
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(block.getData())), path);
    EXPECT_FLOAT_EQ(floatAt(block, settings + 48), -6.0f) << "volume";
    EXPECT_NEAR(floatAt(block, settings + 148), 0.5f, 1e-6) << "delay feedback";
    int32_t reverbOn = 0;
    // Reverb Enable is stored as an int32, not a float, so it is copied directly.
    std::memcpy(&reverbOn, static_cast<const char*>(block.getData()) + settings + 172, 4);
    EXPECT_EQ(reverbOn, 1);
    EXPECT_FLOAT_EQ(floatAt(block, settings + 600 + 580 + 92), -5.0f) << "second group's transpose";
    EXPECT_FLOAT_EQ(floatAt(block, settings + 600 + 92), 0.0f) << "first group's transpose";
}

TEST_P(PlughostProcessorTest, AStateRestoredByAnotherInstanceGivesTheSameStateAndSound)
{
    fixtures::FixtureInstrument other;
    other.name = "Other";
    writeInstrument("A Other.vyx", other);
    // In name order, "A Other" is program 0 and "B Tone" is program 1. Only B has a sounding zone.
    writeSoundingInstrument("B Tone.vyx", 0);
    storeInstrumentFolder(instruments);
    const auto midi = oneNote(69);
    const auto firstState = work.getChildFile("first.state");
    const auto secondState = work.getChildFile("second.state");
    const auto firstAudio = work.getChildFile("first.wav");
    const auto secondAudio = work.getChildFile("second.wav");

    // The first instance: its second instrument, adjusted by the host.
    auto run = plughost({ "render", plugin(), "--midi", midi.getFullPathName(), "--out", firstAudio.getFullPathName(),
        "--settle", "1", "--program", "1", "--param", hostId("2", 0) + "=-3", "--param", hostId("0 106", 24) + "=0.5",
        "--state-out", firstState.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // The second starts on its first instrument and restores the first one's state.
    run = plughost({ "render", plugin(), "--midi", midi.getFullPathName(), "--out", secondAudio.getFullPathName(),
        "--settle", "1", "--state-in", firstState.getFullPathName(), "--state-out", secondState.getFullPathName() });
    ASSERT_EQ(run.exitCode, 0) << run.output;

    juce::MemoryBlock first, second;
    ASSERT_TRUE(firstState.loadFileAsData(first));
    ASSERT_TRUE(secondState.loadFileAsData(second));
    // The first state names B, which shows that the chosen program was saved.
    EXPECT_EQ(juce::String::fromUTF8(static_cast<const char*>(first.getData())),
        instruments.getChildFile("B Tone.vyx").getFullPathName());
    // Restoring and saving again must give back the same bytes exactly.
    EXPECT_TRUE(first == second) << first.getSize() << " and " << second.getSize() << " bytes";

    FloatWave a, b;
    ASSERT_EQ(readFloatWave(firstAudio, a), "");
    ASSERT_EQ(readFloatWave(secondAudio, b), "");
    EXPECT_EQ(a.frames, b.frames);
    // The second instance, which started on A, must render the same samples as the first.
    EXPECT_TRUE(a.samples == b.samples);
}

// Runs every test for both built formats, with the format name as the test name suffix.
INSTANTIATE_TEST_SUITE_P(BuiltPlugins, PlughostProcessorTest, ::testing::Values(PluginFormat::vst3, PluginFormat::vst2),
    [](const auto& info) { return formatName(info.param); });

} // namespace
