// Settings handed to the effect stages from another thread while the audio thread
// processes: race-free (this test is meant to run under ThreadSanitizer as well), the
// audio thread never waits, and the last settings arrive.
#include "MChorus.h"
#include "MDriveUnit.h"
#include "MStereoDelay.h"
#include "PlatformThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>

namespace
{

TEST(EffectStageHandover, SettersOnAnotherThreadWhileProcessing)
{
    MDriveUnit driveLeft, driveRight;
    auto delay = std::make_unique<MStereoDelay>();
    MChorus chorus;
    delay->prepare(48000.0);
    chorus.setSampleRate(48000.0f);
    driveLeft.prepare(48000.0);
    driveRight.prepare(48000.0);

    std::atomic<bool> audioDone { false };
    std::atomic<int> rounds { 0 };
    plat::Thread settings;
    settings.start(
        [&]
        {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            int i = 0;
            while (!audioDone.load(std::memory_order_acquire))
            {
                const float v = static_cast<float>(i % 13) / 12.0f; // 0..1
                const float wild = i % 7 == 0 ? nan : (i % 5 == 0 ? 40.0f : v);
                driveLeft.designToneFilter(wild, 48000.0);
                driveRight.designToneFilter(v, i % 3 ? 48000.0 : 96000.0);
                driveLeft.setGain(wild);
                driveRight.setMix(v);
                delay->setLeftTime(v * 0.5f, 48000.0f);
                delay->setRightTime(wild, 48000.0f);
                delay->setFeedback(wild);
                delay->setMix(v);
                chorus.setFrequencies(wild, v * 1.2f);
                chorus.setDepth(wild);
                chorus.setMix(v);
                ++i;
                rounds.store(i, std::memory_order_relaxed);
            }
            // The last word, which the audio thread must take over.
            driveLeft.setMix(0.0f);
            delay->setMix(0.0f);
            chorus.setMix(0.0f);
        });

    // Audio: run until the settings thread has made plenty of changes (and at least a
    // fixed amount of samples), never waiting for it.
    bool allFinite = true;
    for (int n = 0; n < 40000 || (rounds.load(std::memory_order_relaxed) < 2000 && n < 4000000); ++n)
    {
        const float in = std::sin(0.02f * static_cast<float>(n % 10000));
        float l = in, r = -in;
        driveLeft.processDrive(l);
        driveRight.processDrive(r);
        delay->process(l, r);
        l = delay->outputLeft();
        r = delay->outputRight();
        chorus.process(l, r);
        allFinite
            = allFinite && std::isfinite(l) && std::isfinite(r) && std::fabs(l) < 1000.0f && std::fabs(r) < 1000.0f;
    }
    audioDone.store(true, std::memory_order_release);
    settings.join();
    EXPECT_TRUE(allFinite);
    EXPECT_GE(rounds.load(), 2000);

    // After the ramps, mix 0 passes every stage's input through unchanged.
    for (int n = 0; n < 2000; ++n)
    {
        float x = 0.25f;
        driveLeft.processDrive(x);
        delay->process(0.5f, 0.5f);
        float l = 0.75f, r = 0.75f;
        chorus.process(l, r);
        if (n > 1000)
        {
            ASSERT_EQ(x, 0.25f);
            ASSERT_EQ(delay->outputLeft(), 0.5f);
            ASSERT_EQ(l, 0.75f);
        }
    }
}

} // namespace
