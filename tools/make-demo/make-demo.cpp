// make-demo OUTDIR: writes OUTDIR/Demo.vyx and its WAVE samples (OUTDIR/Samples),
// all synthesized: a looped string pad below F4, a plucked string (a noise
// burst in a tuned delay loop, two takes in turn) from F4 up, and a bell of
// inharmonic partials switched on from the panel. Chorus and reverb are on.
// The instrument has a player layout of its own, with its own artwork (drawn
// by tools/player-images) and every kind of control.
#include "InstrumentWriter.h"
#include "ToolArguments.h"
#include "WaveWriter.h"
#include "lumo_res.h"
#include "player-images/DemoPanel.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace fixtures;

namespace
{

const char* const kHelp = "usage: make-demo OUTDIR\n"
                          "Writes the demo instrument OUTDIR/Demo.vyx and its samples (OUTDIR/Samples), all\n"
                          "synthesized: a pad below F4, a plucked string from F4 up, a bell switched on from\n"
                          "the panel; chorus and reverb on. Prints the instrument file's path.\n";

constexpr int kRate = 44100;
constexpr double kTwoPi = 2.0 * M_PI;
// Zones play their samples at most half an octave up: partials stay below
// this before transposition, so none passes the Nyquist frequency after it.
constexpr double kHighestPartialHz = 13500.0;

double noteHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A fixed, portable sequence in -1..1 (xorshift32).
struct Noise
{
    uint32_t state;
    double next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state / 2147483648.0 - 1.0;
    }
};

// Scales the channels together so the loudest sample reaches peak, as 16-bit samples.
std::vector<int32_t> toSamples16(const std::vector<double>& interleaved, double peak)
{
    double largest = 1e-9;
    for (double v : interleaved)
        largest = std::max(largest, std::fabs(v));
    std::vector<int32_t> out;
    out.reserve(interleaved.size());
    for (double v : interleaved)
        out.push_back(static_cast<int32_t>(std::lround(std::clamp(v * peak / largest, -1.0, 1.0) * 32767.0)));
    return out;
}

// A string pad: on each side two sawtooth-like voices, a few cents apart, each
// partial a whole number of cycles over the loop, so that the loop joins
// without a seam. The attack swells and opens from dark to bright before the
// loop starts. Returns the sample; tuneCents corrects the pitch the whole
// cycles round to.
struct PadSample
{
    WaveDescription wave;
    int loopStart = 0, loopEnd = 0;
    float tuneCents = 0.0f;
};

PadSample pad(int root)
{
    constexpr int attackFrames = kRate / 2;
    constexpr int loopFrames = 3 * kRate;
    constexpr int frames = attackFrames + loopFrames + 64; // a little past the loop for interpolation
    constexpr double openSeconds = 0.4;

    const double f0 = noteHz(root);
    const long cycles = std::lround(f0 * loopFrames / kRate);
    const long spread = std::max(1L, std::lround(cycles * 0.0035)); // about 6 cents
    PadSample p;
    p.tuneCents = static_cast<float>(1200.0 * std::log2(f0 * loopFrames / kRate / static_cast<double>(cycles)));

    std::vector<double> table(loopFrames);
    for (int k = 0; k < loopFrames; ++k)
        table[static_cast<size_t>(k)] = std::sin(kTwoPi * k / loopFrames);

    std::vector<double> out(static_cast<size_t>(frames) * 2, 0.0);
    Noise noise { 0x2545f491u + static_cast<uint32_t>(root) };
    // Voice 0 is the same on both sides; the others are a few cents up on the left, down on the right.
    const struct
    {
        long cycles;
        int side; // 0 left, 1 right, 2 both
    } voices[] = { { cycles, 2 }, { cycles + spread, 0 }, { cycles - spread, 1 } };
    for (const auto& voice : voices)
        for (long h = 1; h * voice.cycles * kRate / loopFrames < kHighestPartialHz; ++h)
        {
            const double hz = static_cast<double>(h * voice.cycles) * kRate / loopFrames;
            // A sawtooth's 1/h, softened above 3 kHz.
            const double amplitude = 1.0 / static_cast<double>(h) / std::sqrt(1.0 + (hz / 3000.0) * (hz / 3000.0));
            const long step = h * voice.cycles;
            const long phase = static_cast<long>((noise.next() + 1.0) * 0.5 * loopFrames);
            for (int i = 0; i < frames; ++i)
            {
                double a = amplitude;
                if (i < attackFrames)
                {
                    // Opens from a 500 Hz low-pass to the whole spectrum over the attack.
                    const double t = std::min(1.0, static_cast<double>(i) / kRate / openSeconds);
                    const double cutoff = 500.0 * std::pow(kHighestPartialHz / 500.0, t * t);
                    a *= t >= 1.0 ? 1.0 : 1.0 / std::sqrt(1.0 + std::pow(hz / cutoff, 4.0));
                }
                const double v = a * table[static_cast<size_t>((step * i + phase) % loopFrames)];
                if (voice.side != 1)
                    out[static_cast<size_t>(i) * 2] += v;
                if (voice.side != 0)
                    out[static_cast<size_t>(i) * 2 + 1] += v;
            }
        }
    for (int i = 0; i < attackFrames; ++i)
    {
        const double t = std::min(1.0, static_cast<double>(i) / kRate / openSeconds);
        const double swell = t * t * (3.0 - 2.0 * t);
        out[static_cast<size_t>(i) * 2] *= swell;
        out[static_cast<size_t>(i) * 2 + 1] *= swell;
    }

    p.wave.channels = 2;
    p.wave.withSampler = true;
    p.wave.unityNote = static_cast<uint8_t>(root);
    p.loopStart = attackFrames;
    p.loopEnd = attackFrames + loopFrames;
    p.wave.loops = { { p.loopStart, p.loopEnd } };
    p.wave.samples = toSamples16(out, 0.5);
    return p;
}

// A plucked string: a burst of noise, coloured by where it is plucked, goes
// round a delay loop tuned to the pitch (a fractional delay by an all-pass),
// losing its highs on each round.
WaveDescription pluck(int root, int take)
{
    constexpr double seconds = 2.2;
    const int frames = static_cast<int>(seconds * kRate);
    const double f0 = noteHz(root);
    const double period = kRate / f0;
    // The loop: D samples, 0.5 for the two-point average, frac for the all-pass.
    const int delay = static_cast<int>(std::floor(period - 0.5 - 0.1));
    const double frac = period - 0.5 - delay;
    const double c = (1.0 - frac) / (1.0 + frac);
    const double t60 = 3.0 * std::pow(261.6 / f0, 0.4);
    const double loss = std::pow(10.0, -3.0 / (t60 * f0));

    // The burst: noise through two low-passes (darker for the second take), and
    // a comb for the pluck position.
    Noise noise { 0x9e3779b9u * static_cast<uint32_t>(root * 2 + take + 1) };
    const double cutoff = take == 0 ? 6000.0 : 4000.0;
    const double smoothing = 1.0 - std::exp(-kTwoPi * cutoff / kRate);
    const int pick = std::max(1, static_cast<int>(std::lround(delay * (take == 0 ? 0.13 : 0.21))));
    std::vector<double> burst(static_cast<size_t>(delay));
    double once = 0.0, twice = 0.0;
    for (double& v : burst)
    {
        once += (noise.next() - once) * smoothing;
        twice += (once - twice) * smoothing;
        v = twice;
    }
    std::vector<double> loop(static_cast<size_t>(delay));
    double mean = 0.0;
    for (int i = 0; i < delay; ++i)
    {
        loop[static_cast<size_t>(i)] = burst[static_cast<size_t>(i)] - (i >= pick ? burst[static_cast<size_t>(i - pick)] : 0.0);
        mean += loop[static_cast<size_t>(i)] / delay;
    }
    for (double& v : loop)
        v -= mean;

    std::vector<double> out(static_cast<size_t>(frames));
    double previous = 0.0, apIn = 0.0, apOut = 0.0, dcIn = 0.0, dcOut = 0.0;
    size_t at = 0;
    for (int i = 0; i < frames; ++i)
    {
        const double y = loop[at];
        const double average = 0.5 * (y + previous);
        previous = y;
        const double shifted = c * average + apIn - c * apOut;
        apIn = average;
        apOut = shifted;
        loop[at] = loss * shifted;
        at = (at + 1) % loop.size();
        // A gentle high-pass keeps any offset out.
        dcOut = y - dcIn + 0.995 * dcOut;
        dcIn = y;
        const double fadeOut = std::min(1.0, (frames - 1 - i) / (0.03 * kRate));
        out[static_cast<size_t>(i)] = dcOut * fadeOut;
    }

    WaveDescription s;
    s.withSampler = true;
    s.unityNote = static_cast<uint8_t>(root);
    s.samples = toSamples16(out, 0.7);
    return s;
}

// A bell: inharmonic partials (hum, prime, tierce, quint, nominal and above),
// each a pair a fraction of a hertz apart so that it beats, the higher ones
// dying sooner, over a short noise strike.
WaveDescription bell(int root)
{
    constexpr double seconds = 3.5;
    const int frames = static_cast<int>(seconds * kRate);
    const double f0 = noteHz(root);
    const struct
    {
        double ratio, amplitude, t60;
    } partials[] = {
        { 0.5, 0.30, 4.5 }, { 1.0, 0.45, 3.2 }, { 1.183, 0.30, 2.4 }, { 1.506, 0.22, 1.9 }, { 2.0, 0.50, 1.7 },
        { 2.514, 0.18, 1.1 }, { 2.662, 0.20, 1.0 }, { 3.011, 0.16, 0.8 }, { 4.166, 0.12, 0.55 },
        { 5.433, 0.09, 0.4 }, { 6.796, 0.06, 0.3 }, { 8.215, 0.045, 0.22 }, { 9.86, 0.03, 0.16 },
    };
    std::vector<double> out(static_cast<size_t>(frames), 0.0);
    Noise noise { 0x6b43a9b5u + static_cast<uint32_t>(root) };
    for (const auto& p : partials)
    {
        const double hz = f0 * p.ratio;
        if (hz >= kHighestPartialHz)
            continue;
        const double beat = 0.35 + 0.5 * (noise.next() + 1.0); // hertz between the pair
        const double decay = std::log(1000.0) / p.t60;
        const double phase = (noise.next() + 1.0) * M_PI;
        for (int i = 0; i < frames; ++i)
        {
            const double t = static_cast<double>(i) / kRate;
            const double pair = std::sin(kTwoPi * hz * t + phase) + 0.6 * std::sin(kTwoPi * (hz + beat) * t);
            out[static_cast<size_t>(i)] += p.amplitude * std::exp(-decay * t) * pair;
        }
    }
    // The strike: 8 ms of bright noise, and a 1 ms rise so the start does not click.
    double previousNoise = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        const double n = noise.next();
        const double bright = n - previousNoise; // differenced: mostly highs
        previousNoise = n;
        out[static_cast<size_t>(i)] = out[static_cast<size_t>(i)] * std::min(1.0, t / 0.001)
            + 0.25 * bright * std::exp(-t / 0.008);
        out[static_cast<size_t>(i)] *= std::min(1.0, (frames - 1 - i) / (0.05 * kRate));
    }
    WaveDescription s;
    s.withSampler = true;
    s.unityNote = static_cast<uint8_t>(root);
    s.samples = toSamples16(out, 0.6);
    return s;
}

// An image of the layout in the framework's text form.
std::string layoutImage(const unsigned char* data, size_t size)
{
    return juce::MemoryBlock(data, size).toBase64Encoding().toStdString();
}

std::string box(int x, int y, int width, int height)
{
    return "x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(width)
        + "\" height=\"" + std::to_string(height) + "\"";
}

std::string box(const demo_panel::Box& b)
{
    return box(b.x, b.y, b.width, b.height);
}

// A caption: centred (justification 36) unless told otherwise.
std::string caption(int x, int y, int width, const std::string& text, int justification = 36)
{
    return "<label " + box(x, y, width, 16) + " 8=\"" + text + "\" 5=\"" + std::to_string(justification)
        + "\" 7=\"13\" 16777957=\"ffbfd4e6\"/>\n";
}

// The demo's player. Image 1: the knob filmstrip; 2: the LED switch; 3: the
// meter bar; 4: the VU filmstrip.
std::string demoLayout()
{
    using namespace demo_panel;
    const std::string textButton = R"( 16777572="ff2b3440" 16777573="ff3aa6d8" 16777957="ffffffff")";
    std::string x = R"(<?xml version="1.0" encoding="UTF-8"?>
<player width=")" + std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + R"(">
<images><1>)" + layoutImage(lumo_res::DemoKnob_png, lumo_res::DemoKnob_png_size)
        + "</1><2>" + layoutImage(lumo_res::DemoButton_png, lumo_res::DemoButton_png_size) + "</2><3>"
        + layoutImage(lumo_res::DemoMeterBar_png, lumo_res::DemoMeterBar_png_size) + "</3><4>"
        + layoutImage(lumo_res::DemoVUMeter_png, lumo_res::DemoVUMeter_png_size) + "</4></images>\n";

    // Header: the title and the instrument's name (a click opens the instrument
    // menu); the current group (a click opens the group menu) and how it chooses its zones.
    x += "<label " + box(16, 6, 88, 30) + R"( 8="Lumo62" 5="33" 7="24" 16777957="ffffffff"/>)" + "\n";
    x += "<label " + box(104, 6, 180, 30) + R"( 2="1" 5="33" 7="24" 16777957="ff6fd3ff"/>)" + "\n";
    x += caption(300, 13, 48, "Group", 34);
    x += "<label " + box(352, 13, 76, 16) + R"( 2="2" 5="33" 7="13" 16777957="ff6fd3ff"/>)" + "\n";
    x += caption(430, 13, 80, "Zone choice", 34);
    x += "<combo " + box(514, 9, 114, 24)
        + R"( 2="101" 16779876="ffffffff" 16780132="ff1b2028" 16780388="ff58b4d8" 16780900="ff58b4d8"/>)" + "\n";

    // The current group's envelope, and the instrument's pan.
    const char* const knobNames[] = { "Attack", "Decay", "Sustain", "Release" };
    for (int k = 0; k < 4; ++k)
    {
        const int left = kKnobLeft + kKnobPitch * k;
        x += "<knob " + box(left, kKnobTop, kKnobSize, kKnobSize) + " 1=\"1\" 11=\"" + std::to_string(kKnobFrames)
            + "\" 2=\"" + std::to_string(101 + k) + "\"/>\n";
        x += caption(left - 8, kCaptionTop, kKnobSize + 16, knobNames[k]);
    }
    x += "<knob " + box(kPan) + R"( 2="3" 16782198="ff0a1822" 16782197="ff58b4d8"/>)" + "\n";
    x += caption(kPan.x - 14, kCaptionTop, kPan.width + 28, "Pan");

    // Volume, levels and the VU meter over the same range as the level bars' scale.
    x += "<fader " + box(kFader) + " 2=\"2\"/>\n";
    x += caption(kFader.x - 14, kFader.bottom() + 2, kFader.width + 28, "Volume");
    x += "<meter " + box(kMeterLeft) + " 1=\"3\" 2=\"33\"/>\n";
    x += "<meter " + box(kMeterRight) + " 1=\"3\" 2=\"34\"/>\n";
    x += caption(static_cast<int>(kMeterLeft.centreX()) - 10, kFader.bottom() + 2, 20, "L");
    x += caption(static_cast<int>(kMeterRight.centreX()) - 10, kFader.bottom() + 2, 20, "R");
    x += "<vu " + box(kVu) + " 1=\"4\" 2=\"33\" 4=\"" + std::to_string(static_cast<int>(kVuLowestDb)) + ","
        + std::to_string(static_cast<int>(kVuHighestDb)) + "\"/>\n";
    x += caption(kVu.x, kFader.bottom() + 2, kVu.width, "Output");

    // Effects, each switched by an LED button with its name beside it.
    const struct
    {
        const char* name;
        int code;
    } effects[] = { { "Chorus", 202 }, { "Reverb", 203 } };
    for (int e = 0; e < 2; ++e)
    {
        const int top = 88 + 50 * e;
        x += caption(kEffectsLeft - 10, top - 18, kSwitchWidth + 20, effects[e].name);
        x += "<button " + box(kEffectsLeft, top, kSwitchWidth, kSwitchHeight) + " 1=\"2\" 3=\"1\" 2=\""
            + std::to_string(effects[e].code) + "\"/>\n";
    }

    // Commands, a chord to try, the bell layer and what plays.
    x += "<button " + box(16, kRowTop, 56, 26) + R"( 8="Stop" 2="9")" + textButton + "/>\n";
    x += "<button " + box(80, kRowTop, 56, 26) + R"( 8="Prev" 2="4")" + textButton + "/>\n";
    x += "<button " + box(140, kRowTop, 56, 26) + R"( 8="Next" 2="5")" + textButton + "/>\n";
    const struct
    {
        const char* name;
        int note;
    } chord[] = { { "C3", 48 }, { "E3", 52 }, { "G3", 55 } };
    for (int n = 0; n < 3; ++n)
        x += "<button " + box(214 + 38 * n, kRowTop, 34, 26) + " 8=\"" + chord[n].name + "\" 2=\"10\" 10=\""
            + std::to_string(chord[n].note) + "\"" + textButton + "/>\n";
    // The bell is group 2 (mask 4), switched on and off by hand.
    x += "<button " + box(kBellSwitch) + R"( 1="2" 3="1" 2="102" 9="4"/>)" + "\n";
    x += caption(394, kRowTop + 5, 70, "Bell layer", 33);
    x += caption(470, kRowTop + 5, 56, "Playing", 34);
    x += "<label " + box(530, kRowTop + 5, 100, 16) + R"( 2="3" 5="33" 7="13" 16777957="ff6fd3ff"/>)" + "\n";

    x += "<keyboard " + box(kKeyboard) + R"( 4="36,96" 3="1" 2="1"/>)" + "\n</player>\n";
    return x;
}

int makeDemo(const std::vector<std::string>& args)
{
    const tools::Arguments parsed = tools::parseArguments(args, {});
    if (parsed.positional.size() != 1)
        throw tools::UsageError("needs one OUTDIR");
    const std::string out = parsed.positional[0];
    const std::string samples = out + "/Samples";
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::u8path(samples), error);
    if (error)
        throw tools::Failure("cannot make the folder " + samples + ": " + error.message());
    auto sample = [&](const std::string& name, const WaveDescription& description)
    {
        const std::string path = samples + "/" + name;
        if (!writeWave(path, description))
            throw tools::Failure("cannot write " + path);
        return "Samples/" + name;
    };

    FixtureInstrument fi;
    fi.name = "Demo";
    fi.maker = "Lumo62";
    fi.extraText = "Synthesized demo instrument";
    fi.layout = demoLayout();
    fi.image.assign(lumo_res::DemoBackground_png, lumo_res::DemoBackground_png + lumo_res::DemoBackground_png_size);
    fi.settings.colour = 0xff2a6f97;
    fi.settings.volume = 0.0f;
    fi.settings.chorusOn = 1;
    fi.settings.chorusFrequency = 0.45f;
    fi.settings.chorusMod = 0.25f;
    fi.settings.chorusMix = 0.3f;
    fi.settings.reverbOn = 1;
    fi.settings.reverbSize = 0.6f;
    fi.settings.reverbDamping = 0.45f;
    fi.settings.reverbWidth = 0.9f;
    fi.settings.reverbMix = 0.22f;

    // Pad: three looped zones up to E4.
    FixtureGroup padGroup { "Pad", defaultGroupSettings(), {} };
    padGroup.settings.active = 1;
    padGroup.settings.keyHigh = 64;
    padGroup.settings.volume = -4.0f; // under the melody
    const int padRoots[] = { 36, 48, 60 };
    const int padBounds[][2] = { { 0, 41 }, { 42, 53 }, { 54, 64 } };
    for (int k = 0; k < 3; ++k)
    {
        const int root = padRoots[k];
        const PadSample p = pad(root);
        MZoneSettings z = zoneSettings(padBounds[k][0], padBounds[k][1], root);
        z.loopMode = 2;
        z.loopStart = p.loopStart;
        z.loopEnd = p.loopEnd;
        z.tune = p.tuneCents;
        z.attack = 60.0f;
        z.decay = 900.0f;
        z.sustain = -3.0f;
        z.release = 700.0f;
        padGroup.zones.push_back({ sample("pad_" + std::to_string(root) + ".wav", p.wave), z, {} });
    }

    // Pluck: from F4 up, two takes per zone in turn.
    FixtureGroup pluckGroup { "Pluck", defaultGroupSettings(), {} };
    pluckGroup.settings.active = 1;
    pluckGroup.settings.keyLow = 65;
    pluckGroup.settings.zoneChoice = 1;
    const int pluckRoots[] = { 72, 84 };
    const int pluckBounds[][2] = { { 65, 77 }, { 78, 127 } };
    for (int k = 0; k < 2; ++k)
        for (int take = 0; take < 2; ++take)
        {
            MZoneSettings z = zoneSettings(pluckBounds[k][0], pluckBounds[k][1], pluckRoots[k]);
            z.release = 250.0f;
            z.pan = take == 0 ? -0.15f : 0.15f;
            const std::string name = "pluck_" + std::to_string(pluckRoots[k]) + (take == 0 ? "a.wav" : "b.wav");
            pluckGroup.zones.push_back({ sample(name, pluck(pluckRoots[k], take)), z, {} });
        }

    // Bell: switched on by the player ("Manual"), layered from C4 to F7.
    FixtureGroup bellGroup { "Bell", defaultGroupSettings(), {} };
    bellGroup.settings.selectionMode = 5;
    bellGroup.settings.keyLow = 60;
    bellGroup.settings.keyHigh = 101;
    const int bellRoots[] = { 72, 84, 96 };
    const int bellBounds[][2] = { { 60, 77 }, { 78, 89 }, { 90, 101 } };
    for (int k = 0; k < 3; ++k)
    {
        MZoneSettings z = zoneSettings(bellBounds[k][0], bellBounds[k][1], bellRoots[k]);
        z.release = 1500.0f;
        z.volume = -8.0f; // a layer over the others
        bellGroup.zones.push_back({ sample("bell_" + std::to_string(bellRoots[k]) + ".wav", bell(bellRoots[k])), z, {} });
    }

    fi.groups = { padGroup, pluckGroup, bellGroup };
    const std::string path = out + "/Demo.vyx";
    if (!writeInstrument(path, fi))
        throw tools::Failure("cannot write " + path);
    std::printf("%s\n", path.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return tools::toolMain("make-demo", kHelp, argc, argv, makeDemo);
}
