// What every command-line tool does with its command line, run as a user runs
// it: -h/--help on stdout and --version with status 0, usage errors with one
// line and status 2, --opt=value as --opt value, nothing that looks like an
// option taken as a path, and inputs that are no files (a folder, an empty
// file, a FIFO, a missing one) ending with one line and status 1, never with
// an uncaught exception or a hang.
#include "InstrumentWriter.h"
#include "MidiFileWriter.h"
#include "TempDir.h"
#include "ToolRun.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using fixtures::ToolRun;

namespace
{

struct Tool
{
    const char* name;
    const char* path;
};

const std::vector<Tool>& allTools()
{
    static const std::vector<Tool> tools {
        { "vyxinfo", LUMO_VYXINFO },
        { "vyxrender", LUMO_VYXRENDER },
        { "make-demo", LUMO_MAKE_DEMO },
        { "make-demo-midi", LUMO_MAKE_DEMO_MIDI },
        { "make-impulse-response", LUMO_MAKE_IMPULSE_RESPONSE },
        { "make_fuzz_seeds", LUMO_MAKE_FUZZ_SEEDS },
        { "make-player-images", LUMO_MAKE_PLAYER_IMAGES },
#ifdef LUMO_PLUGHOST
        { "plughost", LUMO_PLUGHOST },
#endif
    };
    return tools;
}

// Each run starts in an empty folder of its own, so that whatever a run
// creates there shows.
struct ToolConventions : ::testing::Test
{
    fixtures::TempDir work { "lumo_tool_conventions" };
    fixtures::TempDir scratch { "lumo_tool_scratch" };

    ToolRun run(const Tool& tool, const std::vector<std::string>& args)
    {
        const std::string here = work.file("here");
        fs::remove_all(here);
        fs::create_directories(here);
        return fixtures::runTool(here, tool.path, args, scratch.path());
    }

    // What the last run left in its current folder.
    std::vector<std::string> created() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work.file("here")))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::string joined(const std::vector<std::string>& args) const
    {
        std::string s;
        for (const auto& a : args)
            s += " " + a;
        return s;
    }
};

std::string withoutCarriageReturns(std::string s)
{
    std::erase(s, '\r');
    return s;
}

TEST_F(ToolConventions, HelpAndVersionGoToStdoutWithStatusZero)
{
    for (const Tool& tool : allTools())
        for (const std::vector<std::string>& args :
            { std::vector<std::string> { "-h" }, { "--help" }, { "--version" }, { "out", "--help" } })
        {
            SCOPED_TRACE(std::string(tool.name) + joined(args));
            const ToolRun r = run(tool, args);
            EXPECT_EQ(r.status, 0);
            EXPECT_TRUE(r.errorLines.empty()) << r.errorLines.front();
            EXPECT_TRUE(created().empty()) << "it made " << created().front();
            const std::string out = withoutCarriageReturns(r.out);
            if (args[0] == "--version")
                EXPECT_EQ(out, std::string(tool.name) + " " + LUMO_VERSION + "\n");
            else
            {
                EXPECT_EQ(out.rfind("usage:", 0), 0u) << out;
                EXPECT_NE(out.find(tool.name), std::string::npos) << out;
            }
        }
}

TEST_F(ToolConventions, UsageErrorsGiveOneLineAndStatusTwo)
{
    for (const Tool& tool : allTools())
    {
        const bool host = std::string(tool.name) == "plughost";
        std::vector<std::vector<std::string>> cases {
            {}, // no arguments
            { "--no-such-option" },
            { "-x" }, // looks like an option: never a path
            { "--no-such-option=1" },
        };
        if (host)
        {
            cases.push_back({ "render", "p.vst3", "--midi", "--out", "x.wav" }); // --midi has no value
            cases.push_back({ "render", "p.vst3", "--midi=m.mid", "--out=x.wav", "--rate", "fast" });
            cases.push_back({ "render", "p.vst3", "--midi", "m.mid", "--out", "x.wav", "--bits", "20" });
            cases.push_back({ "info", "p.vst3", "--exit-alive" });
            cases.push_back({ "play", "p.vst3" });
        }
        else
            cases.push_back({ "one", "two", "three", "four" }); // more paths than any tool takes
        for (const auto& args : cases)
        {
            SCOPED_TRACE(std::string(tool.name) + joined(args));
            const ToolRun r = run(tool, args);
            EXPECT_EQ(r.status, 2);
            ASSERT_EQ(r.errorLines.size(), 1u);
            EXPECT_EQ(r.errorLines[0].rfind(std::string(tool.name) + ": ", 0), 0u) << r.errorLines[0];
            EXPECT_TRUE(r.out.empty()) << r.out;
            EXPECT_TRUE(created().empty()) << "it made " << created().front();
        }
    }
}

const Tool vyxrender { "vyxrender", LUMO_VYXRENDER };
const Tool vyxinfo { "vyxinfo", LUMO_VYXINFO };

// A one-note instrument and MIDI file to render.
void writeSong(const fixtures::TempDir& dir)
{
    fixtures::FixtureInstrument fi;
    fi.embedded = true;
    fixtures::FixtureGroup g = fixtures::singleZoneGroup("G", "a", 60, true);
    g.zones[0].audio = fixtures::EmbeddedAudio::fromInt16(std::vector<int16_t>(4000, 4096), 1);
    fi.groups = { g };
    ASSERT_TRUE(fixtures::writeInstrument(dir.file("one.vyx"), fi));
    fixtures::MidiFileDescription midi;
    fixtures::MidiFileTrack track;
    track.events = { fixtures::midiNoteOn(0, 0, 60, 100), fixtures::midiNoteOff(240, 0, 60) };
    midi.tracks = { track };
    ASSERT_TRUE(fixtures::writeMidiFile(dir.file("one.mid"), midi));
}

TEST_F(ToolConventions, AnOptionsValueMayFollowAnEqualsSignOrStandApart)
{
    writeSong(work);
    const std::vector<std::vector<std::string>> forms {
        { "--rate=48000", "--tail=0.25", "--channels=2", "--bits=24" },
        { "--rate", "48000", "--tail", "0.25", "--channels", "2", "--bits", "24" },
    };
    std::vector<std::string> files;
    for (size_t f = 0; f < forms.size(); ++f)
    {
        SCOPED_TRACE(joined(forms[f]));
        std::vector<std::string> args { work.file("one.vyx"), work.file("one.mid"),
            work.file("form" + std::to_string(f) + ".wav") };
        args.insert(args.end(), forms[f].begin(), forms[f].end());
        const ToolRun r = run(vyxrender, args);
        ASSERT_EQ(r.status, 0) << (r.errorLines.empty() ? "" : r.errorLines.front());
        files.push_back(fixtures::readFileText(args[2]));
    }
    ASSERT_GT(files[0].size(), 44u);
    EXPECT_EQ(files[0], files[1]);
    // 48000 Hz, two channels of 24 bits: the options took effect.
    EXPECT_EQ(static_cast<uint8_t>(files[0][24]) | static_cast<uint8_t>(files[0][25]) << 8, 48000 & 0xffff);
    EXPECT_EQ(files[0][22], 2);
    EXPECT_EQ(files[0][34], 24);
}

// Paths that name no file to read: a folder, a missing file, an empty one, a
// FIFO (where the system has them) and, unless running as root, an unreadable one.
struct NotAFile
{
    std::string name;
    std::string path;
    std::string says; // in the error line
};

std::vector<NotAFile> notFiles(const fixtures::TempDir& dir)
{
    fs::create_directories(dir.file("folder"));
    fixtures::writeFile(dir.file("empty"), {});
    std::vector<NotAFile> cases {
        { "folder", dir.file("folder"), "a folder" },
        { "missing", dir.file("missing"), "not found" },
    };
#ifndef _WIN32
    ::mkfifo(dir.file("fifo").c_str(), 0600);
    cases.push_back({ "fifo", dir.file("fifo"), "not a regular file" });
    fixtures::writeFile(dir.file("locked"), { 'x' });
    fs::permissions(dir.file("locked"), fs::perms::none);
    if (::geteuid() != 0)
        cases.push_back({ "unreadable", dir.file("locked"), "cannot be opened" });
#endif
    return cases;
}

TEST_F(ToolConventions, InputsThatAreNoFilesEndWithOneLineAndStatusOne)
{
    writeSong(work);
    const std::string song = work.file("one.mid"), instrument = work.file("one.vyx"), wave = work.file("out.wav");
    struct Case
    {
        Tool tool;
        std::vector<std::string> args;
        std::string says;
    };
    std::vector<Case> cases;
    for (const NotAFile& n : notFiles(work))
    {
        cases.push_back({ vyxrender, { instrument, n.path, wave }, "MIDI file " + n.path + ": " + n.says });
        cases.push_back({ vyxrender, { n.path, song, wave }, n.says });
        cases.push_back({ vyxinfo, { n.path }, n.says });
#ifdef LUMO_PLUGHOST
        const Tool plughost { "plughost", LUMO_PLUGHOST };
        cases.push_back({ plughost, { "render", "p.vst3", "--midi", n.path, "--out", wave }, n.says });
        cases.push_back({ plughost, { "render", "p.vst3", "--midi", song, "--out", wave, "--state-in", n.path },
            n.says });
#endif
    }
    // An empty MIDI file and an empty instrument file are files, but not of their kind.
    cases.push_back({ vyxrender, { instrument, work.file("empty"), wave }, "not a standard MIDI file" });
    cases.push_back({ vyxinfo, { work.file("empty") }, "an empty file" });
    // Outputs that cannot be written: a folder, and a FIFO, which would block.
    cases.push_back({ vyxrender, { instrument, song, work.file("folder") }, "a folder" });
#ifndef _WIN32
    cases.push_back({ vyxrender, { instrument, song, work.file("fifo") }, "not a regular file" });
#endif
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.tool.name) + joined(c.args));
        const ToolRun r = run(c.tool, c.args);
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(r.errorLines.size(), 1u);
        EXPECT_EQ(r.errorLines[0].rfind(std::string(c.tool.name) + ": ", 0), 0u) << r.errorLines[0];
        EXPECT_NE(r.errorLines[0].find(c.says), std::string::npos) << r.errorLines[0];
    }
}

// The bytes of an instrument file with one group of two embedded zones.
std::vector<uint8_t> twoZoneFile()
{
    fixtures::FixtureInstrument fi;
    fi.embedded = true;
    fixtures::FixtureGroup g = fixtures::singleZoneGroup("G", "a", 60, true);
    g.zones[0].audio = fixtures::EmbeddedAudio::fromInt16(std::vector<int16_t>(1000, 100), 1);
    g.zones.push_back({ "b", fixtures::zoneSettings(0, 127, 72), fixtures::EmbeddedAudio::fromInt16(
                                                                     std::vector<int16_t>(1000, 200), 1) });
    fi.groups = { g };
    return fixtures::buildInstrument(fi);
}

TEST_F(ToolConventions, VyxinfoSaysWhyAFileDoesNotLoad)
{
    const std::vector<uint8_t> whole = twoZoneFile();
    const auto cut = [&](size_t n) { return std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)); };
    std::vector<uint8_t> old = whole;
    old[4] = 150; // format version 150
    old[5] = 0;
    fixtures::FixtureInstrument damaged;
    damaged.imageSizeOverride = -5;
    struct Case
    {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string says;
    };
    const std::vector<Case> cases {
        { "text.vyx", { 'h', 'e', 'l', 'l', 'o', '\n' }, "not an instrument file" },
        { "magic.vyx", cut(3), "cut short at byte 3" },
        { "version.vyx", cut(6), "cut short at byte 6" },
        { "old.vyx", old, "format version 150" },
        { "picture.vyx", fixtures::buildInstrument(damaged), "picture size is negative (-5 bytes)" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fixtures::writeFile(work.file(c.name), c.bytes));
        const ToolRun r = run(vyxinfo, { work.file(c.name) });
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(r.errorLines.size(), 1u);
        EXPECT_NE(r.errorLines[0].find(c.says), std::string::npos) << r.errorLines[0];
        if (c.says.find("format version") == std::string::npos)
        {
            EXPECT_EQ(r.errorLines[0].find("format version"), std::string::npos) << r.errorLines[0];
        }
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(ToolConventions, AFileCutShortLoadsAsFarAsItGoesWithStatusThree)
{
    writeSong(work);
    const std::vector<uint8_t> whole = twoZoneFile();
    ASSERT_TRUE(fixtures::writeFile(work.file("whole.vyx"), whole));
    const ToolRun complete = run(vyxinfo, { work.file("whole.vyx") });
    ASSERT_EQ(complete.status, 0);
    EXPECT_TRUE(complete.errorLines.empty());

    // Cut inside the second zone's audio, and just before its settings block.
    for (const size_t size : { whole.size() - 608 - 1000, whole.size() - 1 })
    {
        SCOPED_TRACE(size);
        ASSERT_TRUE(fixtures::writeFile(work.file("cut.vyx"), std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(size))));
        const std::string line = "cut short at byte " + std::to_string(size);
        // The cut comes first; a zone whose audio it cut follows as a sample not loaded.
        const ToolRun info = run(vyxinfo, { work.file("cut.vyx") });
        EXPECT_EQ(info.status, 3);
        ASSERT_GE(info.errorLines.size(), 1u);
        EXPECT_NE(info.errorLines[0].find(line), std::string::npos) << info.errorLines[0];
        EXPECT_NE(info.out.find("\"frames\": 1000"), std::string::npos) << "the listing of what loaded: " << info.out;

        const ToolRun render = run(vyxrender, { work.file("cut.vyx"), work.file("one.mid"), work.file("cut.wav") });
        EXPECT_EQ(render.status, 3);
        ASSERT_EQ(render.errorLines.size(), info.errorLines.size());
        EXPECT_NE(render.errorLines[0].find(line), std::string::npos) << render.errorLines[0];
        EXPECT_TRUE(fs::exists(work.file("cut.wav"))) << "the render is still written";
    }
}

// The runner these tests use: a program that cannot start is said to be one
// (with the system's reason), never taken for a status the tool gave.
TEST_F(ToolConventions, TheRunnerTellsAProgramThatDidNotStartFromAStatus)
{
    const std::string nowhere = work.file("no-such-tool.exe");
    const ToolRun missing = run(Tool { "no-such-tool", nowhere.c_str() }, {});
    EXPECT_EQ(missing.status, -1);
    EXPECT_NE(missing.notRun.find("cannot be started"), std::string::npos) << missing.notRun;

    const ToolRun ran = run(vyxinfo, { "--no-such-option" });
    EXPECT_TRUE(ran.notRun.empty()) << ran.notRun;
    EXPECT_EQ(ran.status, 2);
}

} // namespace
