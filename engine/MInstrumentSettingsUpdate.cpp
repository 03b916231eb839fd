// Recomputation of the derived engine state from the settings block.
#include "MInstrument.h"
#include "MRelaxed.h"

#include <cmath>

void MInstrument::updateSettings()
{
    const float volume = relaxedLoad(settings.volume);
    float target = static_cast<float>(std::pow(10.0, static_cast<double>(volume) / 20.0));
    if (target < 1e-6f)
        target = 0.0f;
    relaxedStore(masterGainTarget, target);

    const float p = relaxedLoad(settings.pan);
    if (p <= 0.0f)
    {
        relaxedStore(panLeftGain, 1.0f);
        relaxedStore(panRightGain, std::fabs(p + 1.0f));
    }
    else
    {
        relaxedStore(panRightGain, 1.0f);
        relaxedStore(panLeftGain, std::fabs(1.0f - p));
    }
    // The LFO, the main filter and the effect chain follow the block here.

    if (delegate != nullptr)
        delegate->engineChanged();
}
