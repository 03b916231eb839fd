#pragma once
// The per-sample steps every voice shares, inlined into the render loops of
// MVoice and MDSVoice so that the fast loops and the exact per-sample path
// run the same arithmetic.
#include "base/MEngineConstants.h"
#include "base/MRelaxed.h"
#include "data/MGroup.h"
#include "data/MZone.h"
#include "voices/MEngineTables.h"
#include "voices/MInterpolation.h"
#include "voices/MVoice.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace voice_kernel
{

// One channel of one frame as a float.
inline float sampleValue(int16_t v)
{
    return static_cast<float>(v) * 3.0517578125e-05f;
}
inline float sampleValue(float v)
{
    return v;
}

// Interpolation of a fixed kind (the switch folds away).
template<int Kind> inline float interpolateKind(float x, float y0, float y1, float y2, float y3)
{
    return interpolateSample(x, y0, y1, y2, y3, Kind);
}

// The frame between p[C] and p[2C] at x, from the four frames at p (frames
// i - 1 .. i + 2, interleaved by C channels).
template<int Kind, typename Sample, int C>
inline void interpolateFrames(const Sample* p, float x, float& left, float& right)
{
    left = interpolateKind<Kind>(x, sampleValue(p[0]), sampleValue(p[C]), sampleValue(p[2 * C]), sampleValue(p[3 * C]));
    if constexpr (C == 1)
        right = left;
    else
        right = interpolateKind<Kind>(
            x, sampleValue(p[1]), sampleValue(p[C + 1]), sampleValue(p[2 * C + 1]), sampleValue(p[3 * C + 1]));
}

template<typename Sample, int C> inline void frameAt(const Sample* p, float& left, float& right)
{
    left = sampleValue(p[0]);
    right = C == 1 ? left : sampleValue(p[1]);
}

// Mixes n computed frames into an output pair: out += frame x level x gain x
// master gain x pan, in that order, per channel.
template<bool Steady>
inline void mixChunk(const float* left, const float* right, const float* levels, float steadyLevel, float gainLeft,
    float gainRight, const float* master, const float* panLeft, const float* panRight, float* outLeft, float* outRight,
    int32_t n)
{
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128 gl = _mm_set1_ps(gainLeft);
    const __m128 gr = _mm_set1_ps(gainRight);
    const __m128 steady = _mm_set1_ps(steadyLevel);
    for (; k + 4 <= n; k += 4)
    {
        const __m128 lv = Steady ? steady : _mm_load_ps(levels + k);
        const __m128 m = _mm_loadu_ps(master + k);
        const __m128 l = _mm_mul_ps(
            _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_load_ps(left + k), lv), gl), m), _mm_loadu_ps(panLeft + k));
        const __m128 r = _mm_mul_ps(
            _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_load_ps(right + k), lv), gr), m), _mm_loadu_ps(panRight + k));
        _mm_storeu_ps(outLeft + k, _mm_add_ps(_mm_loadu_ps(outLeft + k), l));
        _mm_storeu_ps(outRight + k, _mm_add_ps(_mm_loadu_ps(outRight + k), r));
    }
#endif
    for (; k < n; ++k)
    {
        const float lv = Steady ? steadyLevel : levels[k];
        outLeft[k] += left[k] * lv * gainLeft * master[k] * panLeft[k];
        outRight[k] += right[k] * lv * gainRight * master[k] * panRight[k];
    }
}

#if defined(__SSE2__)
// Four frames y0..y3 of one channel for four samples: lane k holds sample k,
// each frame the float the zone's own frame read gives.
struct FourByFour
{
    __m128 y0L, y1L, y2L, y3L, y0R, y1R, y2R, y3R;
};

template<typename Sample, int C> inline FourByFour gatherFour(const Sample* const* p)
{
    FourByFour f;
    if constexpr (C == 2)
    {
        __m128 lo[4], hi[4]; // y0L y0R y1L y1R | y2L y2R y3L y3R of each sample
        for (int k = 0; k < 4; ++k)
        {
            if constexpr (std::is_same_v<Sample, int16_t>)
            {
                const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[k]));
                const __m128 scale = _mm_set1_ps(3.0517578125e-05f);
                lo[k] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16)), scale);
                hi[k] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16)), scale);
            }
            else
            {
                lo[k] = _mm_loadu_ps(p[k]);
                hi[k] = _mm_loadu_ps(p[k] + 4);
            }
        }
        _MM_TRANSPOSE4_PS(lo[0], lo[1], lo[2], lo[3]);
        _MM_TRANSPOSE4_PS(hi[0], hi[1], hi[2], hi[3]);
        f.y0L = lo[0];
        f.y0R = lo[1];
        f.y1L = lo[2];
        f.y1R = lo[3];
        f.y2L = hi[0];
        f.y2R = hi[1];
        f.y3L = hi[2];
        f.y3R = hi[3];
    }
    else
    {
        __m128 row[4]; // y0 y1 y2 y3 of each sample
        for (int k = 0; k < 4; ++k)
        {
            if constexpr (std::is_same_v<Sample, int16_t>)
            {
                const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p[k]));
                row[k] = _mm_mul_ps(
                    _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16)), _mm_set1_ps(3.0517578125e-05f));
            }
            else
                row[k] = _mm_loadu_ps(p[k]);
        }
        _MM_TRANSPOSE4_PS(row[0], row[1], row[2], row[3]);
        f.y0L = f.y0R = row[0];
        f.y1L = f.y1R = row[1];
        f.y2L = f.y2R = row[2];
        f.y3L = f.y3R = row[3];
    }
    return f;
}

#endif

// The frames of n samples, each between frames i and i + 1 of the window at
// p[k] (frames i - 1 .. i + 2) at x[k]; at x = 0 the frame i itself. p and x
// hold at least n rounded up to four valid entries. Four samples at a time,
// lane by lane the same single-precision operations in the same order as
// interpolateSample, so each result is the float the scalar form gives.
template<int Kind, typename Sample, int C>
inline void interpolateChunk(const Sample* const* p, const float* x, int32_t n, float* left, float* right)
{
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    for (int32_t k = 0; k < n; k += 4)
    {
        const FourByFour f = gatherFour<Sample, C>(p + k);
        const __m128 xs = _mm_load_ps(x + k);
        const __m128 atFrame = _mm_cmpeq_ps(xs, zero);
        const __m128 l = selectFour(atFrame, f.y1L, interpolateFour<Kind>(xs, f.y0L, f.y1L, f.y2L, f.y3L));
        __m128 r;
        if constexpr (C == 2)
            r = selectFour(atFrame, f.y1R, interpolateFour<Kind>(xs, f.y0R, f.y1R, f.y2R, f.y3R));
        _mm_store_ps(left + k, l);
        _mm_store_ps(right + k, C == 2 ? r : l);
    }
#else
    for (int32_t k = 0; k < n; ++k)
    {
        if (x[k] == 0.0f)
            frameAt<Sample, C>(p[k] + C, left[k], right[k]);
        else
            interpolateFrames<Kind, Sample, C>(p[k], x[k], left[k], right[k]);
    }
#endif
}

// Where the fast loop reads: frame `first` of the read coordinate is at base;
// frames fi - 1 .. fi + 2 can be read directly while lowest <= fi < highest.
// A source with its own read position must be asked again once that position
// reaches nextAt.
template<typename Sample> struct SourceView
{
    const Sample* base;
    int64_t first;
    int64_t lowest;
    int64_t highest;
    double nextAt;
};

// A zone's data in memory; the read position is the note's own position.
template<typename Sample, int C> struct MemorySource
{
    static constexpr bool ownPosition = false;
    const Sample* data;
    int64_t held;

    MemorySource(const Sample* d, int64_t frames)
        : data(d)
        , held(frames)
    {
    }
    SourceView<Sample> view() const { return { data, 0, 1, held - 2, 0.0 }; }
    double readStart(double position) const { return position; }
    SourceView<Sample> switchAt(double) { return view(); }
    void commit(double) { }
};

} // namespace voice_kernel

// The steady state of a voice, sample after sample, with its state in locals:
// the same arithmetic as interpolate + finishSample. It stops before a sample
// that needs anything else (gain smoothing, a read the source cannot serve, the
// end of the note, the end of a release) and returns its index; the caller
// renders that sample the exact general way and comes back. A level that can
// no longer change (sustain reached, or no decay) is kept out of the loop.
template<int Kind, typename Sample, int C, bool Modulated, class Source>
int32_t MVoice::fastLoop(const MVoiceRun& run, int32_t i, float* outLeft, float* outRight, Source& src)
{
    const MZone* z = zone;
    const float volume = relaxedLoad(z->volumeGain);
    const float targetLeft = volume * relaxedLoad(z->panLeftGain) * velocityGain;
    const float targetRight = volume * relaxedLoad(z->panRightGain) * velocityGain;
    // The gains are at their (single-precision) targets: multiplying by them in
    // single precision gives what the double product rounded to float gives.
    if (gainLeft != targetLeft || gainRight != targetRight)
        return i;
    const float decayCoefficient = relaxedLoad(z->decayCoeff);
    const float sustain = relaxedLoad(z->sustainGain);
    if (!releasing && !attackStage
        && (decayCoefficient == 0.0f || envelopeLevel + (sustain - envelopeLevel) * decayCoefficient == envelopeLevel))
        return fastLoopStage<Kind, Sample, C, Modulated, true>(run, i, outLeft, outRight, src, targetLeft, targetRight);
    return fastLoopStage<Kind, Sample, C, Modulated, false>(run, i, outLeft, outRight, src, targetLeft, targetRight);
}

template<int Kind, typename Sample, int C, bool Modulated, bool Steady, class Source>
int32_t MVoice::fastLoopStage(
    const MVoiceRun& run, int32_t i, float* outLeft, float* outRight, Source& src, float targetLeft, float targetRight)
{
    const MZone* z = zone;
    enum
    {
        attack,
        decay,
        release
    } stage;
    float releaseCoefficient = 0.0f;
    if (releasing)
    {
        const float rc = relaxedLoad(z->releaseCoeff);
        if (rc == 0.0f)
            return i;
        stage = release;
        releaseCoefficient = restartPending || fastReleasing ? 0.02242f : rc;
    }
    else
        stage = attackStage ? attack : decay;
    const float attackCoefficient = relaxedLoad(z->attackCoeff);
    const float decayCoefficient = relaxedLoad(z->decayCoeff);
    const float sustain = relaxedLoad(z->sustainGain);
    const bool looping = z->settings.loopMode == 2;
    const double loopStart = static_cast<double>(z->settings.loopStart);
    const double loopEnd = static_cast<double>(z->settings.loopEnd);
    const double end = static_cast<double>(z->settings.end);
    const float base = static_cast<float>(baseRatio);
    const float depth = run.lfoDepth;
    const int32_t target = run.lfoTarget;

    double pos = position;
    double readAt = src.readStart(pos);
    voice_kernel::SourceView<Sample> view = src.view();
    double inc = increment;
    float level = envelopeLevel;
    float glide = glideRatio;
    auto incrementFor = [&](float bend, float g, float lfo)
    {
        float a = bend * g;
        if (target == 1)
            a = a * semitonesToRatio(lfo * depth);
        const float next = base * a;
        return std::isfinite(next) ? static_cast<double>(next) : inc;
    };

    // A chunk of samples is stepped one after the other (position, envelope,
    // checks), then interpolated four at a time and mixed into the outputs in
    // one pass: each output sample still gets exactly this voice's one
    // addition, of the same product.
    constexpr int32_t chunk = engine_limits::kVoiceChunkSamples;
    alignas(16) float chunkX[chunk + 4];
    const Sample* chunkWindow[chunk + 4];
    alignas(16) float chunkLeft[chunk + 4];
    alignas(16) float chunkRight[chunk + 4];
    alignas(16) float chunkLevel[chunk + 4];
    bool stopped = false;
    while (i < run.count && !stopped)
    {
        const int32_t first = i;
        const int32_t limit = run.count - i < chunk ? run.count : i + chunk;
        int32_t n = 0;
        bool switchDue = false;
        for (; i < limit; ++i, ++n)
        {
            if constexpr (!Source::ownPosition)
                readAt = pos;
            const int64_t fi = static_cast<int64_t>(readAt);
            if (!(fi >= view.lowest && fi < view.highest))
            {
                stopped = true; // a read the general path clamps or waits for
                break;
            }
            const float x = static_cast<float>(readAt - static_cast<double>(fi));

            float nextLevel = level;
            auto nextStage = stage;
            if constexpr (!Steady)
            {
                if (stage == release)
                {
                    nextLevel += (-0.5873016f - nextLevel) * releaseCoefficient;
                    if (nextLevel <= 0.0f)
                    {
                        stopped = true; // the voice stops here
                        break;
                    }
                }
                else if (stage == attack)
                {
                    nextLevel += (1.5873016f - nextLevel) * attackCoefficient;
                    if (nextLevel > 1.0f)
                    {
                        nextLevel = 1.0f;
                        nextStage = decay;
                    }
                }
                else if (decayCoefficient != 0.0f)
                    nextLevel += (sustain - nextLevel) * decayCoefficient;
            }

            double nextIncrement = inc;
            float nextGlide = glide;
            if constexpr (Modulated)
            {
                if (glideTime > 0.0f)
                {
                    nextGlide = std::fabs(glideStep) > std::fabs(glideTarget - glide) ? glideTarget : glide + glideStep;
                    nextIncrement = incrementFor(run.bendRatio[i], nextGlide, run.lfoValue[i]);
                }
                else if (run.bendMoving[i] != 0 || depth > 0.0f)
                    nextIncrement = incrementFor(run.bendRatio[i], glide, run.lfoValue[i]);
            }
            double next = pos + nextIncrement;
            if (looping && next >= loopEnd)
                next = loopStart + (next - loopEnd);
            if (next >= end)
            {
                stopped = true; // the note ends here
                break;
            }

            chunkWindow[n] = view.base + (fi - 1 - view.first) * C;
            chunkX[n] = x;
            pos = next;
            inc = nextIncrement;
            glide = nextGlide;
            if constexpr (!Steady)
            {
                level = nextLevel;
                stage = nextStage;
                chunkLevel[n] = nextLevel;
            }
            if constexpr (Source::ownPosition)
            {
                readAt += inc;
                if (readAt >= view.nextAt)
                {
                    // The buffer being left is asked to be refilled at the switch: the
                    // chunk reads it first.
                    switchDue = true;
                    ++i;
                    ++n;
                    break;
                }
            }
        }
        if (n == 0)
            break;
        for (int32_t k = n; k < ((n + 3) & ~3); ++k)
        {
            chunkWindow[k] = chunkWindow[0];
            chunkX[k] = chunkX[0];
        }
        voice_kernel::interpolateChunk<Kind, Sample, C>(chunkWindow, chunkX, n, chunkLeft, chunkRight);
        voice_kernel::mixChunk<Steady>(chunkLeft, chunkRight, chunkLevel, level, targetLeft, targetRight,
            run.masterGain + first, run.panLeft + first, run.panRight + first, outLeft + first, outRight + first, n);
        if (switchDue)
            view = src.switchAt(readAt);
    }
    position = pos;
    increment = inc;
    glideRatio = glide;
    if constexpr (!Steady)
    {
        envelopeLevel = level;
        if (stage != release)
            attackStage = stage == attack;
    }
    src.commit(readAt);
    return i;
}

template<typename Advance>
inline bool MVoice::finishSample(const MVoiceRun& run, int32_t i, float& left, float& right, Advance&& advance)
{
    tickEnvelope();
    left *= envelopeLevel;
    right *= envelopeLevel;

    // The zone may have changed above (a stored note started): its values count.
    const MZone* z = zone;
    const float volume = relaxedLoad(z->volumeGain);
    const float targetLeft = volume * relaxedLoad(z->panLeftGain) * velocityGain;
    const float targetRight = volume * relaxedLoad(z->panRightGain) * velocityGain;
    constexpr double gainStep = 0.01f;
    if (gainLeft != targetLeft)
    {
        if (std::fabs(gainLeft - targetLeft) < gainStep)
            gainLeft = targetLeft;
        else
            gainLeft += gainLeft < targetLeft ? gainStep : -gainStep;
    }
    if (gainRight != targetRight)
    {
        if (std::fabs(gainRight - targetRight) < gainStep)
            gainRight = targetRight;
        else
            gainRight += gainRight < targetRight ? gainStep : -gainStep;
    }
    left = static_cast<float>(left * gainLeft);
    right = static_cast<float>(right * gainRight);

    if (glideTime > 0.0f)
    {
        glideRatio = std::fabs(glideStep) > std::fabs(glideTarget - glideRatio) ? glideTarget : glideRatio + glideStep;
        updateIncrement(run.bendRatio[i], run.lfoValue[i], run.lfoDepth, run.lfoTarget);
    }
    else if (run.bendMoving[i] != 0 || run.lfoDepth > 0.0f)
        updateIncrement(run.bendRatio[i], run.lfoValue[i], run.lfoDepth, run.lfoTarget);

    double next = position + increment;
    if (z->settings.loopMode == 2 && next >= static_cast<double>(z->settings.loopEnd))
        next = static_cast<double>(z->settings.loopStart) + (next - static_cast<double>(z->settings.loopEnd));
    position = next;
    advance(increment);
    if (position >= static_cast<double>(z->settings.end))
        stop();
    return playing;
}

template<typename Advance>
inline bool MVoice::finishAndMix(const MVoiceRun& run, int32_t i, uint32_t starts, float left, float right,
    float* outLeft, float* outRight, Advance&& advance)
{
    if (!finishSample(run, i, left, right, advance))
        return false;
    if (startCount != starts)
    {
        mixOnCurrentPair(run, i, left, right);
        return false;
    }
    outLeft[i] += left * run.masterGain[i] * run.panLeft[i];
    outRight[i] += right * run.masterGain[i] * run.panRight[i];
    return true;
}
