#include "MLFO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{

// At a sample rate of 256 Hz a rate of r Hz steps the phase by r table entries
// per tick, so rates of powers of two place the phase exactly.
MLFO makeStepper(int32_t waveform, float entriesPerTick)
{
    MLFO lfo;
    lfo.setSampleRate(256.0f);
    lfo.setFrequency(entriesPerTick);
    lfo.setWaveform(waveform);
    return lfo;
}

void tickTimes(MLFO& lfo, int n)
{
    for (int i = 0; i < n; ++i)
        lfo.tick();
}

// The triangle written as one piecewise-linear function of the position 0..256.
long double triangleAt(long double pos)
{
    if (pos <= 64)
        return pos / 64;
    if (pos <= 192)
        return (128 - pos) / 64;
    return (pos - 256) / 64;
}

TEST(LFO, StartsAsThreeHertzTriangleAt44100)
{
    MLFO lfo;
    EXPECT_EQ(lfo.getSampleRate(), 44100.0f);
    EXPECT_EQ(lfo.getPhase(), 0u);
    EXPECT_EQ(lfo.getIncrement(), 292174u);
    for (int i = 0; i < MLFO::tableSize; ++i)
        EXPECT_EQ(lfo.getTableEntry(i), static_cast<float>(triangleAt(i))) << i;
}

TEST(LFO, FrequencyIncrementsAtTheRatesTheyAreSetFor)
{
    MLFO lfo;
    lfo.setSampleRate(48000.0f);
    lfo.setFrequency(3.0f);
    EXPECT_EQ(lfo.getIncrement(), static_cast<uint32_t>(std::trunc(768.0L / 48000.0L * 16777216.0L)));
    EXPECT_EQ(lfo.getIncrement(), 268435u);

    lfo.setSampleRate(44100.0f);
    lfo.setFrequency(0.0f);
    EXPECT_EQ(lfo.getIncrement(), 0u);
    lfo.setFrequency(1.0f);
    // f = increment x rate / 2^32, about 0.00001 Hz resolution.
    EXPECT_NEAR(lfo.getIncrement() * 44100.0L / 4294967296.0L, 1.0L, 0.00002L);
}

TEST(LFO, SampleRateChangeKeepsTheFrequency)
{
    MLFO lfo;
    lfo.setFrequency(3.0f);
    lfo.setSampleRate(48000.0f);
    EXPECT_EQ(lfo.getIncrement(), 268435u);
    lfo.setSampleRate(44100.0f);
    EXPECT_EQ(lfo.getIncrement(), 292174u);
}

TEST(LFO, UnusableSampleRatesFallBackTo44100)
{
    for (float rate : { 0.0f, -48000.0f, std::nanf("") })
    {
        MLFO lfo;
        lfo.setSampleRate(96000.0f);
        lfo.setSampleRate(rate);
        EXPECT_EQ(lfo.getSampleRate(), 44100.0f) << rate;
        EXPECT_EQ(lfo.getIncrement(), 292174u) << rate;
    }
}

TEST(LFO, RatesThatCannotBeAnIncrementAreClamped)
{
    const uint32_t largest = 4294967040u; // the largest float below 2^32
    struct Case
    {
        float rate;
        uint32_t increment;
    };
    const Case cases[] = {
        { -3.0f, 0u }, { -INFINITY, 0u }, { std::nanf(""), 0u }, { 1e30f, largest }, { INFINITY, largest },
        { 44100.0f, largest }, // one cycle per sample is 2^32, one past the top
    };
    for (const Case& c : cases)
    {
        MLFO lfo;
        lfo.setFrequency(c.rate);
        EXPECT_EQ(lfo.getIncrement(), c.increment) << c.rate;
    }
    // Just below one cycle per sample still fits and keeps its exact value.
    MLFO lfo;
    lfo.setFrequency(44000.0f);
    EXPECT_NEAR(static_cast<long double>(lfo.getIncrement()), 44000.0L / 44100.0L * 4294967296.0L, 512.0L);
    // Normal rates keep the single-precision increment, which can differ from
    // the exact quotient by one step.
    lfo.setFrequency(20.0f);
    volatile float steps = 20.0f;
    steps = steps * 256.0f;
    steps = steps / 44100.0f;
    steps = steps * 16777216.0f;
    EXPECT_EQ(lfo.getIncrement(), static_cast<uint32_t>(steps));
    EXPECT_EQ(lfo.getIncrement(), 1947831u);
    EXPECT_EQ(static_cast<uint32_t>(std::trunc(20.0L * 256 / 44100 * 16777216)), 1947830u);
}

TEST(LFO, TicksInterpolateAndWrapThePhase)
{
    MLFO lfo = makeStepper(MLFO::triangle, 0.25f);
    EXPECT_EQ(lfo.getIncrement(), 1u << 22);
    for (int n = 0; n < 2048; ++n)
    {
        const uint32_t p = lfo.getPhase();
        const float out = lfo.tick();
        EXPECT_NEAR(out, static_cast<double>(triangleAt(p / 16777216.0L)), 1e-6) << n;
        EXPECT_EQ(lfo.getPhase(), static_cast<uint32_t>(p + (1u << 22)));
    }
    // Half a cycle per tick: the phase wraps back to 0 after two ticks.
    MLFO fast = makeStepper(MLFO::square, 128.0f);
    EXPECT_EQ(fast.getIncrement(), 1u << 31);
    tickTimes(fast, 2);
    EXPECT_EQ(fast.getPhase(), 0u);
}

TEST(LFO, RateZeroHoldsTheCurrentValue)
{
    MLFO lfo = makeStepper(MLFO::sine, 0.25f);
    tickTimes(lfo, 41);
    lfo.setFrequency(0.0f);
    const float held = lfo.tick();
    EXPECT_NE(held, 0.0f);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(lfo.tick(), held);
}

TEST(LFO, SquareAndSawCrossInOneTableStep)
{
    // Square: 1 up to entry 127, -1 from 128; between them the output passes 0.
    MLFO square = makeStepper(MLFO::square, 0.25f);
    tickTimes(square, 127 * 4);
    const float expectedSquare[] = { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f };
    for (float e : expectedSquare)
        EXPECT_EQ(square.tick(), e);

    // Saw: the last entry is exactly 1 and the guard -1.
    MLFO saw = makeStepper(MLFO::saw, 0.25f);
    tickTimes(saw, 255 * 4);
    const float expectedSaw[] = { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f };
    for (float e : expectedSaw)
        EXPECT_EQ(saw.tick(), e);
}

TEST(LFO, WaveformTables)
{
    MLFO lfo;
    lfo.setWaveform(MLFO::saw);
    EXPECT_EQ(lfo.getTableEntry(0), -1.0f);
    EXPECT_EQ(lfo.getTableEntry(255), 1.0f);
    EXPECT_EQ(lfo.getTableEntry(256), -1.0f);
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(lfo.getTableEntry(i), static_cast<double>(2.0L * i / 255.0L - 1.0L), 1.2e-7) << i;

    lfo.setWaveform(MLFO::square);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(lfo.getTableEntry(i), i < 128 ? 1.0f : -1.0f) << i;
    EXPECT_EQ(lfo.getTableEntry(256), 1.0f);

    // Exponential: rises from -1 to (almost) 1 over the first half and falls back.
    lfo.setWaveform(MLFO::exponential);
    const long double eMinusOne = static_cast<float>(std::exp(1.0L) - 1.0L);
    for (int i = 0; i < 128; ++i)
    {
        const long double up = 2 * (std::exp(i / 128.0L) - 1) / eMinusOne - 1;
        const long double down = 2 * (std::exp((128 - i) / 128.0L) - 1) / eMinusOne - 1;
        EXPECT_FLOAT_EQ(lfo.getTableEntry(i), static_cast<float>(up)) << i;
        EXPECT_FLOAT_EQ(lfo.getTableEntry(128 + i), static_cast<float>(down)) << i;
    }
    EXPECT_EQ(lfo.getTableEntry(0), -1.0f);
    EXPECT_EQ(lfo.getTableEntry(256), -1.0f);
    EXPECT_GT(lfo.getTableEntry(128), 0.9999998f);
}

TEST(LFO, SineTableUsesSinglePrecisionAngles)
{
    MLFO lfo;
    lfo.setWaveform(MLFO::sine);
    const float twoPi = static_cast<float>(2.0L * 3.14159265358979323846264338327950288L);
    for (int i = 0; i < MLFO::tableSize; ++i)
    {
        const float angle = static_cast<float>(i) / 256.0f * twoPi;
        EXPECT_EQ(lfo.getTableEntry(i), static_cast<float>(std::sin(static_cast<long double>(angle)))) << i;
    }
    // The rounded angles miss the exact zero crossings: sin(pi) and sin(2 pi)
    // of the single-precision angles, not 0.
    EXPECT_NEAR(lfo.getTableEntry(128), -8.742278e-8f, 1e-13f);
    EXPECT_NEAR(lfo.getTableEntry(256), 1.7484555e-7f, 1e-13f);
    EXPECT_EQ(lfo.getTableEntry(64), 1.0f);
}

TEST(LFO, EveryWaveformStaysWithinPlusMinusOneAndUnknownTypesKeepTheTable)
{
    for (int32_t w = 0; w <= 4; ++w)
    {
        MLFO lfo = makeStepper(w, 0.37f);
        for (int i = 0; i < MLFO::tableSize; ++i)
        {
            EXPECT_GE(lfo.getTableEntry(i), -1.0f);
            EXPECT_LE(lfo.getTableEntry(i), 1.0f);
        }
        for (int n = 0; n < 2000; ++n)
        {
            const float v = lfo.tick();
            ASSERT_GE(v, -1.0f);
            ASSERT_LE(v, 1.0f);
        }
        for (int32_t bad : { 5, -1, 1000 })
        {
            lfo.setWaveform(bad);
            MLFO reference;
            reference.setWaveform(w);
            for (int i = 0; i < MLFO::tableSize; ++i)
                EXPECT_EQ(lfo.getTableEntry(i), reference.getTableEntry(i));
        }
    }
}

} // namespace
