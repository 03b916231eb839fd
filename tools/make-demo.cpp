// make-demo OUTDIR: writes OUTDIR/Demo.vyx and its WAVE samples (OUTDIR/Samples),
// all synthesized: a looped, crossfaded pad across the keyboard, a round-robin
// pluck on the second output pair and a bell group switched on by hand. The
// instrument has a player layout of its own, with its own artwork (drawn by
// tools/player-images) and every kind of control.
#include "InstrumentWriter.h"
#include "WaveWriter.h"
#include "lumo_res.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace fixtures;

namespace
{

constexpr int kRate = 44100;

double noteHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

int32_t toSample(double v)
{
    return static_cast<int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

// A soft sawtooth-like pad: decaying harmonics, the right channel slightly detuned.
WaveDescription pad(int root, int frames, int loopStart, int loopEnd)
{
    WaveDescription s;
    s.channels = 2;
    s.withSampler = true;
    s.unityNote = static_cast<uint8_t>(root);
    s.loops = { { loopStart, loopEnd } };
    const double f = noteHz(root);
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        const double swell = std::min(1.0, t / 0.08);
        double l = 0, r = 0;
        for (int h = 1; h <= 6; ++h)
        {
            const double a = 0.22 / h;
            l += a * std::sin(2 * M_PI * f * h * t);
            r += a * std::sin(2 * M_PI * f * 1.003 * h * t + 0.3 * h);
        }
        s.samples.push_back(toSample(l * swell));
        s.samples.push_back(toSample(r * swell));
    }
    return s;
}

// A plucked string: bright attack, exponential decay; two variations per note.
WaveDescription pluck(int root, int variation, int frames)
{
    WaveDescription s;
    s.withSampler = true;
    s.unityNote = static_cast<uint8_t>(root);
    const double f = noteHz(root);
    const double brightness = variation == 0 ? 1.0 : 0.6;
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        double v = 0;
        for (int h = 1; h <= 8; ++h)
            v += std::pow(brightness, h - 1) / h * std::sin(2 * M_PI * f * h * t) * std::exp(-t * (2.5 + h * 1.5));
        s.samples.push_back(toSample(0.5 * v));
    }
    return s;
}

// A bell: inharmonic partials with long, partial-dependent decays.
WaveDescription bell(int root, int frames)
{
    WaveDescription s;
    s.withSampler = true;
    s.unityNote = static_cast<uint8_t>(root);
    const double f = noteHz(root);
    const double ratios[] = { 1.0, 2.76, 5.40, 8.93 };
    const double amps[] = { 0.5, 0.25, 0.15, 0.08 };
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        double v = 0;
        for (int k = 0; k < 4; ++k)
            v += amps[k] * std::sin(2 * M_PI * f * ratios[k] * t) * std::exp(-t * (1.2 + k));
        s.samples.push_back(toSample(v));
    }
    return s;
}

// An image of the layout in the framework's text form.
std::string layoutImage(const unsigned char* data, size_t size)
{
    return juce::MemoryBlock(data, size).toBase64Encoding().toStdString();
}

// The demo's player: a title, knobs from a filmstrip and a plain one, a fader,
// bar and VU meters of the output, buttons (image, text, note and toggle), a
// combo box, captions and a keyboard with note labels. Image 1 is the knob
// filmstrip (64 frames), image 2 the two-state button.
std::string demoLayout()
{
    const std::string caption = R"( 5="36" 7="13" 16777957="ffbfd4e6")";
    const std::string button = R"( 16777572="ff2b3440" 16777573="ff3aa6d8" 16777957="ffffffff")";
    std::string x = R"(<?xml version="1.0" encoding="UTF-8"?>
<player width="640" height="320">
<images><1>)" + layoutImage(lumo_res::DemoKnob_png, lumo_res::DemoKnob_png_size)
        + "</1><2>" + layoutImage(lumo_res::DemoButton_png, lumo_res::DemoButton_png_size) + R"(</2></images>
<label x="16" y="6" width="320" height="30" 8="Lumo62 Demo" 5="33" 7="24" 16777957="ffffffff"/>
<label x="16" y="44" width="300" height="14" 2="1" 5="33" 7="12" 16777957="ff6fd3ff"/>
<combo x="440" y="8" width="184" height="26" 2="101" 16779876="ffffffff" 16780132="ff1b2028" 16780388="ff58b4d8" 16780900="ff58b4d8"/>
)";
    const char* const knobNames[] = { "Attack", "Decay", "Sustain", "Release" };
    for (int k = 0; k < 4; ++k)
    {
        const int left = 20 + 72 * k;
        x += "<knob x=\"" + std::to_string(left) + R"(" y="60" 1="1" 11="64" 2=")" + std::to_string(101 + k) + "\"/>\n";
        x += "<label x=\"" + std::to_string(left - 8) + R"(" y="118" width="72" height="16" 8=")" + knobNames[k]
            + "\"" + caption + "/>\n";
    }
    x += R"(<knob x="316" y="64" width="48" height="48" 2="3" 16782198="ff0a1822" 16782197="ff58b4d8"/>
<label x="304" y="118" width="72" height="16" 8="Pan")" + caption + R"(/>
<fader x="424" y="52" width="31" height="130" 2="2"/>
<label x="404" y="184" width="72" height="16" 8="Volume")" + caption + R"(/>
<meter x="486" y="134" width="2" height="14" 2="33"/>
<meter x="492" y="134" width="2" height="14" 2="34"/>
<vu x="514" y="52" width="100" height="100" 2="33"/>
<label x="514" y="156" width="100" height="16" 8="Output")" + caption + R"(/>
<button x="20" y="192" width="20" height="20" 1="2" 2="9"/>
<label x="42" y="192" width="44" height="20" 8="Stop")" + caption + R"(/>
<button x="92" y="190" width="56" height="26" 8="Prev" 2="4")" + button + R"(/>
<button x="152" y="190" width="56" height="26" 8="Next" 2="5")" + button + R"(/>
<button x="220" y="190" width="32" height="26" 8="C" 2="10" 10="60")" + button + R"(/>
<button x="256" y="190" width="32" height="26" 8="E" 2="10" 10="64")" + button + R"(/>
<button x="292" y="190" width="32" height="26" 8="G" 2="10" 10="67")" + button + R"(/>
<button x="334" y="190" width="66" height="26" 8="Reverb" 3="1" 2="203")" + button + R"(/>
<keyboard x="12" y="240" width="616" height="72" 4="36,96" 3="1" 2="1"/>
</player>
)";
    return x;
}

MZoneSettings zone(int low, int high, int root)
{
    MZoneSettings z = zoneSettings(low, high, root);
    return z;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make-demo OUTDIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out / "Samples");
    auto sample = [&](const std::string& name, const WaveDescription& description)
    {
        if (!writeWave((out / "Samples" / name).string(), description))
        {
            std::fprintf(stderr, "make-demo: cannot write %s\n", name.c_str());
            std::exit(1);
        }
        return "Samples/" + name;
    };

    FixtureInstrument fi;
    fi.name = "Demo";
    fi.maker = "Lumo62";
    fi.extraText = "Synthesized demo instrument";
    fi.layout = demoLayout();
    fi.image.assign(lumo_res::DemoBackground_png, lumo_res::DemoBackground_png + lumo_res::DemoBackground_png_size);
    fi.settings.colour = 0xff2a6f97;
    fi.settings.volume = -3.0f;

    // Pad: five looped, crossfaded zones across the keyboard.
    FixtureGroup padGroup { "Pad", defaultGroupSettings(), {} };
    padGroup.settings.active = 1;
    const int padRoots[] = { 36, 48, 60, 72, 84 };
    const int padBounds[][2] = { { 0, 41 }, { 42, 53 }, { 54, 65 }, { 66, 77 }, { 78, 127 } };
    for (int k = 0; k < 5; ++k)
    {
        const int root = padRoots[k];
        const int frames = 2 * kRate;
        const int loopStart = kRate / 2;
        // The loop spans whole periods of the fundamental, so it joins in phase.
        const double period = kRate / noteHz(root);
        const int loopEnd = loopStart + static_cast<int>(std::lround(std::floor(1.2 * kRate / period) * period));
        MZoneSettings z = zone(padBounds[k][0], padBounds[k][1], root);
        z.loopMode = 2;
        z.loopStart = loopStart;
        z.loopEnd = loopEnd;
        z.attack = 40.0f;
        z.decay = 400.0f;
        z.sustain = -4.0f;
        z.release = 700.0f;
        z.volume = -6.0f;
        z.crossfadeType = 1;
        padGroup.zones.push_back(
            { sample("pad_" + std::to_string(root) + ".wav", pad(root, frames, loopStart, loopEnd)), z, {} });
    }

    // Pluck: round robin between two takes per range, on the second output pair.
    FixtureGroup pluckGroup { "Pluck", defaultGroupSettings(), {} };
    pluckGroup.settings.active = 1;
    pluckGroup.settings.zoneChoice = 1;
    pluckGroup.settings.outputPair = 1;
    pluckGroup.settings.volume = -4.0f;
    const int pluckRoots[] = { 48, 60, 72 };
    const int pluckBounds[][2] = { { 0, 53 }, { 54, 65 }, { 66, 127 } };
    for (int k = 0; k < 3; ++k)
        for (int v = 0; v < 2; ++v)
        {
            MZoneSettings z = zone(pluckBounds[k][0], pluckBounds[k][1], pluckRoots[k]);
            z.release = 250.0f;
            z.pan = v == 0 ? -0.2f : 0.2f;
            const std::string name = "pluck_" + std::to_string(pluckRoots[k]) + (v == 0 ? "a.wav" : "b.wav");
            pluckGroup.zones.push_back({ sample(name, pluck(pluckRoots[k], v, kRate * 6 / 5)), z, {} });
        }

    // Bell: switched on by the player ("Manual"), an octave-spanning zone.
    FixtureGroup bellGroup { "Bell", defaultGroupSettings(), {} };
    bellGroup.settings.selectionMode = 5;
    bellGroup.settings.keyLow = 60;
    bellGroup.settings.keyHigh = 108;
    MZoneSettings bz = zone(60, 108, 72);
    bz.release = 1200.0f;
    bz.volume = -3.0f;
    bellGroup.zones.push_back({ sample("bell_72.wav", bell(72, kRate * 5 / 2)), bz, {} });

    fi.groups = { padGroup, pluckGroup, bellGroup };
    const std::string path = (out / "Demo.vyx").string();
    if (!writeInstrument(path, fi))
    {
        std::fprintf(stderr, "make-demo: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}
