// The voice pool and note start: taken over from the requested settings and
// rebuilt at each load; notes of one group turned into voices.
#include "base/MEngineConstants.h"
#include "base/MRelaxed.h"
#include "instrument/MInstrument.h"
#include "voices/MDSVoice.h"
#include "voices/MEngineThread.h"
#include "voices/MVelocityCurves.h"

namespace
{
int32_t sanePolyphony(int32_t v)
{
    return v >= 1 && v <= engine_limits::kMaxPolyphony ? v : engine_limits::kDefaultPolyphony;
}

int32_t saneStreamBufferFrames(int32_t v)
{
    return v >= engine_limits::kMinStreamBufferFrames && v <= engine_limits::kMaxStreamBufferFrames
        ? v
        : engine_limits::kDefaultStreamBufferFrames;
}

// Bits of a release request.
constexpr uint32_t kReleaseAll = 1;
constexpr uint32_t kReleaseAllFast = 2;
constexpr uint32_t kReleaseSustained = 4;
constexpr uint32_t kReleaseSustainedFast = 8;
} // namespace

void MInstrument::applyRequestedSettings()
{
    // The requested values come from the file; values no pool could sensibly be
    // built with are replaced by the defaults (the requested fields stay as stored).
    MInstrumentSettings& s = settings;
    relaxedStore(s.use16BitSamples, relaxedLoad(s.requestedUse16BitSamples));
    relaxedStore(s.streamFromDisk, relaxedLoad(s.requestedStreamFromDisk));
    relaxedStore(s.streamBufferFrames, saneStreamBufferFrames(relaxedLoad(s.requestedStreamBufferFrames)));
    relaxedStore(s.polyphony, sanePolyphony(relaxedLoad(s.requestedPolyphony)));
}

void MInstrument::createVoices()
{
    MStructureGuard guard(structureLock);
    createVoicesUnlocked();
}

void MInstrument::createVoicesUnlocked()
{
    const int32_t count = sanePolyphony(relaxedLoad(settings.polyphony));
    relaxedStore(settings.polyphony, count);
    const bool streamed = relaxedLoad(settings.streamFromDisk) != 0;
    const int32_t frames = saneStreamBufferFrames(relaxedLoad(settings.streamBufferFrames));
    const bool use16 = relaxedLoad(settings.use16BitSamples) != 0;
    // A pool of the same shape is kept (its voices silenced): loads then do not
    // reallocate megabytes of stream buffers each time.
    if (!voices.empty() && static_cast<int32_t>(voices.size()) == count && streamed == streamingPool
        && (!streamed
            || (streamVoices.front()->getBufferFrames() == frames && streamVoices.front()->usesInt16() == use16)))
    {
        for (const auto& v : voices)
            v->kill();
        return;
    }
    deleteVoicesUnlocked();
    streamingPool = streamed;
    voices.reserve(static_cast<size_t>(count));
    voiceTable.reserve(static_cast<size_t>(count));
    const size_t perVoice = MDSVoice::bufferSamples(frames);
    if (streamingPool)
    {
        streamVoices.reserve(static_cast<size_t>(count));
        // Left uninitialised, as the voices' buffers may be.
        if (use16)
            streamStore16.reset(new int16_t[perVoice * static_cast<size_t>(count)]);
        else
            streamStoreFloat.reset(new float[perVoice * static_cast<size_t>(count)]);
    }
    for (int32_t i = 0; i < count; ++i)
    {
        if (streamingPool)
        {
            const size_t at = perVoice * static_cast<size_t>(i);
            void* storage = use16 ? static_cast<void*>(streamStore16.get() + at)
                                  : static_cast<void*>(streamStoreFloat.get() + at);
            auto voice = std::make_unique<MDSVoice>(voiceContext, engineThreadWakeUp(), frames, use16, storage);
            streamVoices.push_back(voice.get());
            voices.push_back(std::move(voice));
        }
        else
            voices.push_back(std::make_unique<MVoice>(voiceContext));
        voiceTable.push_back(voices.back().get());
    }
}

void MInstrument::deleteVoices()
{
    MStructureGuard guard(structureLock);
    deleteVoicesUnlocked();
}

void MInstrument::deleteVoicesUnlocked()
{
    for (const auto& v : voices)
        v->kill();
    streamVoices.clear();
    voiceTable.clear();
    voices.clear();
    streamStore16.reset();
    streamStoreFloat.reset();
    streamingPool = false;
}

void MInstrument::killAllVoices()
{
    MStructureGuard guard(structureLock);
    for (const auto& v : voices)
        if (v->isPlaying())
            v->kill();
}

void MInstrument::releaseAllVoices(bool onlySustained, bool fast)
{
    if (busy)
        return;
    const uint32_t bit
        = onlySustained ? (fast ? kReleaseSustainedFast : kReleaseSustained) : (fast ? kReleaseAllFast : kReleaseAll);
    releaseRequest.fetch_or(bit, std::memory_order_acq_rel);
}

void MInstrument::applyReleaseRequest()
{
    const uint32_t request = releaseRequest.exchange(0, std::memory_order_acq_rel);
    if (request == 0)
        return;
    for (const auto& v : voices)
    {
        if (!v->isPlaying())
            continue;
        const bool all = (request & (kReleaseAll | kReleaseAllFast)) != 0;
        const bool sustained = (request & (kReleaseSustained | kReleaseSustainedFast)) != 0 && v->isSustained();
        if (!all && !sustained)
            continue;
        const bool fast = (request & kReleaseAllFast) != 0 || (sustained && (request & kReleaseSustainedFast) != 0);
        if (fast)
            v->fastRelease();
        else
            v->release();
    }
}

void MInstrument::startNote(MGroup* group, const MMidiEvent& event)
{
    if (group == nullptr || voiceTable.empty())
        return;
    const MGroupSettings& g = group->settings;
    const uint8_t noteNumber = event.data1;
    const uint8_t rawVelocity = event.data2;
    const uint8_t tag
        = relaxedLoad(g.selectionMode) == 1 ? static_cast<uint8_t>((relaxedLoad(g.midiChannel) + 1) & 0xFF) : 0;
    const int32_t fixed = relaxedLoad(settings.fixedVelocity);
    const uint8_t playVelocity = fixed >= 1 && fixed <= 127 ? static_cast<uint8_t>(fixed) : rawVelocity;

    auto startZone = [&](MZone* zone)
    {
        stopExclusiveGroup(zone->settings.exclusiveGroup);
        MVoice* v = allocateVoice();
        if (v == nullptr)
            return; // no pool (a load that could not even build one voice)
        v->startNote(zone, noteNumber, playVelocity, tag);
        relaxedStore(lastNote, static_cast<int32_t>(noteNumber));
    };
    if (relaxedLoad(g.zoneChoice) != 0)
    {
        if (MZone* zone = group->pickZone(noteNumber, rawVelocity))
            startZone(zone);
    }
    else
    {
        while (MZone* zone = group->nextLayerZone(noteNumber, rawVelocity))
            startZone(zone);
    }
    if (relaxedLoad(settings.lfoDepthSource) == 3)
        relaxedStore(settings.lfoDepth, velocityCurveValue(relaxedLoad(settings.velocityCurve), rawVelocity));
}

void MInstrument::stopExclusiveGroup(int32_t exclusiveGroup)
{
    if (exclusiveGroup == 0)
        return;
    for (MVoice* v : voiceTable)
        if (v->isPlaying() && v->getZone() != nullptr && v->getZone()->settings.exclusiveGroup == exclusiveGroup)
            v->fastRelease();
}

MVoice* MInstrument::allocateVoice()
{
    // A voice taken for the new note is stamped as the newest.
    auto stamped = [this](MVoice* v)
    {
        v->setStartTime(static_cast<double>(++voiceStarts));
        return v;
    };
    const int32_t mode = relaxedLoad(settings.voiceMode);
    if (mode == 1 && !busy)
        for (const auto& v : voices)
            if (v->isPlaying())
                v->fastRelease();
    if (mode == 2)
        for (MVoice* v : voiceTable)
            if (v->isPlaying())
                return stamped(v);
    for (MVoice* v : voiceTable)
        if (!v->isPlaying())
            return stamped(v);

    // Every voice plays: steal the oldest that is not already fading out for a
    // steal. Stealing such a voice again would cut its fade, start its stored note
    // at once and turn the new note into a continuation of it.
    MVoice* oldest = nullptr;
    double oldestTime = 1e37;
    for (MVoice* v : voiceTable)
        if (!v->isRestartPending() && v->getStartTime() < oldestTime)
        {
            oldest = v;
            oldestTime = v->getStartTime();
        }
    if (oldest != nullptr)
    {
        oldest->restart();
        return stamped(oldest);
    }
    // Every voice already waits to start a stolen note: the new note replaces the
    // oldest of those stored notes (which never sounded); the voice keeps fading
    // and its place in the order.
    oldestTime = 1e37;
    for (MVoice* v : voiceTable)
        if (v->getStartTime() < oldestTime || oldest == nullptr)
        {
            oldest = v;
            oldestTime = v->getStartTime();
        }
    return oldest;
}

MVoice* MInstrument::findVoiceToRelease(uint8_t noteNumber, uint8_t tag)
{
    for (MVoice* v : voiceTable)
    {
        if (!v->isPlaying() || v->isReleasing())
        {
            if (v->matchesPending(noteNumber, tag))
                v->clearPending();
            continue;
        }
        const MZone* zone = v->getZone();
        if (zone == nullptr || zone->settings.loopMode == 1 || v->getNote() != noteNumber)
            continue;
        if (v->getTag() != 0 && v->getTag() != tag)
            continue;
        if (zone->group != nullptr && relaxedLoad(zone->group->settings.releaseTrigger) != 0)
            continue;
        if (!sustainPedal)
            return v;
        if (!v->isSustained())
            v->setSustained(true);
    }
    return nullptr;
}
