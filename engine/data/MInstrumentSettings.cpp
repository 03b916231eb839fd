/*
 * Puts the playing and effect values back at a new instrument's values; the storage pairs,
 * polyphony, voice mode, glide, filter, colour, fixed velocity, delay syncs and effect on switches
 * are left as they were.
 */
#include "data/MInstrumentSettings.h"

#include "base/MRelaxed.h"

void MInstrumentSettings::resetValues()
{
    // By the header's codes: interpolation 2 is High, lfoTarget 1 pitch, lfoDepthSource 1 cc1.
    relaxedStore(interpolation, 2);
    relaxedStore(velocityCurve, 0);
    relaxedStore(volume, 0.0f);
    relaxedStore(pan, 0.0f);
    relaxedStore(lfoWaveform, 0);
    relaxedStore(lfoTarget, 1);
    relaxedStore(lfoDepthSource, 1);
    relaxedStore(lfoRate, 3.0f);
    relaxedStore(lfoDepth, 0.0f);
    relaxedStore(reverbSend, 0.0f);
    // A 48 dB span between the two velocity levels, -48 to 0.
    relaxedStore(velocityMinLevel, -48);
    relaxedStore(velocityMaxLevel, 0);
    relaxedStore(hardClip, 1);
    relaxedStore(distortionDrive, 1.0f);
    relaxedStore(distortionGain, 0.7f);
    relaxedStore(distortionMix, 0.5f);
    relaxedStore(delayTime, 0.25f);
    relaxedStore(delayFeedback, 0.01f);
    relaxedStore(delayMix, 0.5f);
    relaxedStore(chorusFrequency, 0.5f);
    relaxedStore(chorusMod, 0.5f);
    relaxedStore(chorusMix, 0.5f);
    relaxedStore(reverbSize, 0.6f);
    relaxedStore(reverbDamping, 1.0f);
    relaxedStore(reverbWidth, 0.7f);
    relaxedStore(reverbMix, 0.5f);
}
