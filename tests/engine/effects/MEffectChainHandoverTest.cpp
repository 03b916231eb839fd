// The effect chain between threads: settings and tempo handed over while the audio thread
// processes (race-free, also under ThreadSanitizer; the audio thread never waits), and
// nothing allocated on the audio side.
#include "AllocationCounter.h"
#include "EffectTestSupport.h"
#include "MEffectChain.h"
#include "MInstrumentSettings.h"
#include "MRelaxed.h"
#include "PlatformThreads.h"
#include "TestNoise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace
{

constexpr uint32_t noiseSeed = 77u;

using effect_tests::allOnSettings;

// Two threads share one settings block and one chain. The settings thread runs 600 rounds of field
// writes, including NaN and 1e9, each followed by setParameters, while the audio thread processes
// samples and itself sets tempo and settings every 64 samples. The three flags order the ending:
// finalPhase, then audioQuiet, then the last settings, then settingsDone. Without that handshake
// the audio thread's own setTempo could overwrite the final tempo of 100, and the closing checks
// would depend on timing.
TEST(EffectChainHandover, SettingsAndTempoFromOtherThreadsWhileProcessing)
{
    auto chain = std::make_unique<MEffectChain>();
    chain->prepare(48000.0);
    // One block shared by the threads, as the instrument's is: written field by field on
    // the settings thread, read by setParameters on both threads.
    MInstrumentSettings block = allOnSettings();
    chain->setParameters(block);

    // Set by the settings thread after its 600 rounds. The audio thread answers with audioQuiet
    // and from then on makes no setTempo or setParameters calls of its own.
    std::atomic<bool> finalPhase { false };
    std::atomic<bool> audioQuiet { false };
    std::atomic<bool> settingsDone { false };
    // Counts finished rounds; checked against 600 to show the settings loop ran to its end.
    std::atomic<int> rounds { 0 };

    plat::Thread settingsThread;
    settingsThread.start(
        [&]
        {
            const float nan = std::numeric_limits<float>::quiet_NaN();
            fixtures::LcgNoise noise { noiseSeed };
            for (int i = 0; i < 600; ++i)
            {
                const float v = 0.5f + 0.5f * noise.next(); // 0..1
                // Every 7th round gives NaN and every 11th that is not a 7th gives 1e9, because
                // the % 7 test comes first: i = 0 and 77 give NaN, and i = 11 gives 1e9.
                const float wild = i % 7 == 0 ? nan : (i % 11 == 0 ? 1e9f : v);
                relaxedStore(block.distortionOn, i % 3 != 0);
                relaxedStore(block.convolutionOn, i % 4 != 0);
                relaxedStore(block.delayOn, i % 5 != 0);
                relaxedStore(block.chorusOn, i % 2);
                relaxedStore(block.reverbOn, i % 6 == 0);
                relaxedStore(block.reverbSend, i % 6 == 1 ? v : 0.0f);
                relaxedStore(block.distortionDrive, wild);
                relaxedStore(block.distortionGain, v);
                relaxedStore(block.distortionMix, wild);
                relaxedStore(block.delayTime, wild * 0.1f);
                // The indices run 0..14, so they include 14, which the sync tests show selects the
                // free time.
                relaxedStore(block.delaySyncLeft, i % 15);
                relaxedStore(block.delaySyncRight, (i * 7) % 15);
                relaxedStore(block.delayFeedback, wild);
                relaxedStore(block.delayMix, v);
                relaxedStore(block.chorusFrequency, wild * 3.0f);
                relaxedStore(block.chorusMod, v);
                relaxedStore(block.chorusMix, wild);
                relaxedStore(block.reverbSize, wild);
                relaxedStore(block.reverbDamping, v);
                chain->setParameters(block);
                // Inside this branch i % 50 is always 0, so the tempo handed over here is always
                // 60.
                if (i % 50 == 0)
                    chain->setTempo(60.0f + 2.0f * static_cast<float>(i % 50), 4);
                rounds.store(i + 1, std::memory_order_relaxed);
            }

            // The last word: once the audio thread has stopped its own tempo updates, these
            // settings must arrive whole.
            finalPhase.store(true, std::memory_order_release);
            // Only the settings thread waits, yielding until the audio thread has acknowledged
            // finalPhase.
            while (!audioQuiet.load(std::memory_order_acquire))
                std::this_thread::yield();
            // Fields missing from both lists below keep the last round's values; the closing
            // checks read only listed fields.
            MInstrumentSettings last = allOnSettings();
            last.chorusFrequency = 2.0f;
            last.delayFeedback = 0.6f;
            last.distortionMix = 0.7f;
            last.delaySyncLeft = 3; // 1/4 at the final tempo
            last.delaySyncRight = 0;
            last.delayTime = 0.125f;
            last.reverbOn = 0;
            last.reverbSend = 0.0f;
            // There are two lists because a braced list of member pointers must share one type, so
            // the fields are grouped by their type. Every write still goes through relaxedStore,
            // like the rounds before it.
            for (auto field : { &MInstrumentSettings::distortionOn, &MInstrumentSettings::convolutionOn,
                     &MInstrumentSettings::delayOn, &MInstrumentSettings::chorusOn, &MInstrumentSettings::reverbOn,
                     &MInstrumentSettings::delaySyncLeft, &MInstrumentSettings::delaySyncRight })
                relaxedStore(block.*field, last.*field);
            for (auto field : { &MInstrumentSettings::chorusFrequency, &MInstrumentSettings::delayTime,
                     &MInstrumentSettings::reverbSend, &MInstrumentSettings::delayFeedback,
                     &MInstrumentSettings::distortionMix, &MInstrumentSettings::distortionDrive })
                relaxedStore(block.*field, last.*field);
            // The tempo comes before setParameters because delay sync times are taken from the
            // tempo current at setParameters.
            chain->setTempo(100.0f, 4);
            chain->setParameters(block);
            settingsDone.store(true, std::memory_order_release);
        });

    // The audio thread: processes, and like the processor's block processing changes the
    // tempo and hands it on now and then. It never waits for the settings thread.
    fixtures::LcgNoise noise { noiseSeed };
    bool allFinite = true;
    float tempo = 120.0f;
    int n = 0;
    // n counts the samples processed; the test expects it to be above zero, so the audio loop ran
    // at least once.
    for (; !settingsDone.load(std::memory_order_acquire); ++n)
    {
        // Once the final phase is seen, this acknowledges on every iteration and skips the tempo
        // branch for good.
        if (finalPhase.load(std::memory_order_acquire))
            audioQuiet.store(true, std::memory_order_release);
        else if (n % 64 == 0)
        {
            // Starting from 120, the tempo steps by 1 every 64 samples. After it reaches 180 it
            // wraps to 40.
            tempo = tempo >= 180.0f ? 40.0f : tempo + 1.0f;
            // Every 128th sample uses a beat unit of 8 and the other 64th samples use 4, so the
            // beat unit changes too.
            chain->setTempo(tempo, n % 128 == 0 ? 8 : 4);
            // Reads the shared block while the settings thread may still be writing it.
            chain->setParameters(block);
        }
        float l = noise.next(), r = noise.next();
        chain->processSample(l, r);
        // During the race the output only has to stay finite and below 1000 on each side.
        allFinite
            = allFinite && std::isfinite(l) && std::isfinite(r) && std::fabs(l) < 1000.0f && std::fabs(r) < 1000.0f;
    }
    settingsThread.join();
    // A few more samples after the join, so the last setParameters is surely applied before the
    // stage state is read.
    for (int k = 0; k < 16; ++k)
    {
        float l = noise.next(), r = noise.next();
        chain->processSample(l, r);
        allFinite = allFinite && std::isfinite(l) && std::isfinite(r);
    }

    EXPECT_TRUE(allFinite);
    EXPECT_EQ(rounds.load(), 600);
    EXPECT_GT(n, 0);
    const auto on = chain->activeStages();
    EXPECT_TRUE(on.distortion && on.convolution && on.delay && on.chorus);
    EXPECT_FALSE(on.reverb);
    EXPECT_EQ(chain->chorusStage().leftOscillator().frequency, 2.0f);
    // The right chorus oscillator runs at 1.2 times the left one's frequency.
    EXPECT_EQ(chain->chorusStage().rightOscillator().frequency, 2.0f * 1.2f);
    EXPECT_EQ(chain->delayStage().timeLeft(), 0.6f); // 4 x 60 / 100 / 4
    EXPECT_EQ(chain->delayStage().timeRight(), 0.125f);
    EXPECT_EQ(chain->delayStage().feedbackAmount(), 0.6f);
    // The drive unit's mix ramp targets distortionMix, here 0.7 from the last settings.
    EXPECT_EQ(chain->driveUnit(0).mixRampState().target, 0.7f);
}

TEST(EffectChainHandover, AudioSideAllocatesNothingWithEveryStageOn)
{
    // The counter depends on replaced global allocation operators; without them the test cannot
    // measure anything.
    if (!testing_support::AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocation operators cannot be replaced in this build";
    auto chain = std::make_unique<MEffectChain>();
    chain->prepare(44100.0);
    MInstrumentSettings s = allOnSettings();
    chain->setParameters(s);
    fixtures::LcgNoise noise { noiseSeed };

    // Counting starts only after prepare and the first setParameters, so only per-sample and
    // handover calls are measured.
    testing_support::AllocationCounter counter;
    for (int n = 0; n < 20000; ++n)
    {
        // Tempo changes and settings handed on from the audio thread, as block processing does.
        if (n % 512 == 0)
        {
            // The tempo varies between 90 and 96.
            chain->setTempo(90.0f + static_cast<float>(n % 7), 4);
            // reverbOn toggles every 512 samples while the send stays at 0.4, so the reverb is
            // reached by both its switch and its send. The last change, at n = 19968, gives 39 % 2
            // = 1, so the switch ends on.
            s.reverbOn = (n / 512) % 2;
            s.reverbSend = 0.4f;
            // Sync indices 0..13, all inside the range the sync tests accept.
            s.delaySyncLeft = (n / 512) % 14;
            chain->setParameters(s);
        }
        float l = noise.next(), r = noise.next();
        chain->processSample(l, r);
    }
    EXPECT_EQ(counter.count(), 0u);
    const auto on = chain->activeStages();
    EXPECT_TRUE(on.distortion && on.convolution && on.delay && on.chorus && on.reverb);
}

} // namespace
