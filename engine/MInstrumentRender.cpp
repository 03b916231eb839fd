// Block rendering and audio set-up. Placeholder until playback lands: the
// outputs are silent.
#include "MInstrument.h"

#include <cstring>

void MInstrument::render(float* const* outputs, int32_t channels, int32_t samples)
{
    // A null output array or fewer than one sample leaves the buffers untouched, and null channel
    // pointers are skipped.
    if (outputs == nullptr || samples < 1)
        return;
    for (int32_t c = 0; c < channels; ++c)
        if (outputs[c] != nullptr)
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(samples));
}

void MInstrument::setSampleRate(float rate)
{
    sampleRate = rate;
}

void MInstrument::setTempo(float newTempo, int32_t newBeatUnit)
{
    tempo = newTempo;
    beatUnit = newBeatUnit;
}

void MInstrument::releaseAllVoices(bool, bool)
{
}

void MInstrument::killAllVoices()
{
    // Only voices reporting isPlaying are stopped, and the pool itself stays as it is.
    for (auto& v : voices)
        if (v->isPlaying())
            v->stop();
}
