/*
 * Checks the engine's precomputed pitch-ratio and gain tables and the lookups semitonesToRatio and
 * dbToGain that read them. buildEngineTables has to run before the tables are read: the fixture
 * calls it in SetUp, and the concurrent test calls it on each thread. Pitch entry k holds
 * 2^((k-2400)/1200), so the index is cents offset by 2400. Gain entry k holds 10^((k-6000)/2000),
 * so the index is hundredths of a dB offset by 6000. Inputs outside the tables go to a direct
 * power, and every result is judged in long double against the exact power, with the tolerance
 * counted in float ulps.
 */
#include "MEngineTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{

// 2^-23, the spacing of floats in [1, 2), used as the unit of relative error.
constexpr long double ulp = 1.0L / (1 << 23); // of a float at 1

long double exactRatio(long double cents)
{
    // 1200 cents make one doubling of the frequency ratio.
    return std::pow(2.0L, cents / 1200.0L);
}

long double exactGain(long double hundredthsDb)
{
    // 20 dB make a factor of ten, which is 2000 hundredths of a dB.
    return std::pow(10.0L, hundredthsDb / 2000.0L);
}

// A single-precision power base^e against the exact value: the exponent is
// rounded to single precision first (relative error up to half an ulp, scaled
// by e ln(base) in the result), then the power adds about one more ulp.
void expectPowerOf(float actual, long double base, long double exponent)
{
    const long double exact = std::pow(base, exponent);
    // For example, base 2 with exponent 2 (table index 4800) allows 2*ln2/2 + 1.5, about 2.19
    // ulps.
    const long double tolerance = (std::fabs(exponent * std::log(base)) / 2 + 1.5L) * ulp;
    EXPECT_LE(std::fabs((actual - exact) / exact), tolerance) << actual << " vs " << (double)exact;
}

void expectClose(float actual, long double expected, long double base)
{
    // Recovers the exponent as the logarithm of the expected value in the given base, so that the
    // same tolerance applies as for a direct power.
    expectPowerOf(actual, base, std::log(expected) / std::log(base));
}

class EngineTables : public ::testing::Test
{
protected:
    void SetUp() override { buildEngineTables(); }
};

TEST_F(EngineTables, EntriesFollowThePowersAndHitTheExactPoints)
{
    for (int k = 0; k < pitchRatioTableSize; ++k)
    {
        // Each entry is checked twice: against the exact power with the wider tolerance, and
        // within one ulp of the power taken at the exponent after rounding it to float.
        expectPowerOf(pitchRatioTable[k], 2.0L, (k - 2400) / 1200.0L);
        // Single precision: within about an ulp of the power of the rounded exponent.
        const long double ofRounded = std::pow(2.0L, (long double)static_cast<float>((k - 2400) / 1200.0L));
        EXPECT_LE(std::fabs(pitchRatioTable[k] - ofRounded) / ofRounded, ulp) << k;
    }
    for (int k = 0; k < gainTableSize; ++k)
    {
        expectPowerOf(gainTable[k], 10.0L, (k - 6000) / 2000.0L);
        const long double ofRounded = std::pow(10.0L, (long double)static_cast<float>((k - 6000) / 2000.0L));
        EXPECT_LE(std::fabs(gainTable[k] - ofRounded) / ofRounded, ulp) << k;
    }
    // The octave points must be exact: index 0 is two octaves down (0.25), 2400 is unity, and 3600
    // and 4800 are one and two octaves up.
    EXPECT_EQ(pitchRatioTable[0], 0.25f);
    EXPECT_EQ(pitchRatioTable[2400], 1.0f);
    EXPECT_EQ(pitchRatioTable[3600], 2.0f);
    EXPECT_EQ(pitchRatioTable[4800], 4.0f);
    EXPECT_EQ(gainTable[6000], 1.0f);
}

TEST_F(EngineTables, SemitonesUseWholeCentsTruncatedTowardZero)
{
    struct Case
    {
        float semitones;
        int index;
    };
    // Semitones become whole cents truncated toward zero: 0.015 is 1.5 cents and gives 2401,
    // -0.015 gives 2399, 7.0059 is 700.59 cents and gives 3100, and ±0.0099 stays under one cent
    // and gives 2400.
    const Case cases[] = {
        { 0.015f, 2401 },
        { -0.015f, 2399 },
        { 0.0f, 2400 },
        { 0.999f, 2499 },
        { -0.999f, 2301 },
        { 12.0f, 3600 },
        { -12.0f, 1200 },
        { 24.0f, 4800 },
        { -24.0f, 0 },
        { 7.0059f, 3100 },
        { 0.0099f, 2400 },
        { -0.0099f, 2400 },
        { 23.999f, 4799 },
        { -23.999f, 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.semitones);
        EXPECT_EQ(semitonesToRatio(c.semitones), pitchRatioTable[c.index]);
        expectClose(semitonesToRatio(c.semitones), exactRatio(c.index - 2400), 2.0L);
    }
    EXPECT_EQ(semitonesToRatio(24.0f), 4.0f);
}

TEST_F(EngineTables, SemitonesOutsideTheTableUseThePower)
{
    // 24.01 semitones is 2401 cents, one past index 4800, so it must come from the power, as must
    // the values further out.
    for (float s : { 25.0f, -25.0f, 24.01f, -30.5f, 48.0f, 100.0f })
    {
        SCOPED_TRACE(s);
        expectPowerOf(semitonesToRatio(s), 2.0L, s / 12.0L);
    }
    // Just past the table's end: the power, not the last table entry.
    EXPECT_NE(semitonesToRatio(24.015f), semitonesToRatio(24.0f));
    // NaN must come back as NaN rather than pick a table entry.
    EXPECT_TRUE(std::isnan(semitonesToRatio(std::nanf(""))));
}

TEST_F(EngineTables, DecibelsUseWholeHundredthsTruncatedTowardZero)
{
    struct Case
    {
        float db;
        int index;
    };
    // -6.789 dB is -678.9 hundredths and truncates to -678, giving 5322; -0.005 dB truncates to 0,
    // giving 6000; -59.999 dB gives 1.
    const Case cases[] = {
        { -6.0f, 5400 },
        { 0.0f, 6000 },
        { -60.0f, 0 },
        { -0.005f, 6000 },
        { -6.789f, 5322 },
        { -20.0f, 4000 },
        { -59.999f, 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.db);
        EXPECT_EQ(dbToGain(c.db), gainTable[c.index]);
        expectClose(dbToGain(c.db), exactGain(c.index - 6000), 10.0L);
    }
    expectPowerOf(dbToGain(-6.0f), 10.0L, -6.0L / 20.0L);
}

TEST_F(EngineTables, DecibelsOutsideTheTableUseThePower)
{
    // Any positive value counts as outside the table, even 0.001 dB, which would truncate to index
    // 6000, and so do values below -60 dB.
    for (float d : { 3.0f, 0.001f, 12.0f, -60.5f, -120.0f })
    {
        SCOPED_TRACE(d);
        expectPowerOf(dbToGain(d), 10.0L, d / 20.0L);
    }
    EXPECT_TRUE(std::isnan(dbToGain(std::nanf(""))));
}

// Four threads build the tables at once and then each reads two entries. Each must see 4 two
// octaves up plus the lowest gain entry, and that entry must be close to 10^-3, which is -60 dB.
TEST(EngineTablesBuild, ConcurrentBuildersAllSeeCompleteTables)
{
    std::vector<std::thread> threads;
    std::vector<float> seen(4);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [t, &seen]
            {
                buildEngineTables();
                seen[t] = pitchRatioTable[4800] + gainTable[0];
            });
    for (auto& th : threads)
        th.join();
    for (float v : seen)
        EXPECT_EQ(v, 4.0f + gainTable[0]);
    expectPowerOf(gainTable[0], 10.0L, -3.0L);
}

} // namespace
