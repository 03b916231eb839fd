// One sample that is not finite into the main filter or an effect stage: the
// stage's recursive state must not keep it. From that sample on the output is
// finite, and within half a second it is again what a twin stage that was
// given silence instead puts out.
#include "EffectTestSupport.h"
#include "MDriveUnit.h"
#include "MEffectChain.h"
#include "MFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace
{

constexpr double kRate = 44100.0;
constexpr int kBefore = 11025; // a quarter second of signal before the fault
constexpr int kAfter = 44100; // the second after it

using StereoStage = std::function<void(float&, float&)>;

struct StageCase
{
    const char* name;
    // Two stages set up alike.
    std::function<StereoStage()> make;
};

// A chain with only the stages the settings switch on.
StereoStage chainWith(void (*switchOn)(MInstrumentSettings&))
{
    auto chain = std::make_shared<MEffectChain>();
    chain->prepare(kRate);
    MInstrumentSettings s = effect_tests::allOnSettings();
    s.distortionOn = s.convolutionOn = s.delayOn = s.chorusOn = s.reverbOn = 0;
    switchOn(s);
    chain->setParameters(s);
    return [chain](float& l, float& r) { chain->processSample(l, r); };
}

StereoStage mainFilter()
{
    auto filters = std::make_shared<std::pair<MFilter, MFilter>>();
    filters->first.design(MFilter::lowPass, 2000.0, kRate, 1.0, 0.0);
    filters->second.design(MFilter::lowPass, 2000.0, kRate, 1.0, 0.0);
    return [filters](float& l, float& r)
    {
        l = filters->first.process(l);
        r = filters->second.process(r);
    };
}

const StageCase stages[] = {
    { "main filter", mainFilter },
    { "distortion", [] { return chainWith([](MInstrumentSettings& s) { s.distortionOn = 1; }); } },
    { "convolution", [] { return chainWith([](MInstrumentSettings& s) { s.convolutionOn = 1; }); } },
    { "delay", [] { return chainWith([](MInstrumentSettings& s) { s.delayOn = 1; }); } },
    { "chorus", [] { return chainWith([](MInstrumentSettings& s) { s.chorusOn = 1; }); } },
    { "reverb", [] { return chainWith([](MInstrumentSettings& s) { s.reverbOn = 1; }); } },
    { "every stage", [] { return chainWith([](MInstrumentSettings& s) {
          s.distortionOn = s.convolutionOn = s.delayOn = s.chorusOn = s.reverbOn = 1;
      }); } },
};

float sine(int i, double hz)
{
    return static_cast<float>(0.3 * std::sin(2.0 * M_PI * hz * i / kRate));
}

TEST(NonFiniteRecovery, OneBadSampleLeavesNoTraceInAnyRecursiveState)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
        -std::numeric_limits<float>::infinity() };
    for (const StageCase& stage : stages)
        for (float value : bad)
        {
            SCOPED_TRACE(testing::Message() << stage.name << " given " << value);
            StereoStage hit = stage.make();
            StereoStage twin = stage.make();
            int firstNonFinite = -1;
            float largestGap = 0.0f;
            float tailEnergy = 0.0f;
            for (int i = 0; i < kBefore + 1 + kAfter; ++i)
            {
                float l = sine(i, 441.0), r = sine(i, 660.0);
                float tl = l, tr = r;
                if (i == kBefore)
                {
                    l = value; // the left channel only: the right must stay clean too
                    tl = 0.0f;
                }
                hit(l, r);
                twin(tl, tr);
                if (firstNonFinite < 0 && !(std::isfinite(l) && std::isfinite(r)))
                    firstNonFinite = i - kBefore;
                if (i > kBefore + kAfter / 2)
                {
                    largestGap = std::max({ largestGap, std::fabs(l - tl), std::fabs(r - tr) });
                    tailEnergy += l * l;
                }
            }
            EXPECT_EQ(firstNonFinite, -1) << "samples after the fault";
            EXPECT_LT(largestGap, 1e-4f);
            EXPECT_GT(tailEnergy, 1.0f); // the sine still comes through
        }
}

TEST(NonFiniteRecovery, ADistortedSineIsNotStuckAfterOneBadSample)
{
    // Wet only: a tone network that kept the NaN would put out one constant
    // (-0.3733) for as long as it ran.
    MDriveUnit unit;
    unit.prepare(kRate);
    unit.designToneFilter(1.0f, kRate);
    unit.setGain(0.7f);
    unit.setMix(1.0f);
    float lowest = 1.0f, highest = -1.0f;
    for (int i = 0; i < kBefore + 1 + kAfter; ++i)
    {
        float l = i == kBefore ? std::numeric_limits<float>::quiet_NaN() : sine(i, 441.0);
        unit.processDrive(l);
        if (i > kBefore + kAfter / 2)
        {
            lowest = std::min(lowest, l);
            highest = std::max(highest, l);
        }
    }
    EXPECT_GT(highest - lowest, 0.2f);
}

} // namespace
