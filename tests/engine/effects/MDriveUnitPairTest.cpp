// Two drive units processed as a pair give exactly what each gives on its own.
#include "MDriveUnit.h"
#include "TestNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{

bool sameSample(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(float)) == 0;
}

constexpr uint32_t noiseSeed = 4242u;

TEST(DrivePair, MatchesTwoSingleUnitsBitForBit)
{
    // Left and right with different drives, gains, mixes and rates, changed while running.
    MDriveUnit pairLeft, pairRight, singleLeft, singleRight;
    for (MDriveUnit* u : { &pairLeft, &singleLeft })
    {
        u->prepare(48000.0);
        u->designToneFilter(1.0f, 48000.0);
        u->setGain(1.0f);
    }
    for (MDriveUnit* u : { &pairRight, &singleRight })
    {
        u->prepare(96000.0);
        u->designToneFilter(0.3f, 96000.0);
        u->setGain(0.6f);
        u->setMix(0.8f);
    }

    fixtures::LcgNoise noise { noiseSeed };
    const float specials[] = { 0.0f, 1e-42f, 5.0f, -5.0f, 100.0f, -0.0f, 0.0045f, 1e30f, -1e30f };
    for (int n = 0; n < 30000; ++n)
    {
        if (n % 997 == 0)
        {
            const float drive = 0.5f + 0.5f * noise.next();
            pairLeft.designToneFilter(drive, 48000.0);
            singleLeft.designToneFilter(drive, 48000.0);
            const float mix = 0.5f + 0.5f * noise.next();
            pairRight.setMix(mix);
            singleRight.setMix(mix);
            // A new gain ramps over the next 56 samples, on one unit only.
            const float gain = 0.5f + 0.5f * noise.next();
            pairRight.setGain(gain);
            singleRight.setGain(gain);
        }
        if (n % 997 == 500)
        {
            const float gain = 0.5f + 0.5f * noise.next();
            pairLeft.setGain(gain);
            singleLeft.setGain(gain);
        }
        // Loud noise (into the clamp), quiet noise, silence (table points) and extremes.
        float l, r;
        if (n % 3000 < 50)
            l = r = specials[(n / 3000 + n) % 9];
        else if (n % 3000 < 1500)
            l = 4.0f * noise.next(), r = 0.05f * noise.next();
        else if (n % 3000 < 2000)
            l = r = 0.0f;
        else
            l = noise.next(), r = 3.0f * noise.next();
        float pl = l, pr = r, sl = l, sr = r;
        MDriveUnit::processDrivePair(pairLeft, pl, pairRight, pr);
        singleLeft.processDrive(sl);
        singleRight.processDrive(sr);
        ASSERT_TRUE(sameSample(pl, sl)) << n << ": " << pl << " vs " << sl;
        ASSERT_TRUE(sameSample(pr, sr)) << n << ": " << pr << " vs " << sr;
    }

    // Not-a-number input poisons both ways alike.
    float pl = std::numeric_limits<float>::quiet_NaN(), pr = 0.25f;
    float sl = pl, sr = pr;
    MDriveUnit::processDrivePair(pairLeft, pl, pairRight, pr);
    singleLeft.processDrive(sl);
    singleRight.processDrive(sr);
    EXPECT_TRUE(sameSample(pl, sl));
    EXPECT_TRUE(sameSample(pr, sr));
}

} // namespace
