// vyxinfo and vyxrender find an instrument's samples from its own folder
// however its path is given, print sample paths with the system's separator,
// and say which samples they could not load (exit status 3).
#include "CurrentFolder.h"
#include "InstrumentWriter.h"
#include "MidiFileWriter.h"
#include "PlatformFile.h"
#include "TempDir.h"
#include "ToolRun.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// A path written with '/' as the tools print it on this system.
std::string native(const std::string& path)
{
    return plat::nativePath(path);
}

// The text as it stands inside a JSON string (backslashes doubled).
std::string inJson(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        if (c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

using fixtures::ToolRun;

// Runs a tool with its arguments from the given current folder.
ToolRun runIn(const std::string& folder, const std::string& tool, const std::vector<std::string>& args,
    const fixtures::TempDir& scratch)
{
    return fixtures::runTool(folder, tool, args, scratch.path());
}

fixtures::WaveDescription tone()
{
    fixtures::WaveDescription w;
    for (int i = 0; i < 4410; ++i)
        w.samples.push_back((i % 100) * 300 - 15000);
    return w;
}

// One group; each sample name a zone over its own key, from 36 up.
fixtures::FixtureInstrument naming(const std::vector<std::string>& samples)
{
    fixtures::FixtureInstrument fi;
    fi.settings.requestedStreamFromDisk = fi.settings.streamFromDisk = 0;
    fixtures::FixtureGroup g { "G", fixtures::defaultGroupSettings(), {} };
    g.settings.active = 1;
    int key = 36;
    for (const std::string& s : samples)
    {
        g.zones.push_back({ s, fixtures::zoneSettings(key, key, key), {} });
        ++key;
    }
    fi.groups = { g };
    return fi;
}

bool hasSound(const std::string& wavePath)
{
    // Past the 80-byte header of the float WAVE the tool writes: any sample not 0.
    const std::string bytes = fixtures::readFileText(wavePath);
    for (size_t i = 80; i < bytes.size(); ++i)
        if (bytes[i] != 0)
            return true;
    return false;
}

struct ToolSamplePaths : ::testing::Test
{
    fixtures::TempDir dir { "lumo_tool_paths" };
    fixtures::TempDir scratch { "lumo_tool_scratch" };
    std::string lib, real;

    void SetUp() override
    {
        lib = dir.file("demo");
        fs::create_directories(lib + "/Samples");
        fs::create_directories(dir.file("elsewhere"));
        real = fs::canonical(lib).string();
        ASSERT_TRUE(fixtures::writeWave(lib + "/Samples/pad_36.wav", tone()));
        ASSERT_TRUE(fixtures::writeInstrument(lib + "/Demo.vyx", naming({ "Samples\\pad_36.wav" })));
        fixtures::MidiFileDescription midi;
        midi.format = 0;
        fixtures::MidiFileTrack track;
        track.events = { fixtures::midiNoteOn(0, 0, 36, 100), fixtures::midiNoteOff(240, 0, 36) };
        midi.tracks = { track };
        ASSERT_TRUE(fixtures::writeMidiFile(dir.file("note.mid"), midi));
    }
};

TEST_F(ToolSamplePaths, SamplesComeFromTheInstrumentsOwnFolder)
{
    const std::vector<fixtures::PathFromFolder> cases = {
        { lib, "Demo.vyx" },
        { lib, "./Demo.vyx" },
        { dir.file("elsewhere"), "../demo/Demo.vyx" },
        { dir.path(), "demo/Demo.vyx" },
    };
    for (const fixtures::PathFromFolder& c : cases)
    {
        SCOPED_TRACE(c.path + " from " + c.current);
        const ToolRun info = runIn(c.current, LUMO_VYXINFO, { c.path }, scratch);
        EXPECT_EQ(info.status, 0);
        EXPECT_TRUE(info.errorLines.empty()) << info.errorLines.front();
        EXPECT_NE(info.out.find("\"sample\": \"" + inJson(native(real + "/Samples/pad_36.wav")) + "\""), std::string::npos) << info.out;

        const std::string wave = scratch.file("out.wav");
        const ToolRun render = runIn(c.current, LUMO_VYXRENDER, { c.path, dir.file("note.mid"), wave }, scratch);
        EXPECT_EQ(render.status, 0);
        EXPECT_TRUE(render.errorLines.empty()) << render.errorLines.front();
        EXPECT_TRUE(hasSound(wave)) << "the note played no sample";
    }
}

// A sample inside the instrument file has no path: vyxinfo shows its name as
// stored and says it is embedded; a sample beside the file keeps its path.
TEST_F(ToolSamplePaths, EmbeddedSamplesShowTheirStoredNameNotAPath)
{
    fixtures::FixtureInstrument embedded = naming({ "Samples\\pad_36.wav", "../up.wav" });
    embedded.embedded = true;
    for (auto& zone : embedded.groups[0].zones)
        zone.audio = fixtures::EmbeddedAudio::fromInt16(std::vector<int16_t>(100, 1000), 1);
    ASSERT_TRUE(fixtures::writeInstrument(lib + "/Inside.vyx", embedded));
    struct Case
    {
        std::string file;
        std::vector<std::string> zones; // each zone's sample and embedded flag, as printed
    };
    const std::vector<Case> cases {
        { "Demo.vyx", { "\"sample\": \"" + inJson(native(real + "/Samples/pad_36.wav")) + "\", \"embedded\": false" } },
        { "Inside.vyx",
            { R"("sample": "Samples\\pad_36.wav", "embedded": true)", R"("sample": "../up.wav", "embedded": true)" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const ToolRun info = runIn(lib, LUMO_VYXINFO, { c.file }, scratch);
        EXPECT_EQ(info.status, 0);
        EXPECT_TRUE(info.errorLines.empty()) << info.errorLines.front();
        for (const std::string& zone : c.zones)
            EXPECT_NE(info.out.find(zone), std::string::npos) << zone << " in " << info.out;
        if (c.file == "Inside.vyx")
        {
            EXPECT_EQ(info.out.find(inJson(native(real))), std::string::npos) << "a made-up path: " << info.out;
        }
    }
}

TEST_F(ToolSamplePaths, EachSampleNotLoadedGetsOneLineAndStatusThree)
{
    ASSERT_TRUE(fixtures::writeFile(lib + "/Samples/broken.wav", { 'R', 'I', 'F', 'F', 0, 0 }));
    ASSERT_TRUE(fixtures::writeInstrument(lib + "/Gaps.vyx",
        naming({ "Samples/pad_36.wav", "Samples\\gone.wav", "Samples/broken.wav", "Samples/gone.wav" })));
    const std::vector<std::string> expected = { "sample not found: " + native(real + "/Samples/gone.wav"),
        "sample cannot be read: " + native(real + "/Samples/broken.wav") };

    const ToolRun info = runIn(lib, LUMO_VYXINFO, { "Gaps.vyx" }, scratch);
    EXPECT_EQ(info.status, 3);
    ASSERT_EQ(info.errorLines.size(), 2u);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(info.errorLines[i], "vyxinfo: " + expected[i]);
    // The listing is still printed, with the zone that loaded.
    EXPECT_NE(info.out.find(inJson(native(real + "/Samples/pad_36.wav"))), std::string::npos) << info.out;

    const std::string wave = scratch.file("gaps.wav");
    const ToolRun render = runIn(lib, LUMO_VYXRENDER, { "Gaps.vyx", dir.file("note.mid"), wave }, scratch);
    EXPECT_EQ(render.status, 3);
    ASSERT_EQ(render.errorLines.size(), 2u);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(render.errorLines[i], "vyxrender: " + expected[i]);
    EXPECT_TRUE(hasSound(wave)) << "the render is still written";
}

TEST_F(ToolSamplePaths, AnEmbeddedBlockOfTheOtherWidthIsASampleNotLoaded)
{
    // The instrument's setting says how wide its audio blocks are; a block whose
    // header says otherwise is refused, not played as noise.
    std::vector<int16_t> pcm;
    std::vector<float> pcmFloat;
    for (int i = 0; i < 4410; ++i)
    {
        pcm.push_back(static_cast<int16_t>((i % 100) * 300 - 15000));
        pcmFloat.push_back(static_cast<float>(pcm.back()) / 32768.0f);
    }
    for (const bool int16 : { false, true })
    {
        SCOPED_TRACE(int16 ? "int16 instrument, float header" : "float instrument, int16 header");
        // The mislabelled block first: a wider type must not find its frames
        // running past the end of the file, which would refuse it anyway.
        fixtures::FixtureInstrument fi = naming({ "bad", "good" });
        std::swap(fi.groups[0].zones[0].settings, fi.groups[0].zones[1].settings); // the note plays "good"
        fi.embedded = true;
        fi.settings.requestedUse16BitSamples = fi.settings.use16BitSamples = int16 ? 1 : 0;
        const auto audio = int16 ? fixtures::EmbeddedAudio::fromInt16(pcm, 1)
                                 : fixtures::EmbeddedAudio::fromFloat(pcmFloat, 1);
        fi.groups[0].zones[0].audio = audio;
        fi.groups[0].zones[0].audio.sampleType = int16 ? 4 : 2;
        fi.groups[0].zones[1].audio = audio;
        ASSERT_TRUE(fixtures::writeInstrument(lib + "/Width.vyx", fi));

        const ToolRun info = runIn(lib, LUMO_VYXINFO, { "Width.vyx" }, scratch);
        EXPECT_EQ(info.status, 3);
        EXPECT_EQ(info.errorLines, std::vector<std::string> { "vyxinfo: embedded sample cannot be read: bad" });

        const std::string wave = scratch.file("width.wav");
        const ToolRun render = runIn(lib, LUMO_VYXRENDER, { "Width.vyx", dir.file("note.mid"), wave }, scratch);
        EXPECT_EQ(render.status, 3);
        EXPECT_EQ(render.errorLines, std::vector<std::string> { "vyxrender: embedded sample cannot be read: bad" });
        EXPECT_TRUE(hasSound(wave)) << "the zone of the good block still plays";
    }
}

TEST_F(ToolSamplePaths, AnInstrumentThatCannotBeReadIsStillStatusOne)
{
    const ToolRun info = runIn(lib, LUMO_VYXINFO, { "Missing.vyx" }, scratch);
    EXPECT_EQ(info.status, 1);
    ASSERT_EQ(info.errorLines.size(), 1u);
}

TEST_F(ToolSamplePaths, PathsTooLongToOpenAreSaidToBe)
{
    // 256 UTF-16 units: one more than the engine opens, though both files are there.
    const std::string longInstrument = dir.fileOfLength(256, 'i');
    ASSERT_TRUE(fixtures::writeInstrument(longInstrument, naming({ "Samples/pad_36.wav" })));
    const std::string longSample = dir.fileOfLength(256, 's');
    ASSERT_TRUE(fixtures::writeWave(longSample, tone()));
    ASSERT_TRUE(fixtures::writeInstrument(lib + "/Long.vyx", naming({ "Samples/pad_36.wav", native(longSample) })));

    struct Case
    {
        const char* tool;
        std::vector<std::string> args; // the instrument comes first
    };
    const std::string wave = scratch.file("long.wav");
    const std::vector<Case> cases = {
        { LUMO_VYXINFO, {} },
        { LUMO_VYXRENDER, { dir.file("note.mid"), wave } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tool);
        const std::string name = fs::path(c.tool).stem().string();
        std::vector<std::string> args = { longInstrument };
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun refused = runIn(lib, c.tool, args, scratch);
        EXPECT_EQ(refused.status, 1);
        ASSERT_EQ(refused.errorLines.size(), 1u);
        EXPECT_EQ(refused.errorLines[0].rfind(name + ": ", 0), 0u) << refused.errorLines[0];
        EXPECT_NE(refused.errorLines[0].find(longInstrument), std::string::npos) << refused.errorLines[0];
        EXPECT_NE(refused.errorLines[0].find("The path is too long"), std::string::npos) << refused.errorLines[0];

        args[0] = "Long.vyx";
        const ToolRun gap = runIn(lib, c.tool, args, scratch);
        EXPECT_EQ(gap.status, 3);
        ASSERT_EQ(gap.errorLines.size(), 1u);
        EXPECT_EQ(gap.errorLines[0], name + ": sample path too long to open: " + native(longSample));
    }
}

} // namespace
