// The SSE2 form of a voice chunk (voices/MVoiceChunk.h): four samples at a time.
#include "voices/MInterpolation.h"
#include "voices/MSampleValue.h"
#include "voices/MVoiceChunk.h"

#include <cstdint>
#include <type_traits>

namespace voice_kernel
{
namespace
{

// Where sample k's four frames start, and its fraction, from its position.
template<typename Sample, int C>
inline void windowsAndFractions(
    const VoiceChunk<Sample>& chunk, int32_t k, int32_t count, const Sample** windows, float* fractions)
{
    // Each sample gets a pointer to frame i - 1 of its window and its fraction; e.g. firstFrame 0
    // and position 100.75 give frame 100, a window at base + 99 x C and fraction 0.75.
    for (int32_t j = 0; j < count; ++j)
    {
        // Exact: the position less a whole frame at or below it.
        const double relative = chunk.positions[k + j] - chunk.firstFrame;
        // The relative position is at least 1, so truncation is the floor, and it stays below
        // kChunkFrameLimit, so it fits in 32 bits.
        const int32_t frame = static_cast<int32_t>(relative);
        windows[j] = chunk.base + static_cast<intptr_t>(frame - 1) * C;
        // The fraction is taken in double and rounded to float only at the end, as the four-lane
        // path does.
        fractions[j] = static_cast<float>(relative - static_cast<double>(frame));
    }
}

#if LUMO_INTERPOLATION_SSE2
// Four frames y0..y3 of one channel for four samples: lane k holds sample k.
struct FourByFour
{
    // The R fields repeat the L fields for one channel, so callers can read both channels either
    // way.
    __m128 y0L, y1L, y2L, y3L, y0R, y1R, y2R, y3R;
};

template<typename Sample, int C> inline FourByFour gatherFour(const Sample* const* p)
{
    FourByFour f;
    if constexpr (C == 2)
    {
        // Each stereo window is four interleaved frames, eight values: lo takes the first four and
        // hi the last four.
        __m128 lo[4], hi[4]; // y0L y0R y1L y1R | y2L y2R y3L y3R of each sample
        for (int k = 0; k < 4; ++k)
        {
            if constexpr (std::is_same_v<Sample, int16_t>)
            {
                const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p[k]));
                const __m128 scale = _mm_set1_ps(3.0517578125e-05f);
                // Unpacking raw with itself puts each 16-bit value in the top half of a 32-bit
                // lane; the arithmetic shift right by 16 sign-extends it before it is scaled to
                // float.
                lo[k] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw, raw), 16)), scale);
                hi[k] = _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(raw, raw), 16)), scale);
            }
            else
            {
                lo[k] = _mm_loadu_ps(p[k]);
                hi[k] = _mm_loadu_ps(p[k] + 4);
            }
        }
        // The transposes turn one row per sample into one row per frame slot and channel, e.g.
        // lo[0] becomes y0L of all four samples.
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
                // A mono int16 window is four values, 64 bits, so only the low half of the
                // register is loaded.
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

// Four samples from position k on: the frames of both channels.
template<int Kind, typename Sample, int C>
inline void interpolateFourSamples(const VoiceChunk<Sample>& chunk, int32_t k, __m128& left, __m128& right)
{
    // The windows and fractions: whole frames and fractions of two positions at
    // a time (the positions lie within 2^31 frames of the first frame).
    const __m128d first = _mm_set1_pd(chunk.firstFrame);
    // This aligned load needs positions + k on a 16-byte boundary; k moves in steps of four, so
    // the positions array itself must be 16-byte aligned.
    const __m128d r0 = _mm_sub_pd(_mm_load_pd(chunk.positions + k), first);
    const __m128d r1 = _mm_sub_pd(_mm_load_pd(chunk.positions + k + 2), first);
    const __m128i f0 = _mm_cvttpd_epi32(r0);
    const __m128i f1 = _mm_cvttpd_epi32(r1);
    const __m128 xs = _mm_movelh_ps(
        _mm_cvtpd_ps(_mm_sub_pd(r0, _mm_cvtepi32_pd(f0))), _mm_cvtpd_ps(_mm_sub_pd(r1, _mm_cvtepi32_pd(f1))));
    alignas(16) int32_t frames[4];
    // Each conversion leaves its two frame indices in the low 64 bits; joining them gives the four
    // frames in sample order.
    _mm_store_si128(reinterpret_cast<__m128i*>(frames), _mm_unpacklo_epi64(f0, f1));
    const Sample* windows[4];
    for (int j = 0; j < 4; ++j)
        windows[j] = chunk.base + static_cast<intptr_t>(frames[j] - 1) * C;

    const FourByFour f = gatherFour<Sample, C>(windows);
    // Lanes whose fraction is exactly 0 take frame i as read rather than the interpolated value,
    // matching the scalar branch below.
    const __m128 atFrame = _mm_cmpeq_ps(xs, _mm_setzero_ps());
    left = selectFour(atFrame, f.y1L, interpolateFour<Kind>(xs, f.y0L, f.y1L, f.y2L, f.y3L));
    if constexpr (C == 2)
        right = selectFour(atFrame, f.y1R, interpolateFour<Kind>(xs, f.y0R, f.y1R, f.y2R, f.y3R));
    else
        right = left;
}
#endif

} // namespace

template<int Kind, typename Sample, int C, bool Steady> void renderChunkSse2(const VoiceChunk<Sample>& chunk)
{
    const int32_t n = chunk.n;
    int32_t k = 0;
#if LUMO_INTERPOLATION_SSE2
    const __m128 gl = _mm_set1_ps(chunk.gainLeft);
    const __m128 gr = _mm_set1_ps(chunk.gainRight);
    const __m128 steady = _mm_set1_ps(chunk.steadyLevel);
    // Whole groups of four; each product runs sample, level, gain, master gain, pan from left to
    // right, the same order the tail and scalar loops use, so all paths give the same float.
    for (; k + 4 <= n; k += 4)
    {
        __m128 l, r;
        interpolateFourSamples<Kind, Sample, C>(chunk, k, l, r);
        const __m128 lv = Steady ? steady : _mm_loadu_ps(chunk.levels + k);
        const __m128 m = _mm_loadu_ps(chunk.master + k);
        l = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(l, lv), gl), m), _mm_loadu_ps(chunk.panLeft + k));
        r = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_mul_ps(r, lv), gr), m), _mm_loadu_ps(chunk.panRight + k));
        _mm_storeu_ps(chunk.outLeft + k, _mm_add_ps(_mm_loadu_ps(chunk.outLeft + k), l));
        _mm_storeu_ps(chunk.outRight + k, _mm_add_ps(_mm_loadu_ps(chunk.outRight + k), r));
    }
    // Position entries are padded up to a multiple of kChunkLanes, so four positions can be read
    // at k; only samples below n are mixed, because the level, master, pan and output arrays need
    // not be padded.
    if (k < n)
    {
        // The last samples: four computed (the padding is readable), the rest mixed.
        __m128 l, r;
        interpolateFourSamples<Kind, Sample, C>(chunk, k, l, r);
        alignas(16) float left[4], right[4];
        _mm_store_ps(left, l);
        _mm_store_ps(right, r);
        for (int32_t j = 0; k < n; ++k, ++j)
        {
            const float lv = Steady ? chunk.steadyLevel : chunk.levels[k];
            chunk.outLeft[k] += left[j] * lv * chunk.gainLeft * chunk.master[k] * chunk.panLeft[k];
            chunk.outRight[k] += right[j] * lv * chunk.gainRight * chunk.master[k] * chunk.panRight[k];
        }
    }
#else
    // Without the four-lane interpolation, one sample at a time through interpolateSample, in the
    // same operation order.
    for (; k < n; ++k)
    {
        const Sample* window;
        float x;
        windowsAndFractions<Sample, C>(chunk, k, 1, &window, &x);
        float left, right;
        if (x == 0.0f)
        {
            // window[C] is frame i: one frame past the window's start at frame i - 1.
            left = sampleValue(window[C]);
            right = C == 1 ? left : sampleValue(window[C + 1]);
        }
        else
        {
            // With C channels per frame, window[j x C] is the left value of frame i - 1 + j, and
            // window[j x C + 1] is the right value.
            left = interpolateSample(x, sampleValue(window[0]), sampleValue(window[C]), sampleValue(window[2 * C]),
                sampleValue(window[3 * C]), Kind);
            right = C == 1 ? left
                           : interpolateSample(x, sampleValue(window[1]), sampleValue(window[C + 1]),
                               sampleValue(window[2 * C + 1]), sampleValue(window[3 * C + 1]), Kind);
        }
        const float lv = Steady ? chunk.steadyLevel : chunk.levels[k];
        chunk.outLeft[k] += left * lv * chunk.gainLeft * chunk.master[k] * chunk.panLeft[k];
        chunk.outRight[k] += right * lv * chunk.gainRight * chunk.master[k] * chunk.panRight[k];
    }
#endif
}

// Explicit instances for every form the header declares: 3 kinds, 2 sample types, 1 and 2
// channels, each with Steady false and true, 24 in all.
#define LUMO_VOICE_CHUNK_FORMS(Kind, Sample, C)                                                                        \
    template void renderChunkSse2<Kind, Sample, C, false>(const VoiceChunk<Sample>&);                                  \
    template void renderChunkSse2<Kind, Sample, C, true>(const VoiceChunk<Sample>&);
#define LUMO_VOICE_CHUNK_KINDS(Sample, C)                                                                              \
    LUMO_VOICE_CHUNK_FORMS(0, Sample, C) LUMO_VOICE_CHUNK_FORMS(1, Sample, C) LUMO_VOICE_CHUNK_FORMS(2, Sample, C)
LUMO_VOICE_CHUNK_KINDS(int16_t, 1)
LUMO_VOICE_CHUNK_KINDS(int16_t, 2)
LUMO_VOICE_CHUNK_KINDS(float, 1)
LUMO_VOICE_CHUNK_KINDS(float, 2)

} // namespace voice_kernel
