/*
 * Settings from any thread reach the audio thread through atomics: setParameters builds a word of
 * stage switches, stores each enabled stage's requests, and then sets bits in `pending`.
 * processSample takes these over through applyPendingSettings before each sample, then runs the
 * enabled stages in a fixed order: drive pair, convolution, delay, chorus, reverb. Delay times are
 * computed on the audio side from the tempo word, but only when a delay-times request is pending,
 * so setTempo alone does not retime the lines. prepare stores the rate, takes over earlier
 * requests, and readies every stage; it belongs to the preparation path.
 */
#include "effects/MEffectChain.h"

#include "base/MRelaxed.h"
#include "effects/MDelaySync.h"
#include "effects/MEffectLimits.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace
{

// One bit per stage in the switch word that setParameters publishes and applyPendingSettings
// unpacks into the stage flags.
enum : uint32_t
{
    distortionBit = 1u,
    delayBit = 2u,
    chorusBit = 4u,
    reverbBit = 8u,
    convolutionBit = 16u,
};

// The tempo's float bits go in bits 0..31 and the beat unit in bits 32..63, so one atomic store
// changes both together.
uint64_t packTempo(float tempo, int32_t beatUnit)
{
    return static_cast<uint64_t>(std::bit_cast<uint32_t>(tempo))
        | (static_cast<uint64_t>(static_cast<uint32_t>(beatUnit)) << 32);
}

// A sync index outside 1..13 selects the free time.
uint64_t syncIndex(int32_t index)
{
    return index >= 1 && index <= static_cast<int32_t>(delaySyncDivisions.size()) ? static_cast<uint64_t>(index) : 0;
}

// The free time's float bits go in bits 0..31, the left sync index in bits 32..47 and the right in
// bits 48..63. syncIndex keeps each index within 0..13, so the fields never overlap, and a NaN
// free time passes through bit for bit.
uint64_t packDelayTimes(float freeTime, int32_t syncLeft, int32_t syncRight)
{
    return static_cast<uint64_t>(std::bit_cast<uint32_t>(freeTime)) | (syncIndex(syncLeft) << 32)
        | (syncIndex(syncRight) << 48);
}

// Seconds of one line: a division of a whole note (beat unit x 60 / tempo) or the free time.
double delaySeconds(uint64_t index, float freeTime, float tempo, int32_t beatUnit)
{
    // Example: index 4 (division 8), beat unit 4, tempo 120 gives 4 x 60 / 120 / 8 = 0.25 s. A
    // tempo of 0, below 0 or NaN fails the test and falls back to the free time.
    if (index >= 1 && tempo > 0.0f)
        return static_cast<double>(beatUnit) * 60.0 / static_cast<double>(tempo)
            / static_cast<double>(delaySyncDivisions[index - 1]);
    return freeTime;
}

// Stores a reverb amount held within 0..1; one that is not finite leaves the last one.
void storeAmount(std::atomic<float>& request, float value)
{
    float v;
    if (MEffectLimits::clampSetting(value, 0.0f, 1.0f, v))
        request.store(v, std::memory_order_relaxed);
}

} // namespace

MEffectChain::MEffectChain()
    : reverb(std::make_unique<juce::Reverb>())
    , tempoAndBeatUnit(packTempo(120.0f, 4))
{
}

MEffectChain::~MEffectChain() = default;

void MEffectChain::prepare(double rate)
{
    const double fs = MEffectLimits::sampleRate(rate);
    sampleRate.store(fs, std::memory_order_relaxed);
    // Earlier requests land first, so the new set-up starts from them without ramps.
    applyPendingSettings();

    // Only the reverb gets the rate clamped to its own band; the other stages get the rate as
    // MEffectLimits::sampleRate returns it.
    reverb->setSampleRate(std::clamp(fs, MEffectLimits::lowestReverbRate, MEffectLimits::highestReverbRate));
    chorus.setSampleRate(static_cast<float>(fs));
    for (MDriveUnit& unit : driveUnits)
        unit.prepare(fs);
    for (MDriveUnit& unit : convolutionUnits)
        unit.prepare(fs);
    delay.prepare(fs);
    // Runs after setSampleRate, so the reverb starts the new set-up from silence.
    reverb->reset();
}

void MEffectChain::setTempo(float tempo, int32_t beatUnit)
{
    tempoAndBeatUnit.store(packTempo(tempo, beatUnit), std::memory_order_relaxed);
}

void MEffectChain::setParameters(MInstrumentSettings& settings)
{
    // Bits are gathered locally and published in one store at the end, so the audio side never
    // sees half a switch word.
    uint32_t on = 0;
    if (relaxedLoad(settings.distortionOn) != 0)
        on |= distortionBit;
    if (relaxedLoad(settings.delayOn) != 0)
        on |= delayBit;
    if (relaxedLoad(settings.chorusOn) != 0)
        on |= chorusBit;
    const bool reverbSwitch = relaxedLoad(settings.reverbOn) != 0;
    if (reverbSwitch)
        on |= reverbBit;

    // Controller 91's send: the reverb runs on the send while its own switch stays off,
    // and stops again when the send returns to 0.
    const float send = relaxedLoad(settings.reverbSend);
    // The send writes fixed values into the shared settings, replacing the reverb values stored
    // there.
    if (!reverbSwitch && send > 0.0f)
    {
        on |= reverbBit;
        relaxedStore(settings.reverbMix, send);
        relaxedStore(settings.reverbDamping, 1.0f);
        relaxedStore(settings.reverbSize, 0.6f);
        relaxedStore(settings.reverbWidth, 0.7f);
    }

    const double rate = sampleRate.load(std::memory_order_relaxed);
    if (on & distortionBit)
    {
        // Each call counts as one step of every unit's drive ramp, so the ramp advances once per
        // setParameters call while distortion is on.
        for (MDriveUnit& unit : driveUnits)
        {
            unit.designToneFilter(relaxedLoad(settings.distortionDrive), rate);
            unit.setGain(relaxedLoad(settings.distortionGain));
            unit.setMix(relaxedLoad(settings.distortionMix));
        }
    }

    if (relaxedLoad(settings.convolutionOn) != 0)
        on |= convolutionBit;

    // pendingSwitches is always set, so the switch word is taken over on every call, even when a
    // stage turns off.
    uint32_t changes = pendingSwitches;
    if (on & delayBit)
    {
        // The times themselves are computed on the audio side, from the newest tempo.
        float freeTime;
        if (!MEffectLimits::clampSetting(
                relaxedLoad(settings.delayTime), 0.0f, MEffectLimits::longestDelaySeconds, freeTime))
            freeTime = std::numeric_limits<float>::quiet_NaN(); // the lines keep their times
        requestedDelayTimes.store(
            packDelayTimes(freeTime, relaxedLoad(settings.delaySyncLeft), relaxedLoad(settings.delaySyncRight)),
            std::memory_order_relaxed);
        // Sync lines are retimed even when the free time is NaN; only free-time lines keep their
        // times then.
        changes |= pendingDelayTimes;
        delay.setFeedback(relaxedLoad(settings.delayFeedback));
        delay.setMix(relaxedLoad(settings.delayMix));
    }

    if (on & chorusBit)
    {
        const float frequency = relaxedLoad(settings.chorusFrequency);
        // The right oscillator runs at 1.2 x the left rate; for example, 1 Hz gives 1.2 Hz.
        chorus.setFrequencies(frequency, frequency * 1.2f);
        chorus.setDepth(relaxedLoad(settings.chorusMod));
        chorus.setMix(relaxedLoad(settings.chorusMix));
    }

    if (on & reverbBit)
    {
        storeAmount(requestedRoomSize, relaxedLoad(settings.reverbSize));
        storeAmount(requestedDamping, relaxedLoad(settings.reverbDamping));
        storeAmount(requestedWet, relaxedLoad(settings.reverbMix));
        storeAmount(requestedWidth, relaxedLoad(settings.reverbWidth));
        changes |= pendingReverb;
    }

    // Published last: a stage seen switched on has its settings waiting already.
    requestedSwitches.store(on, std::memory_order_relaxed);
    // The release pairs with the acquire exchange in applyPendingSettings, so the relaxed stores
    // above are visible once a bit is seen.
    pending.fetch_or(changes, std::memory_order_release);
}

void MEffectChain::applyPendingSettings()
{
    // Clearing all bits at once means a request that arrives after this point is handled on the
    // next sample rather than lost.
    const uint32_t changes = pending.exchange(0, std::memory_order_acquire);
    if (changes == 0)
        return;

    if (changes & pendingSwitches)
    {
        const uint32_t on = requestedSwitches.load(std::memory_order_relaxed);
        distortionOn = (on & distortionBit) != 0;
        delayOn = (on & delayBit) != 0;
        chorusOn = (on & chorusBit) != 0;
        reverbOn = (on & reverbBit) != 0;
        convolutionOn = (on & convolutionBit) != 0;
    }

    if (changes & pendingDelayTimes)
    {
        const uint64_t times = requestedDelayTimes.load(std::memory_order_relaxed);
        const uint64_t tempoWord = tempoAndBeatUnit.load(std::memory_order_relaxed);
        // Reads the newest tempo word here, not the one current when setParameters ran.
        const float freeTime = std::bit_cast<float>(static_cast<uint32_t>(times));
        const float tempo = std::bit_cast<float>(static_cast<uint32_t>(tempoWord));
        const int32_t beatUnit = static_cast<int32_t>(static_cast<uint32_t>(tempoWord >> 32));
        const float rate = static_cast<float>(sampleRate.load(std::memory_order_relaxed));
        // A time above 8 s (or not finite) is ignored by the line, which keeps its time.
        delay.setLeftTime(static_cast<float>(delaySeconds((times >> 32) & 0xffffu, freeTime, tempo, beatUnit)), rate);
        // The right index fills the top 16 bits, so no mask is needed.
        delay.setRightTime(static_cast<float>(delaySeconds(times >> 48, freeTime, tempo, beatUnit)), rate);
    }

    if (changes & pendingReverb)
    {
        juce::Reverb::Parameters p;
        p.roomSize = requestedRoomSize.load(std::memory_order_relaxed);
        p.damping = requestedDamping.load(std::memory_order_relaxed);
        p.wetLevel = requestedWet.load(std::memory_order_relaxed);
        // The dry level follows the wet level; for example, a mix of 0.3 gives wet 0.3 and dry
        // 0.7.
        p.dryLevel = 1.0f - p.wetLevel;
        p.width = requestedWidth.load(std::memory_order_relaxed);
        p.freezeMode = 0.0f;
        reverb->setParameters(p);
    }
}

void MEffectChain::processSample(float& left, float& right)
{
    // A relaxed peek keeps the common no-change path cheap; the ordering comes from the acquire
    // inside applyPendingSettings.
    if (pending.load(std::memory_order_relaxed) != 0)
        applyPendingSettings();

    // Both drive units run through processDrivePair, which gives the same results as two
    // processDrive calls.
    if (distortionOn)
        MDriveUnit::processDrivePair(driveUnits[0], left, driveUnits[1], right);
    if (convolutionOn)
    {
        convolutionUnits[0].processConvolution(left);
        convolutionUnits[1].processConvolution(right);
    }
    if (delayOn)
    {
        delay.process(left, right);
        // The delay's wet/dry result is read back from the delay after process, not written into
        // its arguments.
        left = delay.outputLeft();
        right = delay.outputRight();
    }
    if (chorusOn)
        chorus.process(left, right);
    if (reverbOn)
    {
        // What is not finite would ring in the reverb's combs for good: it goes in as
        // silence, and combs grown past float start again from silence.
        if (!std::isfinite(left))
            left = 0.0f;
        if (!std::isfinite(right))
            right = 0.0f;
        reverb->processStereo(&left, &right, 1);
        if (!(std::isfinite(left) && std::isfinite(right)))
        {
            reverb->reset();
            left = right = 0.0f;
        }
    }
}

MEffectChain::ReverbSettings MEffectChain::reverbSettings() const
{
    const juce::Reverb::Parameters& p = reverb->getParameters();
    return { p.roomSize, p.damping, p.wetLevel, p.dryLevel, p.width, p.freezeMode };
}
