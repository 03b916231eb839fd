// Recomputation of the derived engine state from the settings block.
#include "base/MRelaxed.h"
#include "data/MPanGains.h"
#include "data/MSettingsLimits.h"
#include "instrument/MInstrument.h"
#include "voices/MFilter.h"

#include <cmath>

void MInstrument::updateSettings()
{
    // Any thread may change settings and ask for this, the audio thread included
    // (MIDI controllers): nobody waits. A caller that finds a recompute running
    // leaves its change to that one, which looks again once it is done.
    settingsDirty.store(true);
    while (settingsDirty.load())
    {
        if (recomputing.exchange(true))
            return;
        settingsDirty.store(false);
        recomputeSettings();
        recomputing.store(false);
        if (delegate != nullptr)
            delegate->engineChanged();
    }
}

void MInstrument::recomputeSettings()
{
    // Every writer of the block asks for this afterwards: the one place where its
    // values are taken over.
    MSettingsLimits::takeOver(settings);
    const float volume = relaxedLoad(settings.volume);
    float target = static_cast<float>(std::pow(10.0, static_cast<double>(volume) / 20.0));
    if (target < 1e-6f)
        target = 0.0f;
    relaxedStore(masterGainTarget, target);

    const MPanGains pan = MPanGains::at(relaxedLoad(settings.pan));
    relaxedStore(panLeftGain, pan.left);
    relaxedStore(panRightGain, pan.right);

    lfo.setFrequency(relaxedLoad(settings.lfoRate));
    lfo.setWaveform(relaxedLoad(settings.lfoWaveform));

    const int32_t filterType = relaxedLoad(settings.filterType);
    if (filterType > 0)
    {
        const double rate = relaxedLoad(sampleRate);
        const double hz = mainFilterCutoffHz(relaxedLoad(settings.filterCutoff), rate);
        filterLeft.design(filterType - 1, hz, rate, 1.0, 0.0);
        filterRight.design(filterType - 1, hz, rate, 1.0, 0.0);
    }
    effects.setParameters(settings);
}
