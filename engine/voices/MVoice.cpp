/*
 * Plays one zone's note: startNote sets the pitch ratio, gains and glide, tickEnvelope moves the
 * level through attack, decay and release, and stop ends the note. A steal goes through restart,
 * which marks a restart pending and releases. While a restart is pending, startNote stores the new
 * note instead of playing it, and stop, reached when the release falls to zero, starts that stored
 * note. Audio comes one sample at a time from render, or over runs from renderRun. renderRun picks
 * a memory reader specialised on interpolation kind, sample type and channel count, and falls back
 * to a generic per-sample path.
 */
#include "voices/MVoice.h"

#include "base/MRelaxed.h"
#include "data/MGroup.h"
#include "data/MSettingsLimits.h"
#include "data/MZone.h"
#include "voices/MEngineTables.h"
#include "voices/MVelocityCurves.h"
#include "voices/MVoiceKernel.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

MVoice::~MVoice() = default;

bool MVoice::startNote(MZone* z, uint8_t newNote, uint8_t velocity, uint8_t newTag)
{
    if (z == nullptr)
        return false;
    // Only the latest stored note survives; stop plays it once the fade is done.
    if (restartPending)
    {
        pendingZone = z;
        pendingNote = newNote;
        pendingVelocity = velocity;
        pendingTag = newTag;
        return false;
    }
    const MInstrumentSettings& s = context.settings;
    // A voice already playing keeps its position, gains and envelope, and only retargets note and
    // glide.
    const bool fresh = !playing;
    if (fresh)
    {
        // The pitch first: a note whose ratio is not a finite positive number
        // (a sample rate of 0) or is beyond what a read position can follow
        // (absurd tuning) starts nothing.
        const float ownRate = static_cast<float>(z->getSampleRate());
        const float rateRatio = ownRate / relaxedLoad(context.sampleRate);
        const float transpose = z->group != nullptr ? relaxedLoad(z->group->settings.transpose) : 0.0f;
        // Transpose 2 and tune 50 cents give 2.5 semitones; unless the pitch is fixed, note 72 on
        // root 60 adds 12 more.
        float semitones = (transpose * 100.0f + z->settings.tune) / 100.0f;
        if (z->settings.fixedPitch == 0)
            semitones += static_cast<float>(static_cast<int64_t>(newNote) - z->settings.rootKey);
        const float ratio = semitonesToRatio(semitones) * rateRatio;
        // Written as a positive test, so it also rejects NaN.
        if (!(ratio > 0.0f && ratio <= MSettingsLimits::highestPitchRatio))
            return false;

        previousFrameLeft = previousFrameRight = 0.0f;
        zone = z;
        mono = z->getChannels() == 1;
        streaming = false;
        interpolation = relaxedLoad(s.interpolation);
        position = static_cast<double>(z->settings.start);
        loopWrapped = false;
        envelopeLevel = 0.0f;
        fastReleasing = false;
        releasing = false;
        attackStage = true;
        increment = 1.0;
        originNote = note = newNote;
        glideRatio = 1.0f;

        // The level range is the sum of the two levels (stored instruments rely on it).
        const int64_t minLevel = relaxedLoad(s.velocityMinLevel);
        const int64_t maxLevel = relaxedLoad(s.velocityMaxLevel);
        // With levels -20 and 0 the level is curve x 20 - 20, so a curve value of 1 gives 0 and
        // 0.5 gives -10. The sum is formed in 64 bits and cannot overflow.
        const float level = velocityCurveValue(relaxedLoad(s.velocityCurve), velocity)
                * std::fabs(static_cast<float>(minLevel + maxLevel))
            + static_cast<float>(minLevel);
        velocityGain = z->settings.ignoreVelocity != 0 ? 1.0f : dbToGain(level);
        const float volume = relaxedLoad(z->volumeGain);
        // Pan, volume and velocity gains are fixed here for the whole note.
        gainLeft = relaxedLoad(z->panLeftGain) * volume * velocityGain;
        gainRight = relaxedLoad(z->panRightGain) * volume * velocityGain;
        baseRatio = ratio;
        // Counts fresh starts only; the render loops compare it to spot a stored note that began
        // during a run.
        ++startCount;
    }

    const int32_t voiceMode = relaxedLoad(s.voiceMode);
    glideTime = voiceMode == 1 || voiceMode == 2 ? relaxedLoad(s.glideTime) : 0.0f;
    if (fresh)
    {
        // A fresh note glides from the last note's pitch toward ratio 1: last note 60 and new note
        // 64 start 4 semitones low. A legato note aims relative to the note that started the
        // voice, so 67 over origin 60 targets 7 semitones up.
        glideRatio = semitonesToRatio(static_cast<float>(static_cast<int64_t>(context.lastNote) - newNote));
        glideTarget = 1.0f;
    }
    else
    {
        glideTarget = semitonesToRatio(static_cast<float>(static_cast<int32_t>(newNote) - originNote));
        note = newNote;
    }
    // The step covers the distance in glideTime milliseconds' worth of samples: 100 ms at 48000 is
    // 4800 steps. A zero or negative time jumps straight to the target.
    if (glideTime > 0.0f)
        glideStep = (glideTarget - glideRatio) / (glideTime * relaxedLoad(context.sampleRate) / 1000.0f);
    else
        glideRatio = glideTarget;
    // Mode 0 never glides, whatever the time.
    if (voiceMode == 0)
        glideRatio = glideTarget = 1.0f;

    const bool lfoOnPitch = relaxedLoad(s.lfoTarget) == 1;
    updateIncrement(context.bendRatio, lfoOnPitch,
        lfoOnPitch ? semitonesToRatio(context.lfoValue * relaxedLoad(s.lfoDepth)) : 1.0f);
    tag = newTag;
    playing = true;
    // Clearing release lets a note taken over legato while it was fading sound on.
    releasing = false;
    sustained = false;
    return true;
}

void MVoice::updateIncrement(float bend, bool lfoOnPitch, float lfoRatio)
{
    // A depth or glide from damaged settings must not make the position NaN,
    // nor move it faster than a position can follow.
    increment
        = voice_kernel::pitchIncrement(static_cast<float>(baseRatio), bend, glideRatio, lfoOnPitch, lfoRatio, increment);
}

void MVoice::release()
{
    if (playing)
        releasing = true;
}

void MVoice::fastRelease()
{
    if (playing)
    {
        fastReleasing = true;
        releasing = true;
    }
}

void MVoice::stop()
{
    // playing is cleared and the pending flag dropped before the stored note starts. startNote
    // then takes the fresh path and plays the note instead of storing it again.
    playing = false;
    fastReleasing = false;
    if (restartPending)
    {
        restartPending = false;
        MZone* z = pendingZone;
        pendingZone = nullptr;
        if (z != nullptr)
            startNote(z, pendingNote, pendingVelocity, pendingTag);
    }
}

void MVoice::restart()
{
    // A voice already fading out for a steal keeps its course: stealing it again
    // would cut its fade and start its stored note at once.
    if (restartPending)
        return;
    restartPending = true;
    release();
}

void MVoice::clearPending()
{
    restartPending = false;
    pendingZone = nullptr;
}

void MVoice::kill()
{
    // Pending is cleared first, so stop starts nothing.
    clearPending();
    stop();
}

void MVoice::tickEnvelope()
{
    if (releasing)
    {
        const float releaseCoeff = relaxedLoad(zone->releaseCoeff);
        // A zero release coefficient drops the level to zero, and the test below then stops the
        // voice on this tick.
        if (releaseCoeff == 0.0f)
            envelopeLevel = 0.0f;
        const float c = restartPending || fastReleasing ? 0.02242f : releaseCoeff;
        // Because the target lies below zero, the level crosses zero in a finite number of steps;
        // from 1 with 0.02242 it falls to about 0.9644.
        envelopeLevel += (-0.5873016f - envelopeLevel) * c;
        if (envelopeLevel <= 0.0f)
            stop();
    }
    else if (attackStage)
    {
        // Aiming above 1 makes the attack cross 1 in a finite number of steps; there it is clamped
        // and the decay stage starts.
        envelopeLevel += (1.5873016f - envelopeLevel) * relaxedLoad(zone->attackCoeff);
        if (envelopeLevel > 1.0f)
        {
            envelopeLevel = 1.0f;
            attackStage = false;
        }
    }
    else
    {
        const float decayCoeff = relaxedLoad(zone->decayCoeff);
        // A zero decay coefficient holds the level where the attack left it.
        if (decayCoeff != 0.0f)
            envelopeLevel += (relaxedLoad(zone->sustainGain) - envelopeLevel) * decayCoeff;
    }
}

void MVoice::interpolate(double at, float& left, float& right)
{
    const int64_t i = static_cast<int64_t>(at);
    const double x = at - static_cast<double>(i);
    // On a whole position only frame i is read. Otherwise four frames around it feed the
    // interpolation, and a frame before 0 counts as silence.
    if (x == 0.0)
    {
        readFrame(i, left, right, false);
        return;
    }
    float p0L = 0.0f, p0R = 0.0f, p1L, p1R, p2L, p2R, p3L, p3R;
    if (i - 1 >= 0)
        readFrame(i - 1, p0L, p0R, false);
    readFrame(i, p1L, p1R, false);
    readFrame(i + 1, p2L, p2R, false);
    readFrame(i + 2, p3L, p3R, false);
    const float xf = static_cast<float>(x);
    left = interpolateSample(xf, p0L, p1L, p2L, p3L, interpolation);
    right = mono ? left : interpolateSample(xf, p0R, p1R, p2R, p3R, interpolation);
}

void MVoice::readFrame(int64_t index, float& left, float& right, bool)
{
    zone->readNoteFrame(index, loopWrapped, left, right);
}

bool MVoice::render(float& left, float& right)
{
    if (!playing)
        return false;
    const float bend = context.bendRatio;
    const uint8_t moving = context.bendMoving ? 1 : 0;
    MVoiceRun run;
    run.count = 1;
    run.bendRatio = &bend;
    run.bendMoving = &moving;
    run.lfoDepth = relaxedLoad(context.settings.lfoDepth);
    run.lfoTarget = relaxedLoad(context.settings.lfoTarget);
    // Uses the same LFO ratio as startNote, built into a one-sample run over these locals.
    const float lfoRatio = run.lfoTarget == 1 ? semitonesToRatio(context.lfoValue * run.lfoDepth) : 1.0f;
    run.lfoRatio = &lfoRatio;
    run.anyBendMoving = moving != 0;
    left = right = 0.0f;
    interpolate(position, left, right);
    return finishSample(run, 0, left, right, [this](double inc) { advanceStream(inc); });
}

int32_t MVoice::pairChannel(const MZone* z, int32_t channels)
{
    const MGroup* g = z != nullptr ? z->group : nullptr;
    // outputPair n names channels 2n and 2n + 1. Pair 1 with 4 channels gives channel 2; with 2
    // channels it falls back to 0.
    const int64_t p = g != nullptr ? 2 * static_cast<int64_t>(relaxedLoad(g->settings.outputPair)) : 0;
    // A pair the host did not give (or a damaged number) plays on the first pair.
    return p >= 0 && p + 1 < channels ? static_cast<int32_t>(p) : 0;
}

void MVoice::renderRun(const MVoiceRun& run, int32_t first)
{
    int32_t i = first;
    // Each segment returns the next sample to render, and the loop ends early once the voice
    // stops.
    while (i < run.count && playing)
        i = renderSegment(run, i);
}

int32_t MVoice::renderSegment(const MVoiceRun& run, int32_t first)
{
    const int32_t channels = zone->getChannels();
    const bool int16 = zone->use16Bit;
    // Channel counts 1 and 2 with interpolation 0..2 take one of twelve memory readers; anything
    // else goes the generic way.
    if (channels == 1 || channels == 2)
    {
        switch (interpolation)
        {
        case 0:
            return int16
                ? (channels == 1 ? renderMemory<0, int16_t, 1>(run, first) : renderMemory<0, int16_t, 2>(run, first))
                : (channels == 1 ? renderMemory<0, float, 1>(run, first) : renderMemory<0, float, 2>(run, first));
        case 1:
            return int16
                ? (channels == 1 ? renderMemory<1, int16_t, 1>(run, first) : renderMemory<1, int16_t, 2>(run, first))
                : (channels == 1 ? renderMemory<1, float, 1>(run, first) : renderMemory<1, float, 2>(run, first));
        case 2:
            return int16
                ? (channels == 1 ? renderMemory<2, int16_t, 1>(run, first) : renderMemory<2, int16_t, 2>(run, first))
                : (channels == 1 ? renderMemory<2, float, 1>(run, first) : renderMemory<2, float, 2>(run, first));
        default:
            break;
        }
    }
    return renderGeneric(run, first);
}

int32_t MVoice::renderGeneric(const MVoiceRun& run, int32_t first)
{
    const uint32_t starts = startCount;
    const int32_t pair = pairChannel(zone, run.channels);
    float* outLeft = run.outputs[pair] + run.offset;
    float* outRight = run.outputs[pair + 1] + run.offset;
    for (int32_t i = first; i < run.count; ++i)
    {
        float left = 0.0f, right = 0.0f;
        interpolate(position, left, right);
        // A false return ends the segment, with sample i counted as done.
        if (!finishAndMix(run, i, starts, left, right, outLeft, outRight, [this](double inc) { advanceStream(inc); }))
            return i + 1;
    }
    return run.count;
}

void MVoice::mixOnCurrentPair(const MVoiceRun& run, int32_t i, float left, float right) const
{
    // The pair is looked up on every call, so a changed output pair applies from the next sample.
    const int32_t pair = pairChannel(zone, run.channels);
    run.outputs[pair][run.offset + i] += left * run.masterGain[i] * run.panLeft[i];
    run.outputs[pair + 1][run.offset + i] += right * run.masterGain[i] * run.panRight[i];
}

template<int Kind, typename Sample, int C> int32_t MVoice::renderMemory(const MVoiceRun& run, int32_t first)
{
    const uint32_t starts = startCount;
    const MZone* z = zone;
    const Sample* data;
    if constexpr (std::is_same_v<Sample, int16_t>)
        data = z->int16Samples();
    else
        data = z->floatSamples();
    const MLoopSeam* seam = z->getLoopSeam();
    const Sample* seamData = nullptr;
    if (seam != nullptr)
    {
        if constexpr (std::is_same_v<Sample, int16_t>)
            seamData = seam->getFrames().int16Samples();
        else
            seamData = seam->getFrames().floatSamples();
    }
    voice_kernel::MemorySource<Sample, C> source(data, z->getHeldFrames(), seam, seamData, loopWrapped);
    const int32_t pair = pairChannel(z, run.channels);
    float* outLeft = run.outputs[pair] + run.offset;
    float* outRight = run.outputs[pair + 1] + run.offset;
    // Glide, an LFO depth or any moving bend selects the modulated form of the fast loop.
    const bool modulated = glideTime > 0.0f || run.lfoDepth > 0.0f || run.anyBendMoving;
    // A note from memory has no stream to move; a stored note that starts on
    // this sample (a steal's fade ended) may stream, and its read position must
    // move with its position from this sample on.
    auto advanceStarted = [this, starts](double inc)
    {
        if (startCount != starts)
            advanceStream(inc);
    };
    int32_t i = first;
    while (i < run.count)
    {
        // The fast loop returns where it stopped. The sample there is done the general way, then
        // the fast loop resumes.
        i = modulated ? fastLoop<Kind, Sample, C, true>(run, i, outLeft, outRight, source)
                      : fastLoop<Kind, Sample, C, false>(run, i, outLeft, outRight, source);
        if (i >= run.count)
            break;
        // One sample the general way.
        float left = 0.0f, right = 0.0f;
        MVoice::interpolate(position, left, right);
        // As in renderGeneric, a false return ends the segment after sample i.
        if (!finishAndMix(run, i, starts, left, right, outLeft, outRight, advanceStarted))
            return i + 1;
        ++i;
    }
    return run.count;
}
