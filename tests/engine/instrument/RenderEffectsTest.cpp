// The effect chain inside the render loop: it works on the first output pair
// only, after the main filter and before the hard clip.
#include "MEffectChain.h"
#include "PlaybackHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace playback;
using fixtures::EngineRenderer;

namespace
{

constexpr int kFrames = 8192;

fixtures::FixtureInstrument twoPairInstrument(bool effectsOn)
{
    // A tone on pair 0 and the same tone on pair 1.
    const auto tone = sineFrames(330.0, 44100, 44100, 0.9);
    auto first = group("first", { zone("tone", tone, 1) });
    auto second = group("second", { zone("tone", tone, 1) });
    second.settings.outputPair = 1;
    auto fi = instrument({ first, second });
    fi.settings.filterType = 1;
    fi.settings.filterCutoff = 0.3f;
    fi.settings.volume = 6.0f; // loud enough for the clip to matter
    fi.settings.hardClip = effectsOn ? 1 : 0;
    const int32_t on = effectsOn ? 1 : 0;
    fi.settings.distortionOn = on;
    fi.settings.distortionMix = 0.1f;
    // The convolution stage outputs only the quiet convolved signal; without it
    // the chain's output goes past full scale and the clip shows.
    fi.settings.convolutionOn = 0;
    fi.settings.delayOn = on;
    fi.settings.delayTime = 0.05f;
    fi.settings.delayFeedback = 0.6f;
    fi.settings.delayMix = 0.2f;
    fi.settings.chorusOn = on;
    fi.settings.reverbOn = on;
    fi.settings.reverbMix = 0.2f;
    return fi;
}

std::vector<std::vector<float>> renderPairs(const fixtures::FixtureInstrument& fi, const fixtures::TempDir& dir,
    const char* name, MInstrumentSettings& loadedSettings)
{
    MInstrument inst;
    EXPECT_TRUE(load(inst, fi, dir, name));
    inst.setSampleRate(44100.0f);
    noteOn(inst, 60);
    EngineRenderer r(inst, 4, 256);
    r.render(kFrames);
    loadedSettings = inst.settings;
    return { r.channel(0), r.channel(1), r.channel(2), r.channel(3) };
}

TEST(RenderEffects, TheChainRunsOnPairZeroBetweenTheMainFilterAndTheClip)
{
    FakeClock clock;
    fixtures::TempDir dir;
    MInstrumentSettings withEffects {}, withoutEffects {};
    const auto wet = renderPairs(twoPairInstrument(true), dir, "wet.vyx", withEffects);
    const auto dry = renderPairs(twoPairInstrument(false), dir, "dry.vyx", withoutEffects);

    // The reference: the same chain, driven the way the engine drives its own
    // (settings at construction and load, one sample rendered by the load,
    // then the sample rate), fed with the filtered, unclipped pair 0.
    MEffectChain chain;
    MInstrument fresh;
    MInstrumentSettings defaults = fresh.settings;
    chain.setParameters(defaults);
    MInstrumentSettings s = withEffects;
    chain.setParameters(s);
    float l0 = 0.0f, r0 = 0.0f;
    chain.processSample(l0, r0);
    chain.prepare(44100.0);
    chain.setTempo(120.0f, 4);
    chain.setParameters(s);

    bool clipped = false;
    float maxOut = 0.0f;
    for (int i = 0; i < kFrames; ++i)
    {
        float l = dry[0][static_cast<size_t>(i)];
        float r = dry[1][static_cast<size_t>(i)];
        chain.processSample(l, r);
        clipped = clipped || std::fabs(l) > 1.0f || std::fabs(r) > 1.0f;
        maxOut = std::max({ maxOut, std::fabs(l), std::fabs(r) });
        ASSERT_EQ(wet[0][static_cast<size_t>(i)], std::clamp(l, -1.0f, 1.0f)) << "left, sample " << i;
        ASSERT_EQ(wet[1][static_cast<size_t>(i)], std::clamp(r, -1.0f, 1.0f)) << "right, sample " << i;
        // Pair 1 takes no effects, only the clip.
        ASSERT_EQ(wet[2][static_cast<size_t>(i)], std::clamp(dry[2][static_cast<size_t>(i)], -1.0f, 1.0f)) << i;
        ASSERT_EQ(wet[3][static_cast<size_t>(i)], std::clamp(dry[3][static_cast<size_t>(i)], -1.0f, 1.0f)) << i;
    }
    // The case shows the order: the chain's output went past full scale and the
    // clip caught it.
    EXPECT_TRUE(clipped) << maxOut;
    // And the effects changed the first pair.
    EXPECT_FALSE(std::equal(wet[0].begin(), wet[0].end(), dry[0].begin()));
}

TEST(RenderEffects, ADelayedEchoFollowsANoteOnThePairZeroOnly)
{
    FakeClock clock;
    fixtures::TempDir dir;
    // A short burst, then silence: whatever pair 0 holds later is the echo.
    auto burst = sineFrames(440.0, 44100, 2205, 0.5);
    auto first = group("first", { zone("burst", burst, 1) });
    auto second = group("second", { zone("burst", burst, 1) });
    second.settings.outputPair = 1;
    auto fi = instrument({ first, second });
    fi.settings.delayOn = 1;
    fi.settings.delayTime = 0.25f;
    fi.settings.delayFeedback = 0.3f;
    fi.settings.delayMix = 0.5f;
    MInstrument inst;
    ASSERT_TRUE(load(inst, fi, dir));
    inst.setSampleRate(44100.0f);
    noteOn(inst, 60);
    EngineRenderer r(inst, 4, 512);
    r.render(44100);
    // The burst ends after 50 ms; its echo arrives at 250 ms.
    const int echoStart = 11025;
    EXPECT_GT(fixtures::peak(r.channel(0).data() + echoStart, 2205), 0.05);
    EXPECT_TRUE(fixtures::silent(r.channel(2), 4410, 44100 - 4410));
    EXPECT_TRUE(fixtures::silent(r.channel(3), 4410, 44100 - 4410));
}

} // namespace
