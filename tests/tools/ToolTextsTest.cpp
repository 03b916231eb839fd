// What the tools make of an instrument's texts, which are bytes taken as UTF-8:
// vyxinfo's listing is standard JSON whatever the bytes, each ill-formed
// sequence shown as U+FFFD; a text longer than its field holds loads cut, and
// the tools say so (status 3).
#include "InstrumentWriter.h"
#include "MidiFileWriter.h"
#include "StrictJson.h"
#include "TempDir.h"
#include "ToolRun.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{

using fixtures::ToolRun;

struct Text
{
    const char* what;
    std::string bytes;
    std::u32string shown; // the code points a JSON reader gets
};

// Unicode's recommended practice: one U+FFFD for each maximal subpart of an
// ill-formed sequence; well-formed characters pass as they are.
const std::vector<Text>& texts()
{
    static const std::vector<Text> cases {
        { "two bytes", "\xC3\xBC", U"\u00FC" },
        { "three bytes", "\xE2\x82\xAC", U"\u20AC" },
        { "four bytes", "\xF0\x9F\x8E\xB9", U"\U0001F3B9" },
        { "highest code point", "\xF4\x8F\xBF\xBF", U"\U0010FFFF" },
        { "U+FFFD itself", "\xEF\xBF\xBD", U"\uFFFD" },
        { "control characters", "\x01\t", U"\u0001\t" },
        { "surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD" },
        { "past U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "overlong three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD" },
        { "overlong four bytes", "\xF0\x80\x80\xAF", U"\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "overlong two bytes", "\xC0\xAF\xC1\xBF", U"\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "three bytes cut by a letter", "\xE2\x82" "A", U"\uFFFDA" },
        { "four bytes cut by the end", "x\xF0\x9F\x8E", U"x\uFFFD" },
        { "stray continuation bytes", "\x80\xBF", U"\uFFFD\uFFFD" },
        { "bytes that start nothing", "\xF5\xFF\xFE", U"\uFFFD\uFFFD\uFFFD" },
        { "Unicode's own example", "a\xF1\x80\x80\xE1\x80\xC2" "b\x80" "c\x80\xBF" "d",
            U"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd" },
    };
    return cases;
}

// Each sample name begins with its zone's number, so that every zone has a block of its own.
std::string samplePrefix(size_t i)
{
    std::string prefix = "s";
    prefix += std::to_string(i);
    return prefix;
}

std::u32string codePoints(const juce::var& value)
{
    std::u32string out;
    for (auto p = value.toString().getCharPointer(); !p.isEmpty();)
        out += static_cast<char32_t>(p.getAndAdvance());
    return out;
}

// The code points as a failure message shows them: ASCII letters as they are, the others as U+XXXX.
std::string printable(const std::u32string& text)
{
    std::string out;
    for (const char32_t c : text)
    {
        if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
            out += "U+" + juce::String::toHexString(static_cast<int>(c)).toUpperCase().toStdString();
        out += ' ';
    }
    return out;
}

TEST(ToolTexts, VyxinfoShowsIllFormedUtf8AsReplacementCharactersInStrictJson)
{
    const fixtures::TempDir dir("lumo_tool_texts");
    // Name and maker hold every case, one after the other; each group and its
    // sample name hold one.
    fixtures::FixtureInstrument fi;
    fi.embedded = true;
    fi.name.clear();
    std::u32string allShown;
    for (size_t i = 0; i < texts().size(); ++i)
    {
        const Text& t = texts()[i];
        fi.name += t.bytes + "|";
        allShown += t.shown + U"|";
        fixtures::FixtureGroup g = fixtures::singleZoneGroup(t.bytes, samplePrefix(i) + t.bytes, 60, i == 0);
        g.zones[0].audio = fixtures::EmbeddedAudio::fromInt16(std::vector<int16_t>(16, 100), 1);
        fi.groups.push_back(g);
    }
    fi.maker = "by " + fi.name;
    ASSERT_TRUE(fixtures::writeInstrument(dir.file("texts.vyx"), fi));

    const ToolRun r = fixtures::runTool(dir.path(), LUMO_VYXINFO, { dir.file("texts.vyx") }, dir.path());
    ASSERT_EQ(r.status, 0) << (r.errorLines.empty() ? "" : r.errorLines.front());
    std::string why;
    ASSERT_TRUE(isStrictJson(r.out, why)) << why << ": " << r.out;
    juce::var info;
    ASSERT_TRUE(juce::JSON::parse(juce::String::fromUTF8(r.out.data(), static_cast<int>(r.out.size())), info).wasOk());
    EXPECT_EQ(printable(codePoints(info["name"])), printable(allShown));
    EXPECT_EQ(printable(codePoints(info["maker"])), printable(U"by " + allShown));
    const auto* groups = info["groups"].getArray();
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->size(), static_cast<int>(texts().size()));
    for (size_t i = 0; i < texts().size(); ++i)
    {
        const Text& t = texts()[i];
        SCOPED_TRACE(t.what);
        const juce::var& group = (*groups)[static_cast<int>(i)];
        EXPECT_EQ(printable(codePoints(group["name"])), printable(t.shown));
        const std::string prefix = samplePrefix(i);
        EXPECT_EQ(printable(codePoints(group["zones"][0]["sample"])),
            printable(std::u32string(prefix.begin(), prefix.end()) + t.shown));
    }
}

TEST(ToolTexts, TextsCutToTheirLimitGetOneLineEachAndStatusThree)
{
    const fixtures::TempDir dir("lumo_tool_texts");
    fixtures::FixtureInstrument fi;
    fi.embedded = true;
    fi.maker = std::string(1500, 'm');
    fixtures::FixtureGroup g = fixtures::singleZoneGroup(std::string(1024, 'g'), "a", 60, true);
    g.zones[0].audio = fixtures::EmbeddedAudio::fromInt16(std::vector<int16_t>(4000, 4096), 1);
    fi.groups = { g };
    const std::string instrument = dir.file("long.vyx");
    ASSERT_TRUE(fixtures::writeInstrument(instrument, fi));
    fixtures::MidiFileDescription midi;
    fixtures::MidiFileTrack track;
    track.events = { fixtures::midiNoteOn(0, 0, 60, 100), fixtures::midiNoteOff(240, 0, 60) };
    midi.tracks = { track };
    ASSERT_TRUE(fixtures::writeMidiFile(dir.file("one.mid"), midi));

    struct Case
    {
        std::string tool;
        const char* path;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases {
        { "vyxinfo", LUMO_VYXINFO, { instrument } },
        { "vyxrender", LUMO_VYXRENDER, { instrument, dir.file("one.mid"), dir.file("out.wav") } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tool);
        const ToolRun r = fixtures::runTool(dir.path(), c.path, c.args, dir.path());
        EXPECT_EQ(r.status, 3);
        const std::vector<std::string> expected {
            c.tool + ": " + instrument + ": the maker cut to its first 1023 bytes (of 1500)",
            c.tool + ": " + instrument + ": the name of group 1 cut to its first 1023 bytes (of 1024)",
        };
        EXPECT_EQ(r.errorLines, expected);
        // What loaded is written all the same: the listing with the texts as kept, and the render.
        if (c.tool == "vyxinfo")
        {
            EXPECT_NE(r.out.find("\"maker\": \"" + std::string(1023, 'm') + "\""), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("\"name\": \"" + std::string(1023, 'g') + "\""), std::string::npos) << r.out;
        }
        else
        {
            EXPECT_GT(std::filesystem::file_size(dir.file("out.wav")), 44u);
        }
    }
}

} // namespace
