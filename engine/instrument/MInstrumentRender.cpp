// Block rendering and audio set-up.
//
// A block is rendered in runs: a run ends where the next MIDI event falls due
// (or after kRunSamples). Within a run the values all voices share (bend,
// master gain, LFO, pan) are computed sample by sample first, then each voice
// renders the whole run into its output pair, in pool order, so every output
// sample is the same sum in the same order as a voice-by-voice loop per sample.
#include "base/MRelaxed.h"
#include "data/MPanGains.h"
#include "instrument/MInstrument.h"
#include "voices/MEngineTables.h"
#include "voices/MEngineThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Moves value toward target by steps of 0.01, landing on it within one step.
inline float smoothToward(float value, float target)
{
    if (value == target)
        return value;
    if (std::fabs(value - target) < 0.01f)
        return target;
    return value < target ? value + 0.01f : value - 0.01f;
}

} // namespace

void MInstrument::render(float* const* outputs, int32_t channels, int32_t samples)
{
    if (outputs == nullptr || samples < 1 || channels < 1)
        return;
    bool complete = true;
    for (int32_t c = 0; c < channels; ++c)
    {
        if (outputs[c] != nullptr)
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(samples));
        else
            complete = false;
    }
    if (busy || channels < 2 || !complete)
        return;
    MStructureTryLock structure(*this);
    if (!structure)
        return; // a load or rebuild is under way: silence, the MIDI waits
    applyReleaseRequest();
    if (zoneRateUpdatePending.exchange(false, std::memory_order_acq_rel))
        for (const auto& group : groups)
            group->updateZones();
    if (streamServiceMissed.exchange(false, std::memory_order_relaxed))
        signalEngineThread();

    const uint32_t last = static_cast<uint32_t>(samples - 1);
    processMidiUntil(0, last == 0);
    uint32_t position = 0;
    while (position < static_cast<uint32_t>(samples))
    {
        uint32_t end = static_cast<uint32_t>(samples);
        if (static_cast<size_t>(queueReadIndex) < midiWork.size())
        {
            // The next event waits until its offset (or the last sample); events
            // behind it wait for it, as they arrived.
            const uint32_t due
                = std::min(static_cast<uint32_t>(midiWork[static_cast<size_t>(queueReadIndex)].sampleOffset), last);
            if (due > position)
                end = due;
        }
        end = std::min(end, position + static_cast<uint32_t>(kRunSamples));
        renderRun(outputs, channels, static_cast<int32_t>(position), static_cast<int32_t>(end - position));
        position = end;
        if (position < static_cast<uint32_t>(samples))
            processMidiUntil(position, position == last);
    }
}

void MInstrument::renderRun(float* const* outputs, int32_t channels, int32_t offset, int32_t count)
{
    const int32_t target = relaxedLoad(settings.lfoTarget);
    const float depth = relaxedLoad(settings.lfoDepth);
    const float storedPanLeft = relaxedLoad(panLeftGain);
    const float storedPanRight = relaxedLoad(panRightGain);
    const float gainTarget = relaxedLoad(masterGainTarget);
    const float bendGoal = relaxedLoad(bendTarget);
    float bend = bendRatio;
    float gain = masterGain;
    bool moving = bendMoving;
    float lfoValue = lfo.value;
    bool anyMoving = false;
    for (int32_t i = 0; i < count; ++i)
    {
        moving = true;
        if (bend == bendGoal)
            moving = false;
        else
            bend = smoothToward(bend, bendGoal);
        anyMoving = anyMoving || moving;
        runBend[i] = bend;
        runBendMoving[i] = moving ? 1 : 0;
        gain = smoothToward(gain, gainTarget);
        lfoValue = lfo.tick();
        // On the pitch, every voice multiplies by the same ratio: taken once here.
        runLfoRatio[i] = target == 1 ? semitonesToRatio(lfoValue * depth) : 1.0f;
        if (target == 2)
            gain = std::fabs(lfoValue * depth * 0.5f + 0.5f);
        runGain[i] = gain;
        if (target == 3)
        {
            // The LFO swings the pan gains; the stored pan stays as set.
            const MPanGains pan = MPanGains::at(lfoValue * depth);
            runPanLeft[i] = pan.left;
            runPanRight[i] = pan.right;
        }
        else
        {
            runPanLeft[i] = storedPanLeft;
            runPanRight[i] = storedPanRight;
        }
    }
    relaxedStore(bendRatio, bend);
    relaxedStore(bendMoving, moving);
    relaxedStore(lfo.value, lfoValue);
    masterGain = gain;

    MVoiceRun run;
    run.count = count;
    run.bendRatio = runBend;
    run.bendMoving = runBendMoving;
    run.lfoRatio = runLfoRatio;
    run.masterGain = runGain;
    run.panLeft = runPanLeft;
    run.panRight = runPanRight;
    run.lfoDepth = depth;
    run.lfoTarget = target;
    run.anyBendMoving = anyMoving;
    run.outputs = outputs;
    run.channels = channels;
    run.offset = offset;
    for (MVoice* voice : voiceTable)
        if (voice->isPlaying())
            voice->renderRun(run, 0);

    const int32_t filterType = relaxedLoad(settings.filterType);
    const bool clip = relaxedLoad(settings.hardClip) != 0;
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    for (int32_t i = 0; i < count; ++i)
    {
        float l = left[i];
        float r = right[i];
        if (filterType > 0)
        {
            l = filterLeft.process(l);
            r = filterRight.process(r);
        }
        effects.processSample(l, r);
        if (clip)
        {
            l = std::clamp(l, -1.0f, 1.0f);
            r = std::clamp(r, -1.0f, 1.0f);
        }
        left[i] = l;
        right[i] = r;
    }
    if (clip)
        for (int32_t c = 2; c + 1 < channels; c += 2)
            for (int32_t k = 0; k < 2; ++k)
            {
                float* channel = outputs[c + k] + offset;
                for (int32_t i = 0; i < count; ++i)
                    channel[i] = std::clamp(channel[i], -1.0f, 1.0f);
            }
}

void MInstrument::setSampleRate(float rate)
{
    // A rate that is not a positive number would make every pitch and time
    // infinite: the engine keeps the rate it has.
    if (!(rate > 0.0f) || !std::isfinite(rate))
        return;
    relaxedStore(sampleRate, rate);
    effects.prepare(rate);
    effects.setTempo(tempo, beatUnit);
    lfo.setSampleRate(rate);
    if (!busy)
    {
        // Envelope coefficients follow the rate. While a load holds the structure
        // the next render does it.
        MStructureTryLock structure(*this);
        if (structure)
            for (const auto& group : groups)
                group->updateZones();
        else
            zoneRateUpdatePending.store(true, std::memory_order_release);
    }
    // The LFO increment and the main filter follow the new rate at once.
    updateSettings();
}

void MInstrument::setTempo(float newTempo, int32_t newBeatUnit)
{
    if (!(newTempo > 0.0f) || !std::isfinite(newTempo))
        return;
    if (std::fabs(tempo - newTempo) <= 0.1f && newBeatUnit == beatUnit)
        return;
    tempo = newTempo;
    beatUnit = newBeatUnit;
    effects.setTempo(newTempo, newBeatUnit);
    if (relaxedLoad(settings.delayOn) != 0)
        effects.setParameters(settings);
}
