// Writes seed corpora for the fuzz targets: DIR/<target>/ for each target.
#include "InstrumentWriter.h"
#include "PngWriter.h"
#include "WaveWriter.h"
#include "ToolArguments.h"
#include "lumo_res.h"

#include <juce_core/juce_core.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <limits>

using namespace fixtures;

namespace
{
void put(const std::filesystem::path& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    // Creates the directory and any missing parents before each write, so callers can write into a
    // fresh corpus root directly; a failed write becomes a tools::Failure naming the full file
    // path.
    std::filesystem::create_directories(dir);
    if (!writeFile((dir / name).string(), bytes))
        throw tools::Failure("cannot write " + (dir / name).string());
}

// A host state block as the processor saves it, built by hand.
std::vector<uint8_t> hostState(const std::string& path, int32_t groups, int32_t current)
{
    // The block is the path's bytes and a zero terminator, then the raw bytes of the default
    // instrument settings, then two 4-byte integers, then one raw group record per group; every
    // value keeps the machine's in-memory layout and byte order.
    std::vector<uint8_t> b(path.begin(), path.end());
    b.push_back(0);
    const MInstrumentSettings s = defaultInstrumentSettings();
    const auto* sp = reinterpret_cast<const uint8_t*>(&s);
    b.insert(b.end(), sp, sp + sizeof(s));
    // The group count goes first and the current index second, each as exactly four bytes.
    for (const int32_t v : { groups, current })
    {
        const auto* vp = reinterpret_cast<const uint8_t*>(&v);
        b.insert(b.end(), vp, vp + 4);
    }
    // Groups alternate between inactive and active (i % 2 gives 0, 1, 0, …), and each index lowers
    // the volume by 3, so group 2 gets -6.
    for (int32_t i = 0; i < groups; ++i)
    {
        MGroupSettings g = defaultGroupSettings();
        g.active = i % 2;
        g.volume = -3.0f * static_cast<float>(i);
        const auto* gp = reinterpret_cast<const uint8_t*>(&g);
        b.insert(b.end(), gp, gp + sizeof(g));
    }
    return b;
}

FixtureInstrument instrument(bool embedded, bool use16)
{
    FixtureInstrument fi;
    fi.embedded = embedded;
    fi.name = embedded ? "Embedded" : "External";
    fi.image = { 1, 2, 3, 4 };
    fi.strings = { "a", "b" };
    fi.settings.requestedStreamBufferFrames = 1024;
    fi.settings.requestedPolyphony = 4;
    fi.settings.requestedUse16BitSamples = use16 ? 1 : 0;
    std::vector<int16_t> pcm;
    std::vector<float> pcmFloat;
    // Both ramps have 32 values: the int16 one steps by 900 up to 27900, under the int16 limit;
    // the float one runs from 0 to 31/32.
    for (int i = 0; i < 32; ++i)
    {
        pcm.push_back(static_cast<int16_t>(i * 900));
        pcmFloat.push_back(static_cast<float>(i) / 32.0f);
    }
    const EmbeddedAudio audio = use16 ? EmbeddedAudio::fromInt16(pcm, 2) : EmbeddedAudio::fromFloat(pcmFloat, 2);
    FixtureGroup g { "G", defaultGroupSettings(), {} };
    g.settings.active = 1;
    MZoneSettings looped = zoneSettings(0, 63, 60);
    looped.loopMode = 2;
    looped.loopStart = 2;
    looped.loopEnd = 10;
    looped.crossfadeType = 1;
    // Two zones share the name a.wav, one name is missing.wav, and group H's only zone has a name
    // with a parent step and a backslash separator.
    g.zones = { { "a.wav", looped, audio }, { "b.wav", zoneSettings(64, 127, 60), audio },
        { "a.wav", zoneSettings(0, 127, 72), audio }, { "missing.wav", zoneSettings(0, 1, 60), audio } };
    FixtureGroup h { "H", defaultGroupSettings(), {} };
    h.zones = { { "..\\a.wav", zoneSettings(0, 127, 60), audio } };
    fi.groups = { g, h };
    return fi;
}
// A render input: the event count, the rate choice, the events (status, data 1,
// data 2, block and offset), then the instrument file.
std::vector<uint8_t> renderInput(const FixtureInstrument& fi, uint8_t rateChoice)
{
    const std::vector<std::vector<uint8_t>> events = {
        { 0x90, 60, 100, 0 }, { 0x91, 72, 127, 1 }, { 0xB0, 1, 90, 2 }, { 0xE0, 0, 127, 3 },
        { 0xB0, 64, 127, 4 }, { 0x80, 60, 0, 5 }, { 0x90, 64, 80, 6 }, { 0xB0, 123, 0, 7 },
    };
    // The event count is held in one byte, so it fits only up to 255 events; here there are eight.
    std::vector<uint8_t> b { static_cast<uint8_t>(events.size()), rateChoice };
    for (const auto& e : events)
        b.insert(b.end(), e.begin(), e.end());
    // The instrument file follows the events with no length field, so it fills the rest of the
    // input.
    const std::vector<uint8_t> file = buildInstrument(fi);
    b.insert(b.end(), file.begin(), file.end());
    return b;
}

// An embedded instrument that plays: every stage and the main filter on, hard
// clip off, streamed or held.
FixtureInstrument playingInstrument(bool streamed, bool use16)
{
    // Starts from the embedded instrument, so the sample audio is inside the file.
    FixtureInstrument fi = instrument(true, use16);
    fi.settings.requestedStreamFromDisk = streamed ? 1 : 0;
    fi.settings.hardClip = 0;
    fi.settings.filterType = 1;
    fi.settings.filterCutoff = 0.8f;
    fi.settings.distortionOn = fi.settings.convolutionOn = fi.settings.delayOn = 1;
    fi.settings.chorusOn = fi.settings.reverbOn = 1;
    fi.settings.lfoDepth = 0.5f;
    // This also activates group H, which instrument() leaves at its default settings.
    for (auto& g : fi.groups)
        g.settings.active = 1;
    return fi;
}
} // namespace

const char* const kHelp = "usage: make_fuzz_seeds DIR\n"
                          "Writes the seed corpus of each fuzz target into DIR/<target>/.\n";

int makeSeeds(const std::vector<std::string>& args)
{
    const tools::Arguments parsed = tools::parseArguments(args, {});
    if (parsed.positional.size() != 1)
        throw tools::UsageError("needs one DIR");
    // u8path reads the argument as UTF-8, so a non-ASCII directory name is kept. Each subdirectory
    // is named after a fuzz target.
    const std::filesystem::path root = std::filesystem::u8path(parsed.positional[0]);
    const auto load = root / "InstrumentLoad";
    const auto info = root / "InstrumentFileInfo";
    const auto wave = root / "WaveFile";
    const auto state = root / "HostState";
    const auto render = root / "InstrumentRender";
    put(render, "held16", renderInput(playingInstrument(false, true), 0));
    put(render, "streamedFloat", renderInput(playingInstrument(true, false), 2));
    // Starts from the held float instrument and puts NaN, infinity, INT32_MAX and very large tune
    // and volume values into the settings, with rate choice 3.
    put(render, "hostile", renderInput([] {
        FixtureInstrument fi = playingInstrument(false, false);
        fi.settings.volume = std::numeric_limits<float>::quiet_NaN();
        fi.settings.velocityMaxLevel = INT32_MAX;
        fi.groups[0].settings.pan = std::numeric_limits<float>::infinity();
        fi.groups[0].zones[0].settings.tune = 150000.0f;
        fi.groups[0].zones[1].settings.volume = 3.0e38f;
        return fi;
    }(), 3));
    put(state, "one", hostState("/i/x.vyx", 1, 0));
    put(state, "two", hostState("/i/y.vyx", 2, 1));
    // A path with non-ASCII UTF-8 bytes, three groups and a current index of -1.
    put(state, "three", hostState("/i/\xC3\xA9t\xC3\xA9.vyx", 3, -1));
    // With zero groups the block ends in the two 4-byte integers; dropping the last 8 bytes
    // removes both and leaves only the path and settings.
    put(state, "settingsOnly", [] {
        auto b = hostState("/i/z.vyx", 0, -1);
        b.resize(b.size() - 8);
        return b;
    }());
    put(load, "external", buildInstrument(instrument(false, true)));
    put(load, "embedded16", buildInstrument(instrument(true, true)));
    put(load, "embeddedFloat", buildInstrument(instrument(true, false)));
    // A default instrument with its group list cleared, so the file holds no groups.
    FixtureInstrument empty;
    empty.groups.clear();
    put(load, "empty", buildInstrument(empty));
    put(info, "external", buildInstrument(instrument(false, true)));
    // A default instrument with version 150 and a colour set.
    put(info, "old",
        []
        {
            FixtureInstrument fi;
            fi.version = 150;
            fi.settings.colour = 0xff102030;
            return buildInstrument(fi);
        }());

    // Four bit depths times two channel counts give eight files, named w8_1 through w32_2.
    for (int bits : { 8, 16, 24, 32 })
        for (int channels : { 1, 2 })
        {
            WaveDescription s;
            s.bits = bits;
            s.channels = channels;
            for (int i = 0; i < 24 * channels; ++i)
                s.samples.push_back(bits == 8 ? (i * 11) & 0xff : i * (1 << (bits - 9)));
            // Only stereo files get a sampler chunk. Only the 24-bit files get an extra chunk with
            // a three-byte payload before the data.
            s.withSampler = channels == 2;
            s.loops = { { 2, 20 } };
            if (bits == 24)
                s.chunksBeforeData.push_back({ "odd ", { 1, 2, 3 } });
            put(wave, std::string("w").append(std::to_string(bits)).append("_").append(std::to_string(channels)),
                buildWave(s));
        }

    // Player layouts: the built-in one, and one with an image and every kind of control.
    const auto layouts = root / "LayoutLoad";
    // The built-in layout resource, copied byte for byte.
    put(layouts, "default", { lumo_res::DefaultLayout_xml, lumo_res::DefaultLayout_xml + lumo_res::DefaultLayout_xml_size });
    // The meter bar PNG is base64-encoded and inlined as image 1 of the kinds layout.
    const auto bar = juce::MemoryBlock(lumo_res::PlayerMeterBar_png, lumo_res::PlayerMeterBar_png_size).toBase64Encoding();
    const std::string kinds = "<Player width=\"300\" height=\"200\" website=\"http://example.com\"><Images><1>"
        + bar.toStdString()
        + "</1></Images><label 8=\"x\" 5=\"36\" 7=\"14\"/><keyboard 4=\"36,60\" 2=\"1\" 3=\"1\"/>"
          "<knob 1=\"1\" 11=\"2\"/><knob/><Combo 2=\"102\"/><Button 8=\"b\"/><button 1=\"1\" 10=\"61\"/>"
          "<fader 1=\"1\"/><meter 1=\"1\" 3=\"1\"/><vu 4=\"-40,6\" 11=\"30\"/></Player>";
    put(layouts, "kinds", { kinds.begin(), kinds.end() });
    // A 1 x 1 GIF with a transparent colour, for the GIF reader.
    const unsigned char gifBytes[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
        '!', 0xf9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';' };
    // The GIF bytes are inlined as image 1 in the same base64 way as the PNG.
    const std::string gif = "<Player><Images><1>" + juce::MemoryBlock(gifBytes, sizeof(gifBytes)).toBase64Encoding().toStdString()
        + "</1></Images><meter 1=\"1\"/><button 1=\"1\"/></Player>";
    put(layouts, "gif", { gif.begin(), gif.end() });
    // PNG images whose data goes on inflating after their one row: one whose
    // data outruns the image by far, one read only up to its row.
    const auto pngText = [](const std::vector<uint8_t>& png) {
        // Turns raw image bytes into the base64 text that a layout's Images element holds.
        return juce::MemoryBlock(png.data(), png.size()).toBase64Encoding().toStdString();
    };
    // Two images, numbered 1 and 2, come from the same colour with different arguments, matching
    // the two cases in the comment above.
    const std::string inflating = "<Player><Images><1>" + pngText(pngInflatingPastItsRow(0x336699cc, 17, false)) + "</1><2>"
        + pngText(pngInflatingPastItsRow(0x336699cc, 2, true)) + "</2></Images><meter 1=\"1\"/><button 1=\"2\"/></Player>";
    put(layouts, "pngInflating", { inflating.begin(), inflating.end() });
    // Errors leave this function by throwing tools::UsageError or tools::Failure, so it returns 0
    // only once every seed has been written.
    return 0;
}

int main(int argc, char** argv)
{
    // tools::toolMain receives the tool name, help text and arguments, and calls makeSeeds with
    // them.
    return tools::toolMain("make_fuzz_seeds", kHelp, argc, argv, makeSeeds);
}
