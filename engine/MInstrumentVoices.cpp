// The voice pool: taken over from the requested settings and rebuilt at each load.
#include "MEngineConstants.h"
#include "MInstrument.h"
#include "MRelaxed.h"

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
    plat::ScopedLock guard(structureLock);
    createVoicesUnlocked();
}

void MInstrument::createVoicesUnlocked()
{
    deleteVoicesUnlocked();
    const int32_t count = sanePolyphony(relaxedLoad(settings.polyphony));
    relaxedStore(settings.polyphony, count);
    voices.reserve(static_cast<size_t>(count));
    voiceTable.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        // Streaming pools get their streaming voices here.
        voices.push_back(std::make_unique<MVoice>());
        voiceTable.push_back(voices.back().get());
    }
}

void MInstrument::deleteVoices()
{
    plat::ScopedLock guard(structureLock);
    deleteVoicesUnlocked();
}

void MInstrument::deleteVoicesUnlocked()
{
    for (const auto& v : voices)
        v->stop();
    voiceTable.clear();
    voices.clear();
}
