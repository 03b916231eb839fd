// The chorus's own sine: its accuracy, what it changes in the chorus and in the whole
// chain against the C library's sine, and the same chain render in the Linux and the
// Windows builds.
#include "MChorus.h"
#include "MEffectChain.h"
#include "MInstrumentSettings.h"
#include "MSine.h"
#include "EffectTestSupport.h"
#include "TestNoise.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{

// The sine against the true sine of the float phase.
constexpr double sineTolerance = 1.3e-7;
// The chorus alone against the chorus with the C library's sine, for white noise at
// half scale (the steepest signal: a delay moved by one float step changes the most).
constexpr double chorusTolerance = 1e-3;
// The chain with every stage on, against the chain with the C library's sine; also
// the largest difference allowed between the Linux and the Windows builds' renders.
constexpr double chainTolerance = 5e-5;

using Sine = float (*)(float);

float librarySine(float phase)
{
    return static_cast<float>(std::sin(static_cast<double>(phase)));
}

// ---- the sine ------------------------------------------------------------------------

TEST(SineOfPhase, StaysWithinItsBoundOverTheWholePeriod)
{
    const float period = 4.0f * std::acos(0.0f);
    double worst = 0.0;
    const auto error = [&worst](float phase)
    {
        const double e = std::fabs(
            static_cast<double>(sineOfPhase(phase)) - static_cast<double>(std::sin(static_cast<long double>(phase))));
        worst = std::max(worst, e);
        return e;
    };
    // A dense sweep, then the 64 floats on either side of the folds' edges and the period's ends.
    constexpr int steps = 1 << 22;
    for (int i = 0; i < steps; ++i)
    {
        const float phase = period * (static_cast<float>(i) / steps);
        ASSERT_LE(error(phase), sineTolerance) << phase;
    }
    for (const float edge : { 0.0f, 1.57079637f, 3.14159274f, 4.71238911f, period })
    {
        float below = edge, above = edge;
        for (int n = 0; n < 64; ++n)
        {
            below = std::nextafter(below, -1.0f);
            above = std::nextafter(above, 10.0f);
            ASSERT_LE(error(below), sineTolerance) << below;
            ASSERT_LE(error(above), sineTolerance) << above;
        }
    }
    std::printf("sine: largest error %.3g\n", worst);
    EXPECT_EQ(sineOfPhase(0.0f), 0.0f);
    EXPECT_EQ(sineOfPhase(1.57079637f), 1.0f);
    EXPECT_EQ(sineOfPhase(4.71238911f), -1.0f);
    // Tiny phases keep their relative accuracy.
    EXPECT_EQ(sineOfPhase(1e-20f), 1e-20f);
}

TEST(SineOfPhase, OscillatorRunsOnIt)
{
    MSineOscillator o;
    o.setSampleRate(48000.0);
    o.setFrequency(1234.5f);
    for (int n = 0; n < 10000; ++n)
    {
        const float phase = o.phase;
        ASSERT_EQ(o.next(), sineOfPhase(phase)) << n;
    }
}

// ---- the chorus against the C library's sine --------------------------------------------

// The chorus's algorithm written out again with the sine as a parameter: with
// sineOfPhase it must give the stage's output bit for bit (which shows it is the same
// algorithm), with the C library's sine what the stage gave before it had its own.
struct ReferenceChorus
{
    Sine sine;
    MLinearRamp depth, mix;
    float period = 4.0f * std::acos(0.0f);
    float phaseLeft = 0.0f, phaseRight = 0.0f, incrementLeft = 0.0f, incrementRight = 0.0f;
    float delayLeft = 0.0f, delayRight = 0.0f;
    MChorusLine left, right;

    ReferenceChorus(Sine s, float rate, float frequency, float depthTarget, float mixTarget)
        : sine(s)
    {
        left.resize(static_cast<int32_t>(static_cast<double>(rate) * 0.1));
        right.resize(left.length);
        incrementLeft = frequency * period / rate;
        incrementRight = (frequency * 1.2f) * period / rate;
        for (MLinearRamp* r : { &depth, &mix })
        {
            r->current = r->target = 0.5f;
            r->setLength(MChorus::rampLength);
        }
        depth.setTarget(depthTarget);
        mix.setTarget(mixTarget);
    }

    float oscillate(float& phase, float increment) const
    {
        const float s = sine(phase);
        phase += increment;
        while (phase >= period)
            phase -= period;
        return s;
    }

    static void write(MChorusLine& line, float value)
    {
        const int32_t w = line.writePosition % line.length;
        line.buffer[w] = value;
        line.writePosition = (w + 1) % line.length;
    }

    void process(float& l, float& r)
    {
        const float d = depth.next();
        const float sL = oscillate(phaseLeft, incrementLeft);
        const float mL = static_cast<float>((static_cast<double>(sL) + 1.01) * d * 100.0);
        const float sR = oscillate(phaseRight, incrementRight);
        delayLeft = static_cast<float>(static_cast<double>(0.5f * 200.0f + mL) + 0.002);
        const float mR = static_cast<float>((static_cast<double>(sR) + 1.01) * d * 100.0);
        delayRight = static_cast<float>(static_cast<double>(mR + 0.5f * 220.0f) + 0.0015);
        const float inL = l, inR = r;
        const float yL = MChorus::readDelay(left, delayLeft);
        const float yR = MChorus::readDelay(right, delayRight);
        write(left, inL + 0.45f * yR);
        write(right, inR + 0.45f * yL);
        const float m = mix.next();
        l = (1.0f - m) * inL + m * yL;
        r = (1.0f - m) * inR + m * yR;
    }
};

// The reference signal: white noise at half scale.
struct ReferenceSignal
{
    fixtures::LcgNoise noise { 20250118u };
    void next(float& l, float& r)
    {
        l = noise.next() * 0.5f;
        r = noise.next() * 0.5f;
    }
};

constexpr double rate = 48000.0;
constexpr int frames = 96000;

// How far the float a lies from b, in steps of b's float spacing.
double floatSteps(float a, float b)
{
    const float spacing = std::nextafter(std::fabs(b), 1e30f) - std::fabs(b);
    return std::fabs(static_cast<double>(a) - b) / spacing;
}

TEST(ChorusSine, ChorusStaysWithinTheToleranceOfTheLibrarySine)
{
    struct Case
    {
        float frequency, depth, mix;
    };
    for (const Case c : { Case { 0.7f, 1.0f, 1.0f }, Case { 9.3f, 1.0f, 0.5f }, Case { 31.0f, 0.4f, 0.8f } })
    {
        SCOPED_TRACE(c.frequency);
        MChorus chorus;
        chorus.setSampleRate(static_cast<float>(rate));
        chorus.setFrequencies(c.frequency, c.frequency * 1.2f);
        chorus.setDepth(c.depth);
        chorus.setMix(c.mix);
        ReferenceChorus same(sineOfPhase, static_cast<float>(rate), c.frequency, c.depth, c.mix);
        ReferenceChorus library(librarySine, static_cast<float>(rate), c.frequency, c.depth, c.mix);
        ReferenceSignal signal;
        double worst = 0.0, worstSteps = 0.0;
        for (int n = 0; n < frames; ++n)
        {
            float l, r;
            signal.next(l, r);
            float sl = l, sr = r, ll = l, lr = r;
            chorus.process(l, r);
            same.process(sl, sr);
            library.process(ll, lr);
            ASSERT_EQ(l, sl) << n;
            ASSERT_EQ(r, sr) << n;
            // The sine's error moves the read delays by at most two float steps (the delay is
            // rounded to float twice).
            worstSteps = std::max({ worstSteps, floatSteps(chorus.currentDelayLeft(), library.delayLeft),
                floatSteps(chorus.currentDelayRight(), library.delayRight) });
            worst = std::max({ worst, std::fabs(static_cast<double>(l) - ll), std::fabs(static_cast<double>(r) - lr) });
        }
        std::printf("chorus at %g Hz: largest difference to the library sine %.3g, delays within %g float steps\n",
            c.frequency, worst, worstSteps);
        EXPECT_LE(worstSteps, 2.0);
        EXPECT_LE(worst, chorusTolerance);
    }
}

// ---- the chain with every stage on ---------------------------------------------------

MInstrumentSettings chainSettings()
{
    MInstrumentSettings s = effect_tests::allOnSettings();
    s.chorusMod = 1.0f; // the widest sweep: the sine moves the delays most
    s.chorusMix = 0.7f;
    s.chorusFrequency = 3.1f;
    return s;
}

// The chain as interleaved frames. With a sine given, the chain runs its stages up to
// the delay and the reference chorus and a reverb of the same settings follow it.
std::vector<float> renderChain(Sine chorusSine)
{
    MInstrumentSettings s = chainSettings();
    auto chain = std::make_unique<MEffectChain>();
    chain->prepare(rate);
    std::unique_ptr<ReferenceChorus> chorus;
    juce::Reverb reverb;
    if (chorusSine != nullptr)
    {
        chorus = std::make_unique<ReferenceChorus>(
            chorusSine, static_cast<float>(rate), s.chorusFrequency, s.chorusMod, s.chorusMix);
        reverb.setSampleRate(rate);
        reverb.reset();
        juce::Reverb::Parameters p;
        p.roomSize = s.reverbSize;
        p.damping = s.reverbDamping;
        p.wetLevel = s.reverbMix;
        p.dryLevel = 1.0f - s.reverbMix;
        p.width = s.reverbWidth;
        p.freezeMode = 0.0f;
        reverb.setParameters(p);
        s.chorusOn = 0;
        s.reverbOn = 0;
    }
    chain->setParameters(s);
    std::vector<float> out;
    out.reserve(2 * frames);
    ReferenceSignal signal;
    for (int n = 0; n < frames; ++n)
    {
        float l, r;
        signal.next(l, r);
        chain->processSample(l, r);
        if (chorus)
        {
            chorus->process(l, r);
            reverb.processStereo(&l, &r, 1);
        }
        out.push_back(l);
        out.push_back(r);
    }
    return out;
}

double largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
    return worst;
}

#if defined(_WIN32)
constexpr const char* thisBuild = "windows";
#else
constexpr const char* thisBuild = "linux";
#endif

// The render travels between the builds as raw little-endian floats: both are x86-64.
bool writeRender(const std::string& path, const std::vector<float>& v)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(v.data(), sizeof(float), v.size(), f) == v.size();
    return std::fclose(f) == 0 && ok;
}

std::vector<float> readRender(const std::string& path)
{
    std::vector<float> v;
    if (std::FILE* f = std::fopen(path.c_str(), "rb"))
    {
        float buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, sizeof(float), 4096, f)) > 0)
            v.insert(v.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return v;
}

// Each build checks its render against the chain with the library sine and leaves it
// in the working directory as chain-render-<build>.f32. Where LUMO_OTHER_CHAIN_RENDER
// names another build's render (tools/run-tests.sh names the Linux build's, written by
// its first stage, for the Windows build's tests), the two must agree as closely.
TEST(ChorusSine, ChainRenderMatchesTheLibrarySineAndTheOtherBuild)
{
    const std::vector<float> ours = renderChain(nullptr);
    ASSERT_EQ(ours, renderChain(sineOfPhase)) << "the reference chorus is not the stage's algorithm";
    const std::vector<float> library = renderChain(librarySine);
    for (const float v : ours)
        ASSERT_TRUE(std::isfinite(v));
    const double difference = largestDifference(ours, library);
    std::printf("chain, every stage on: largest difference to the library sine %.3g\n", difference);
    EXPECT_LE(difference, chainTolerance);
    EXPECT_TRUE(writeRender(std::string("chain-render-") + thisBuild + ".f32", ours));

    const char* other = std::getenv("LUMO_OTHER_CHAIN_RENDER");
    if (other == nullptr || *other == '\0')
        return;
    const std::vector<float> theirs = readRender(other);
    ASSERT_EQ(theirs.size(), ours.size()) << "no complete render at " << other;
    const double between = largestDifference(ours, theirs);
    std::printf("chain, every stage on: largest difference to %s %.3g\n", other, between);
    EXPECT_LE(between, chainTolerance);
}

} // namespace
