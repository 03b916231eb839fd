// The 93 host parameters, and how their writes reach the engine without ever
// meeting a load that rebuilds it.
#include "CPlyx.h"

#include "CPlyxBoolParameter.h"
#include "CPlyxGroupParameter.h"
#include "CPlyxParameter.h"

#include "PlatformThreads.h"

#include <bit>

namespace
{

// How often the loader looks again for a moment in which no block runs.
constexpr int64_t kLockRetryMicroseconds = 50;

std::unique_ptr<juce::AudioProcessorParameterGroup> makeGroup(const juce::String& id, const juce::String& name)
{
    return std::make_unique<juce::AudioProcessorParameterGroup>(id, name, "-");
}

} // namespace

void CPlyx::createHostParameters()
{
    MInstrumentSettings& s = engine.settings;
    std::vector<CPlyxEngineWriter*> writers;
    auto addFloat = [&](juce::AudioProcessorParameterGroup& group, int code, const char* name, const char* label,
                        float minimum, float maximum, float defaultValue, float* target)
    {
        auto parameter
            = std::make_unique<CPlyxParameter>(*this, code, name, label, minimum, maximum, defaultValue, target);
        writers.push_back(parameter.get());
        group.addChild(std::move(parameter));
    };
    auto addBool = [&](juce::AudioProcessorParameterGroup& group, int code, const char* name, int32_t* target)
    {
        auto parameter = std::make_unique<CPlyxBoolParameter>(*this, code, name, false, target);
        writers.push_back(parameter.get());
        group.addChild(std::move(parameter));
    };

    auto instrument = makeGroup("instrument", "Instrument Parameters");
    addFloat(*instrument, 2, "Gain", "dB", -60.0f, 6.0f, 0.0f, &s.volume);
    addFloat(*instrument, 3, "Pan", "", -1.0f, 1.0f, 0.0f, &s.pan);
    addFloat(*instrument, 1, "Glide Time", "s", 0.0f, 1.0f, 0.0f, &s.glideTime);
    addFloat(*instrument, 10, "Filter Cutoff Frequency", "", 0.0f, 1.0f, 1.0f, &s.filterCutoff);
    addFloat(*instrument, 4, "LFO Rate", "hz", 0.001f, 20.0f, 1.0f, &s.lfoRate);
    addFloat(*instrument, 5, "LFO Depth", "", 0.0f, 1.0f, 1.0f, &s.lfoDepth);

    auto distortion = makeGroup("dist", "Distortion Parameters");
    addBool(*distortion, 200, "Distortion Enable", &s.distortionOn);
    addFloat(*distortion, 400, "Distortion Drive", "", 0.0f, 1.0f, 0.0f, &s.distortionDrive);
    addFloat(*distortion, 401, "Distortion Gain", "", 0.0f, 1.0f, 0.0f, &s.distortionGain);
    addFloat(*distortion, 402, "Distortion Mix", "", 0.0f, 1.0f, 0.0f, &s.distortionMix);

    auto delay = makeGroup("delay", "Delay Parameters");
    addBool(*delay, 201, "Delay Enable", &s.delayOn);
    addFloat(*delay, 405, "Delay Time", "s", 0.0f, 8.0f, 0.0f, &s.delayTime);
    addFloat(*delay, 406, "Delay Feedback", "", 0.0f, 1.0f, 0.0f, &s.delayFeedback);
    addFloat(*delay, 407, "Delay Mix", "", 0.0f, 1.0f, 0.0f, &s.delayMix);

    auto chorus = makeGroup("chorus", "Chorus Parameters");
    addBool(*chorus, 202, "Chorus Enable", &s.chorusOn);
    addFloat(*chorus, 409, "Chorus Mod", "", 0.0f, 1.0f, 0.0f, &s.chorusMod);
    addFloat(*chorus, 408, "Chorus Frequency", "", 0.0f, 1.0f, 0.0f, &s.chorusFrequency);
    addFloat(*chorus, 410, "Chorus Mix", "", 0.0f, 1.0f, 0.0f, &s.chorusMix);

    auto reverb = makeGroup("reverb", "Reverb Parameters");
    addBool(*reverb, 203, "Reverb Enable", &s.reverbOn);
    addFloat(*reverb, 411, "Reverb Size", "", 0.0f, 1.0f, 0.0f, &s.reverbSize);
    addFloat(*reverb, 412, "Reverb Damping", "", 0.0f, 1.0f, 0.0f, &s.reverbDamping);
    addFloat(*reverb, 413, "Reverb Width", "", 0.0f, 1.0f, 0.0f, &s.reverbWidth);
    addFloat(*reverb, 414, "Reverb Mix", "", 0.0f, 1.0f, 0.0f, &s.reverbMix);

    auto effects = makeGroup("fxs", "Effect Parameters");
    effects->addChild(std::move(distortion));
    effects->addChild(std::move(delay));
    effects->addChild(std::move(chorus));
    effects->addChild(std::move(reverb));

    struct GroupField
    {
        int code;
        const char* name;
        const char* label;
        float minimum;
        float maximum;
        float defaultValue;
    };
    static const GroupField groupFields[] = {
        { 100, "Gain", "dB", -60.0f, 6.0f, 0.0f },
        { 106, "Pan", "", -1.0f, 1.0f, 0.0f },
        { 107, "Tune", "semitone", -12.0f, 12.0f, 0.0f },
        { 101, "Attack", "", 0.0f, 2.0f, 1.0f },
        { 102, "Decay", "", 0.0f, 2.0f, 1.0f },
        { 103, "Sustain", "", 0.0f, 2.0f, 1.0f },
        { 104, "Release", "", 0.0f, 2.0f, 1.0f },
    };
    auto groups = makeGroup("groups", "Group Parameters");
    for (int k = 1; k <= 10; ++k)
    {
        const juce::String prefix = "Group " + juce::String(k) + " ";
        auto group = makeGroup(prefix, prefix + " Parameters");
        for (const auto& f : groupFields)
        {
            auto parameter = std::make_unique<CPlyxGroupParameter>(
                *this, f.code, prefix + f.name, f.label, f.minimum, f.maximum, f.defaultValue, k - 1);
            writers.push_back(parameter.get());
            group->addChild(std::move(parameter));
        }
        groups->addChild(std::move(group));
    }

    jassert(writers.size() == engineWriters.size());
    std::copy(writers.begin(), writers.end(), engineWriters.begin());

    addParameterGroup(std::move(instrument));
    addParameterGroup(std::move(effects));
    addParameterGroup(std::move(groups));
}

// A host parameter's new value. Any thread, the audio thread included: the
// write is marked, then carried out at once unless a load is queued or running.
// Such a load would rebuild the groups under the write, or overwrite it with
// the file's values; the loader carries out what was marked meanwhile on the
// instrument it loaded.
void CPlyx::parameterChanged(int parameterIndex)
{
    if (shuttingDown.load(std::memory_order_relaxed))
        return;
    if (parameterIndex >= 0 && parameterIndex < numHostParameters)
    {
        // Before its pending mark, so that the loader sees both together.
        noteMoveDuringFirstLoad(parameterIndex);
        markPending(parameterIndex);
        // Hosts write parameters on the audio thread too: a pending sample rate
        // stays with prepareToPlay and the loader.
        if (!isLoading.load())
            applyPendingWrites(false);
    }
    requestEditorRefresh();
}

// Sequentially consistent with the loading flag and the gate: a write marked
// while the loader finishes is carried out by one of the two.
void CPlyx::markPending(int bit)
{
    pendingWrites[static_cast<size_t>(bit / 64)].fetch_or(juce::uint64(1) << (bit % 64));
}

void CPlyx::applyPendingWrites(bool withSampleRate)
{
    CUseGate::Scope scope(structureGate);
    if (scope)
        drainPendingWrites(withSampleRate);
}

// JUCE's VST2 host moves the first parameter away and back when it prepares a
// plug-in, which a host does right after it made the instance, while the first
// instrument loads. Such a pair must not put the parameter's default over the
// instrument's own value; any other write, then or later, is the host's.
void CPlyx::noteParameterValuesAtCreation()
{
    const auto& parameters = getParameters();
    for (int i = 0; i < numHostParameters && i < parameters.size(); ++i)
        valuesAtCreation[static_cast<size_t>(i)].store(parameters.getUnchecked(i)->getValue());
}

void CPlyx::noteMoveDuringFirstLoad(int index)
{
    if (firstLoadDrained.load() || !isLoading.load())
        return;
    const auto& parameters = getParameters();
    if (index < parameters.size()
        && parameters.getUnchecked(index)->getValue() != valuesAtCreation[static_cast<size_t>(index)].load())
        movedDuringFirstLoad[static_cast<size_t>(index / 64)].fetch_or(juce::uint64(1) << (index % 64));
}

bool CPlyx::isFirstLoadNudge(int index) const
{
    const auto& parameters = getParameters();
    const bool moved = (movedDuringFirstLoad[static_cast<size_t>(index / 64)].load() >> (index % 64)) & 1;
    return moved && index < parameters.size()
        && parameters.getUnchecked(index)->getValue() == valuesAtCreation[static_cast<size_t>(index)].load();
}

void CPlyx::drainPendingWrites(bool withSampleRate, bool afterFirstLoad)
{
    for (size_t word = 0; word < pendingWrites.size(); ++word)
    {
        juce::uint64 mask = ~juce::uint64(0);
        if (!withSampleRate && word == kSampleRateBit / 64)
            mask &= ~(juce::uint64(1) << (kSampleRateBit % 64));
        juce::uint64 bits = pendingWrites[word].fetch_and(~mask) & mask;
        while (bits != 0)
        {
            const int bit = std::countr_zero(bits);
            bits &= bits - 1;
            const int index = static_cast<int>(word) * 64 + bit;
            if (index == kSampleRateBit)
                applySampleRate();
            else if (index < numHostParameters && engineWriters[static_cast<size_t>(index)] != nullptr)
            {
                if (!(afterFirstLoad && isFirstLoadNudge(index)))
                    engineWriters[static_cast<size_t>(index)]->writeToEngine();
            }
        }
    }
}

void CPlyx::applyPendingSampleRate()
{
    const juce::uint64 bit = juce::uint64(1) << (kSampleRateBit % 64);
    if ((pendingWrites[kSampleRateBit / 64].fetch_and(~bit) & bit) != 0)
        applySampleRate();
}

void CPlyx::applySampleRate()
{
    const double rate = pendingSampleRate.load();
    if (!(rate > 0.0))
        return;
    // The effect stages reallocate and clear what a block reads: never while one
    // runs. The wrappers hold the callback lock around every block. Offline, a
    // block may wait for the loader with that lock held: the loader then only
    // tries it, and otherwise takes the waiting block's place. (A host that
    // switches to offline while the loader waits here costs that block its wait.)
    if (isNonRealtime() && juce::Thread::getCurrentThreadId() == loaderThread.load())
    {
        for (;;)
        {
            if (getCallbackLock().tryEnter())
            {
                engine.setSampleRate(static_cast<float>(rate));
                getCallbackLock().exit();
                return;
            }
            if (parkedBlock.tryTake())
            {
                engine.setSampleRate(static_cast<float>(rate));
                parkedBlock.giveBack();
                return;
            }
            plat::sleepMicroseconds(kLockRetryMicroseconds);
        }
    }
    const juce::ScopedLock noBlock(getCallbackLock());
    engine.setSampleRate(static_cast<float>(rate));
}
