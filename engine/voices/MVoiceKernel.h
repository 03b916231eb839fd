#pragma once
// The per-sample steps every voice shares, inlined into the render loops of
// MVoice and MDSVoice so that the fast loops and the exact per-sample path
// run the same arithmetic.
#include "base/MEngineConstants.h"
#include "base/MRelaxed.h"
#include "data/MGroup.h"
#include "data/MLoopSeam.h"
#include "data/MSettingsLimits.h"
#include "data/MZone.h"
#include "voices/MEngineTables.h"
#include "voices/MInterpolation.h"
#include "voices/MModulatedSteps.h"
#include "voices/MPositionSteps.h"
#include "voices/MSampleValue.h"
#include "voices/MVoice.h"
#include "voices/MVoiceChunk.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace voice_kernel
{

// The increment for a pitch: the base ratio x bend x glide (x the LFO's pitch
// ratio when the LFO is on the pitch), in single precision; a product that is
// not finite keeps the current increment, and none passes the highest ratio.
inline double pitchIncrement(float base, float bend, float glide, bool lfoOnPitch, float lfoRatio, double current)
{
    float a = bend * glide;
    if (lfoOnPitch)
        a = a * lfoRatio;
    const float next = base * a;
    if (!std::isfinite(next))
        return current;
    return std::min(next, MSettingsLimits::highestPitchRatio);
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

// Asks the memory for one cache line: only a hint, nothing is read. An asm
// statement rather than the compiler's builtin, which GCC takes for a call
// without effects and drops together with any function that only prefetches.
inline void prefetchLine(uintptr_t at)
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    asm volatile("prefetcht0 %0" : : "m"(*reinterpret_cast<const char*>(at)));
#else
    __builtin_prefetch(reinterpret_cast<const void*>(at));
#endif
}

// Asks the memory for the frames that reads at positions from .. to (within the
// view) touch, so that the chunks to come find them in cache.
template<typename Sample, int C> inline void prefetchReads(const SourceView<Sample>& view, double from, double to)
{
    from = std::max(from, static_cast<double>(view.lowest));
    to = std::min(to, static_cast<double>(view.highest));
    if (!(from < to))
        return;
    constexpr uintptr_t line = engine_limits::kCacheLineBytes;
    const uintptr_t first
        = reinterpret_cast<uintptr_t>(view.base + (static_cast<int64_t>(from) - 1 - view.first) * C) & ~(line - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(view.base + (static_cast<int64_t>(to) + 2 - view.first) * C);
    const uintptr_t end = std::min(last, first + line * (engine_limits::kVoicePrefetchLines - 1));
    for (uintptr_t at = first; at <= end; at += line)
        prefetchLine(at);
}

// A zone's data in memory; the read position is the note's own position. A
// looping zone's seam (data/MLoopSeam.h) serves the reads in the crossfaded end
// of the loop and across the wrap (MZone::readNoteFrame). Each view holds only
// frames the note reads there, so the chunks need no test of their own; the
// fast loop asks again after a wrap.
template<typename Sample, int C> struct MemorySource
{
    static constexpr bool ownPosition = false;
    const Sample* data;
    int64_t held;
    const MLoopSeam* seam;
    const Sample* seamData;
    bool& wrapped;
    double at = 0.0;

    MemorySource(
        const Sample* d, int64_t frames, const MLoopSeam* loopSeam, const Sample* seamFrames, bool& noteWrapped)
        : data(d)
        , held(frames)
        , seam(loopSeam)
        , seamData(seamFrames)
        , wrapped(noteWrapped)
    {
    }
    // The chunk kernels index frames in 32 bits: frames beyond are read the
    // general way.
    SourceView<Sample> view() const
    {
        SourceView<Sample> raw { data, 0, 1, std::min<int64_t>(held - 2, kChunkFrameLimit), 0.0 };
        if (seam == nullptr || seamData == nullptr)
            return raw;
        const int64_t fi = static_cast<int64_t>(at);
        const int64_t loopStart = seam->getLoopStart();
        constexpr int64_t afterWrap = MLoopSeam::kGuard - 2;
        if (wrapped && fi >= loopStart && fi < loopStart + afterWrap)
            return { seamData + (seam->wrapFrame() - 1) * C, loopStart - 1, loopStart, loopStart + afterWrap, 0.0 };
        if (fi >= seam->getLoopEnd())
            return { data, 0, 1, 0, 0.0 }; // a loop shorter than the step: read the general way
        raw.highest = std::min(raw.highest, seam->getCrossfadeStart() - 2);
        if (fi < raw.highest)
            return raw;
        const int64_t first = seam->firstFrame();
        return { seamData, first, first + 1, seam->getLoopEnd(), 0.0 };
    }
    double readStart(double position)
    {
        at = position;
        return position;
    }
    // Where the note wrapped at the loop end.
    SourceView<Sample> switchAt(double position)
    {
        wrapped = true;
        at = position;
        return view();
    }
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
    const bool looping = z->loops();
    const double loopStart = static_cast<double>(z->settings.loopStart);
    const double loopEnd = static_cast<double>(z->settings.loopEnd);
    const double end = static_cast<double>(z->settings.end);
    // A next position at or past this wraps or ends the note.
    const double wrapOrEnd = looping && loopEnd < end ? loopEnd : end;
    const float base = static_cast<float>(baseRatio);
    const bool lfoOnPitch = run.lfoTarget == 1;
    const bool lfoMoves = run.lfoDepth > 0.0f;
    const MSimdForm form = activeSimdForm();

    double pos = position;
    double readAt = src.readStart(pos);
    voice_kernel::SourceView<Sample> view = src.view();
    // A stream's buffers were filled long before and are rarely in cache: the
    // frames of the whole run are asked for at once, so their misses overlap.
    // (A zone's data in memory is left to the caches: there it cost more than it gained.)
    if constexpr (Source::ownPosition)
        voice_kernel::prefetchReads<Sample, C>(view, readAt, readAt + static_cast<double>(run.count - i) * increment);
    double inc = increment;
    float level = envelopeLevel;
    float glide = glideRatio;

    // A chunk of samples is stepped (positions, envelope, checks), then
    // interpolated and mixed into the outputs in one pass, in the CPU's vector
    // form: each output sample still gets exactly this voice's one addition, of
    // the same product.
    constexpr int32_t chunk = engine_limits::kVoiceChunkSamples;
    // One closed-form check covers a chunk, and a float times its length is exact in double.
    static_assert(chunk > 0 && chunk <= voice_kernel::kClosedFormMaxSteps && chunk <= (1 << 29));
    constexpr int32_t lanes = voice_kernel::kChunkLanes;
    alignas(32) double chunkPosition[chunk + lanes];
    alignas(32) float chunkLevel[chunk + lanes];
    alignas(32) float chunkStep[chunk];
    alignas(32) double chunkIncrement[chunk];
    alignas(32) double chunkNoteAt[chunk + 1];
    alignas(32) double chunkReadAt[chunk + 1];

    // The envelope's next level from nextLevel in stage nextStage (both updated);
    // false where the release ends (the voice stops before this sample).
    auto stepLevel = [&](float& nextLevel, decltype(stage)& nextStage)
    {
        if (nextStage == release)
        {
            nextLevel += (-0.5873016f - nextLevel) * releaseCoefficient;
            return !(nextLevel <= 0.0f);
        }
        if (nextStage == attack)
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
        return true;
    };

    // How many samples from here the constant increment covers in closed form
    // (voices/MPositionSteps.h) with nothing else to do: every read within the
    // view, no wrap, no end, no change of stream buffer. -1 where the closed
    // form does not hold for these positions.
    auto closedFormSamples = [&](int32_t want) -> int32_t
    {
        if (!voice_kernel::closedFormHolds(pos, inc, want))
            return -1;
        if constexpr (Source::ownPosition)
            if (!voice_kernel::closedFormHolds(readAt, inc, want))
                return -1;
        const double at = Source::ownPosition ? readAt : pos;
        if (!(at >= static_cast<double>(view.lowest)))
            return 0;
        int32_t m
            = std::min(want, voice_kernel::closedFormCountBelow(at, inc, static_cast<double>(view.highest), want));
        m = std::min(m, voice_kernel::closedFormCountBelow(pos, inc, wrapOrEnd, want) - 1);
        if constexpr (Source::ownPosition)
            m = std::min(m, voice_kernel::closedFormCountBelow(readAt, inc, view.nextAt, want) - 1);
        return std::max(m, 0);
    };

    // The levels of up to m samples from chunk entry n on, into chunkLevel; the
    // samples before the release ends. attackEnds: the first sample in decay
    // (m where none).
    auto levelsAhead = [&](int32_t entry, int32_t m, int32_t& attackEnds)
    {
        float next = level;
        auto nextStage = stage;
        attackEnds = m;
        for (int32_t k = 0; k < m; ++k)
        {
            const auto before = nextStage;
            if (!stepLevel(next, nextStage))
                return k;
            if (nextStage != before)
                attackEnds = k;
            chunkLevel[entry + k] = next;
        }
        return m;
    };

    // Modulated pitch without glide: the chunk's increments first (the steps'
    // own products), then its positions as sums in the order of the one-by-one
    // additions, while nothing else is due (a read outside the view, a wrap, the
    // end, a change of stream buffer). Up to m samples from run sample `sample`
    // and chunk entry `entry`; false where an increment is not finite (the
    // one-by-one steps keep the one before).
    auto modulatedSamples = [&](int32_t sample, int32_t entry, int32_t& m)
    {
        if (m <= 0)
            return true;
        if (lfoMoves)
        {
            // Every sample forms its own increment: the increments and their sums in
            // vector form, taken where those sums are exact.
            const double r = Source::ownPosition ? readAt : pos;
            double* reads = chunkPosition + entry;
            const voice_kernel::ModulatedSteps steps { run.bendRatio + sample,
                lfoOnPitch ? run.lfoRatio + sample : nullptr, glide, base, MSettingsLimits::highestPitchRatio, r, m,
                chunkStep, reads };
            const voice_kernel::ModulatedRange range = form == MSimdForm::avx2
                ? voice_kernel::modulatedStepsAvx2(steps)
                : voice_kernel::modulatedStepsSse2(steps);
            if (!range.finite)
                return false;
            const double total = static_cast<double>(range.largest) * m; // exact: a float times at most a chunk
            if (voice_kernel::sumsExact(pos, range.smallest, total)
                && (!Source::ownPosition || voice_kernel::sumsExact(r, range.smallest, total)))
            {
                // The note's position after k samples; reads[k] - r is the exact sum.
                auto noteAt = [&](int32_t k) { return Source::ownPosition ? pos + (reads[k] - r) : reads[k]; };
                // Exact sums of positive increments rise: the last sample tells for all.
                auto fits = [&](int32_t at)
                {
                    return reads[at] < static_cast<double>(view.highest) && noteAt(at + 1) < wrapOrEnd
                        && (!Source::ownPosition || reads[at + 1] < view.nextAt);
                };
                int32_t k = 0;
                if (reads[0] >= static_cast<double>(view.lowest))
                {
                    if (fits(m - 1))
                        k = m;
                    else
                        while (k < m && fits(k))
                            ++k;
                }
                m = k;
                if (m > 0)
                {
                    pos = noteAt(m);
                    if constexpr (Source::ownPosition)
                        readAt = reads[m];
                    inc = chunkStep[m - 1];
                }
                return true;
            }
        }
        // A bend that moves alone, or sums that may round: the increments, the
        // steps' own single-precision products (a product that is not finite is
        // left to the one-by-one steps), then the sums in the additions' order
        // unless they are exact. Locals, so that the loops below may run in vector form.
        const float g = glide;
        const float b = base;
        const float* bend = run.bendRatio + sample;
        const float* lfo = run.lfoRatio + sample;
        float* steps = chunkStep;
        const int32_t count = m;
        auto increment = [&](int32_t k, auto onPitch, int32_t& bad)
        {
            float a = bend[k] * g;
            if constexpr (decltype(onPitch)::value)
                a = a * lfo[k];
            const float next = b * a;
            bad |= !(std::fabs(next) <= FLT_MAX);
            return next < MSettingsLimits::highestPitchRatio ? next : MSettingsLimits::highestPitchRatio;
        };
        auto increments = [&](auto onPitch)
        {
            int32_t bad = 0;
            if (lfoMoves)
                for (int32_t k = 0; k < count; ++k)
                    steps[k] = increment(k, onPitch, bad);
            else
            {
                float current = static_cast<float>(inc);
                bad = static_cast<double>(current) != inc;
                const uint8_t* moving = run.bendMoving + sample;
                for (int32_t k = 0; k < count; ++k)
                {
                    if (moving[k] != 0)
                        current = increment(k, onPitch, bad);
                    steps[k] = current;
                }
            }
            return bad == 0;
        };
        const bool finite = lfoOnPitch ? increments(std::true_type {}) : increments(std::false_type {});
        if (!finite)
            return false;
        float smallest = chunkStep[0];
        float largest = chunkStep[0];
        int32_t k = 0;
        for (; k < m; ++k)
        {
            smallest = std::min(smallest, chunkStep[k]);
            largest = std::max(largest, chunkStep[k]);
        }
        for (k = 0; k < m; ++k)
            chunkIncrement[k] = chunkStep[k];

        // The note's positions (and a stream's read positions) after 0..m samples.
        const double p = pos;
        const double r = readAt;
        chunkNoteAt[0] = p;
        chunkReadAt[0] = r;
        const double total = static_cast<double>(largest) * m; // exact: a float times at most a chunk
        const bool exact = voice_kernel::sumsExact(p, smallest, total)
            && (!Source::ownPosition || voice_kernel::sumsExact(r, smallest, total));
        if (exact)
        {
            // Exact sums in any order: four runs of additions side by side, then
            // each run's offset.
            constexpr int32_t ways = 4;
            const int32_t length = (m + ways - 1) / ways;
            double run[ways] = {};
            for (int32_t j = 0; j < length; ++j)
                for (int32_t w = 0; w < ways; ++w)
                {
                    const int32_t at = w * length + j;
                    if (at < m)
                    {
                        run[w] += chunkIncrement[at];
                        chunkNoteAt[at + 1] = run[w];
                    }
                }
            double offset = 0.0;
            for (int32_t w = 0; w < ways; ++w)
            {
                const int32_t from = w * length + 1;
                const int32_t to = std::min(m, from + length - 1);
                for (int32_t at = from; at <= to; ++at)
                {
                    const double sum = offset + chunkNoteAt[at];
                    chunkNoteAt[at] = p + sum;
                    if constexpr (Source::ownPosition)
                        chunkReadAt[at] = r + sum;
                }
                offset += run[w];
            }
        }
        else
            for (k = 0; k < m; ++k)
            {
                chunkNoteAt[k + 1] = chunkNoteAt[k] + chunkIncrement[k];
                if constexpr (Source::ownPosition)
                    chunkReadAt[k + 1] = chunkReadAt[k] + chunkIncrement[k];
            }

        // The samples before the first that reads outside the view, wraps, ends
        // or changes stream buffer. Exact sums of positive increments rise: the
        // last sample tells for all.
        const double* readPositions = Source::ownPosition ? chunkReadAt : chunkNoteAt;
        auto fits = [&](int32_t at)
        {
            return readPositions[at] < static_cast<double>(view.highest) && chunkNoteAt[at + 1] < wrapOrEnd
                && (!Source::ownPosition || chunkReadAt[at + 1] < view.nextAt);
        };
        if (!(readPositions[0] >= static_cast<double>(view.lowest)))
            k = 0;
        else if (exact && fits(m - 1))
            k = m;
        else
            for (k = 0; k < m && fits(k); ++k)
            {
            }
        m = k;
        for (k = 0; k < m; ++k)
            chunkPosition[entry + k] = readPositions[k];
        if (m > 0)
        {
            pos = chunkNoteAt[m];
            if constexpr (Source::ownPosition)
                readAt = chunkReadAt[m];
            inc = chunkIncrement[m - 1];
        }
        return true;
    };

    bool stopped = false;
    while (i < run.count && !stopped)
    {
        if constexpr (Source::ownPosition)
        {
            // And the next chunk's once more, as its increment now tells.
            const double span = static_cast<double>(chunk) * inc;
            voice_kernel::prefetchReads<Sample, C>(view, readAt + span, readAt + 2.0 * span);
        }
        const int32_t first = i;
        const int32_t limit = run.count - i < chunk ? run.count : i + chunk;
        int32_t n = 0;
        bool switchDue = false;
        bool closedForm = !Modulated;
        bool prefixSums = Modulated && !(glideTime > 0.0f);
        while (i < limit)
        {
            if constexpr (!Modulated)
            {
                if (closedForm)
                {
                    int32_t m = closedFormSamples(limit - i);
                    closedForm = m >= 0;
                    if (m > 0)
                    {
                        if constexpr (!Steady)
                            for (int32_t k = 0; k < m; ++k)
                            {
                                float nextLevel = level;
                                auto nextStage = stage;
                                if (!stepLevel(nextLevel, nextStage))
                                {
                                    m = k;
                                    stopped = true; // the voice stops here
                                    break;
                                }
                                level = nextLevel;
                                stage = nextStage;
                                chunkLevel[n + k] = nextLevel;
                            }
                        const double from = Source::ownPosition ? readAt : pos;
                        for (int32_t k = 0; k < m; ++k)
                            chunkPosition[n + k] = voice_kernel::closedFormPosition(from, inc, k);
                        pos = voice_kernel::closedFormPosition(pos, inc, m);
                        if constexpr (Source::ownPosition)
                            readAt = voice_kernel::closedFormPosition(readAt, inc, m);
                        n += m;
                        i += m;
                        if (stopped)
                            break;
                        continue;
                    }
                }
            }

            if constexpr (Modulated)
            {
                if (prefixSums)
                {
                    int32_t m = limit - i;
                    int32_t attackEnds = m;
                    if constexpr (!Steady)
                        m = levelsAhead(n, m, attackEnds);
                    prefixSums = modulatedSamples(i, n, m);
                    if (prefixSums && m > 0)
                    {
                        if constexpr (!Steady)
                        {
                            level = chunkLevel[n + m - 1];
                            if (attackEnds < m)
                                stage = decay;
                        }
                        n += m;
                        i += m;
                        continue;
                    }
                }
            }

            // One sample, one addition after the other.
            if constexpr (!Source::ownPosition)
                readAt = pos;
            const int64_t fi = static_cast<int64_t>(readAt);
            if (!(fi >= view.lowest && fi < view.highest))
            {
                stopped = true; // a read the general path clamps or waits for
                break;
            }

            float nextLevel = level;
            auto nextStage = stage;
            if constexpr (!Steady)
                if (!stepLevel(nextLevel, nextStage))
                {
                    stopped = true; // the voice stops here
                    break;
                }

            double nextIncrement = inc;
            float nextGlide = glide;
            if constexpr (Modulated)
            {
                if (glideTime > 0.0f)
                {
                    nextGlide = std::fabs(glideStep) > std::fabs(glideTarget - glide) ? glideTarget : glide + glideStep;
                    nextIncrement = voice_kernel::pitchIncrement(
                        base, run.bendRatio[i], nextGlide, lfoOnPitch, run.lfoRatio[i], inc);
                }
                else if (run.bendMoving[i] != 0 || lfoMoves)
                    nextIncrement
                        = voice_kernel::pitchIncrement(base, run.bendRatio[i], glide, lfoOnPitch, run.lfoRatio[i], inc);
            }
            double next = pos + nextIncrement;
            const bool wraps = looping && next >= loopEnd;
            if (wraps)
                next = loopStart + (next - loopEnd);
            if (next >= end)
            {
                stopped = true; // the note ends here
                break;
            }

            chunkPosition[n] = readAt;
            pos = next;
            inc = nextIncrement;
            glide = nextGlide;
            if constexpr (!Steady)
            {
                level = nextLevel;
                stage = nextStage;
                chunkLevel[n] = nextLevel;
            }
            ++i;
            ++n;
            if constexpr (Source::ownPosition)
            {
                readAt += inc;
                if (readAt >= view.nextAt)
                {
                    // The buffer being left is asked to be refilled at the switch: the
                    // chunk reads it first.
                    switchDue = true;
                    break;
                }
            }
            else if (wraps)
            {
                // From memory, reads after the wrap come from another view.
                switchDue = true;
                break;
            }
        }
        if (n == 0)
            break;
        for (int32_t k = n; k < ((n + lanes - 1) & ~(lanes - 1)); ++k)
        {
            chunkPosition[k] = chunkPosition[0];
            if constexpr (!Steady)
                chunkLevel[k] = chunkLevel[0];
        }
        const voice_kernel::VoiceChunk<Sample> work { view.base, static_cast<double>(view.first), chunkPosition,
            chunkLevel, level, targetLeft, targetRight, run.masterGain + first, run.panLeft + first,
            run.panRight + first, outLeft + first, outRight + first, n };
        voice_kernel::renderChunk<Kind, Sample, C, Steady>(work, form);
        if (switchDue)
            view = src.switchAt(Source::ownPosition ? readAt : pos);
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
        updateIncrement(run.bendRatio[i], run.lfoTarget == 1, run.lfoRatio[i]);
    }
    else if (run.bendMoving[i] != 0 || run.lfoDepth > 0.0f)
        updateIncrement(run.bendRatio[i], run.lfoTarget == 1, run.lfoRatio[i]);

    double next = position + increment;
    if (z->loops() && next >= static_cast<double>(z->settings.loopEnd))
    {
        next = static_cast<double>(z->settings.loopStart) + (next - static_cast<double>(z->settings.loopEnd));
        loopWrapped = true;
    }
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
