// The AVX2 form of a voice chunk (voices/MVoiceChunk.h): eight samples at a
// time, the same single-precision operations in the same order, lane by lane,
// as the SSE2 form and interpolateSample.
//
// Only this file is compiled for AVX2. It includes no header with inline code
// of its own (only the chunk's description and the intrinsics), and keeps its
// helpers in an unnamed namespace, so no AVX2 copy of a function that other
// files share can stand in for theirs at link time.
#include "voices/MVoiceChunk.h"

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

namespace voice_kernel
{
namespace
{

constexpr float kInt16Scale = 3.0517578125e-05f;

// Four frames y0..y3 of one channel for eight samples: lane k holds sample k.
struct EightByFour
{
    __m256 y0L, y1L, y2L, y3L, y0R, y1R, y2R, y3R;
};

// Rows a, b, c, d hold four values of samples k and k + 4 in their two halves:
// afterwards row j holds value j of samples 0..3 and 4..7.
inline void transposeHalves(__m256& a, __m256& b, __m256& c, __m256& d)
{
    const __m256 t0 = _mm256_unpacklo_ps(a, b);
    const __m256 t1 = _mm256_unpackhi_ps(a, b);
    const __m256 t2 = _mm256_unpacklo_ps(c, d);
    const __m256 t3 = _mm256_unpackhi_ps(c, d);
    a = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
    b = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
    c = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
    d = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
}

inline __m256 int16ToFloat(__m256i v)
{
    return _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(kInt16Scale));
}

template<typename T> inline __m128i load64(const T* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
template<typename T> inline __m128i load128(const T* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// The 128 bits at low in the lower half, those at high in the upper half.
template<typename T> inline __m256i loadHalves(const T* low, const T* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load128(low)), load128(high), 1);
}

template<typename Sample, int C> inline EightByFour gatherEight(const Sample* const* p)
{
    EightByFour f;
    if constexpr (C == 2 && sizeof(Sample) == 2)
    {
        // A frame is one 32-bit word (left in its low half): transpose the words,
        // then split each into its two channels.
        __m256 w[4];
        for (int k = 0; k < 4; ++k)
            w[k] = _mm256_castsi256_ps(loadHalves(p[k], p[k + 4]));
        transposeHalves(w[0], w[1], w[2], w[3]);
        __m256* left[4] = { &f.y0L, &f.y1L, &f.y2L, &f.y3L };
        __m256* right[4] = { &f.y0R, &f.y1R, &f.y2R, &f.y3R };
        for (int j = 0; j < 4; ++j)
        {
            const __m256i words = _mm256_castps_si256(w[j]);
            *left[j] = int16ToFloat(_mm256_srai_epi32(_mm256_slli_epi32(words, 16), 16));
            *right[j] = int16ToFloat(_mm256_srai_epi32(words, 16));
        }
    }
    else if constexpr (C == 2)
    {
        __m256 lo[4], hi[4]; // y0L y0R y1L y1R | y2L y2R y3L y3R of samples k and k + 4
        for (int k = 0; k < 4; ++k)
        {
            lo[k] = _mm256_castsi256_ps(loadHalves(p[k], p[k + 4]));
            hi[k] = _mm256_castsi256_ps(loadHalves(p[k] + 4, p[k + 4] + 4));
        }
        transposeHalves(lo[0], lo[1], lo[2], lo[3]);
        transposeHalves(hi[0], hi[1], hi[2], hi[3]);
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
        __m256 row[4]; // y0 y1 y2 y3 of samples k and k + 4
        for (int k = 0; k < 4; ++k)
        {
            if constexpr (sizeof(Sample) == 2)
                row[k] = int16ToFloat(_mm256_cvtepi16_epi32(_mm_unpacklo_epi64(load64(p[k]), load64(p[k + 4]))));
            else
                row[k] = _mm256_castsi256_ps(loadHalves(p[k], p[k + 4]));
        }
        transposeHalves(row[0], row[1], row[2], row[3]);
        f.y0L = f.y0R = row[0];
        f.y1L = f.y1R = row[1];
        f.y2L = f.y2R = row[2];
        f.y3L = f.y3R = row[3];
    }
    return f;
}

template<int Kind> inline __m256 interpolateEight(__m256 x, __m256 y0, __m256 y1, __m256 y2, __m256 y3)
{
    if constexpr (Kind == 2)
    {
        const __m256 z = _mm256_sub_ps(x, _mm256_set1_ps(0.5f));
        const __m256 even1 = _mm256_add_ps(y2, y1), odd1 = _mm256_sub_ps(y2, y1);
        const __m256 even2 = _mm256_add_ps(y3, y0), odd2 = _mm256_sub_ps(y3, y0);
        const __m256 c0 = _mm256_add_ps(
            _mm256_mul_ps(even1, _mm256_set1_ps(0.45868972f)), _mm256_mul_ps(even2, _mm256_set1_ps(0.04131402f)));
        const __m256 c1 = _mm256_add_ps(
            _mm256_mul_ps(odd1, _mm256_set1_ps(0.48068026f)), _mm256_mul_ps(odd2, _mm256_set1_ps(0.17577925f)));
        const __m256 c2 = _mm256_add_ps(
            _mm256_mul_ps(even1, _mm256_set1_ps(-0.246185f)), _mm256_mul_ps(even2, _mm256_set1_ps(0.24614027f)));
        const __m256 c3 = _mm256_add_ps(
            _mm256_mul_ps(odd1, _mm256_set1_ps(-0.36030924f)), _mm256_mul_ps(odd2, _mm256_set1_ps(0.10174986f)));
        __m256 r = _mm256_add_ps(_mm256_mul_ps(c3, z), c2);
        r = _mm256_add_ps(_mm256_mul_ps(r, z), c1);
        return _mm256_add_ps(_mm256_mul_ps(r, z), c0);
    }
    else if constexpr (Kind == 1)
    {
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256 c1 = _mm256_mul_ps(half, _mm256_sub_ps(y2, y0));
        const __m256 c2 = _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(y0, _mm256_mul_ps(_mm256_set1_ps(2.5f), y1)),
                                            _mm256_mul_ps(_mm256_set1_ps(2.0f), y2)),
            _mm256_mul_ps(half, y3));
        const __m256 c3 = _mm256_add_ps(
            _mm256_mul_ps(half, _mm256_sub_ps(y3, y0)), _mm256_mul_ps(_mm256_set1_ps(1.5f), _mm256_sub_ps(y1, y2)));
        __m256 r = _mm256_add_ps(_mm256_mul_ps(c3, x), c2);
        r = _mm256_add_ps(_mm256_mul_ps(r, x), c1);
        return _mm256_add_ps(_mm256_mul_ps(r, x), y1);
    }
    else
        return _mm256_add_ps(y1, _mm256_mul_ps(_mm256_sub_ps(y2, y1), x));
}

// Eight samples from position k on: the frames of both channels.
template<int Kind, typename Sample, int C>
inline void interpolateEightSamples(const VoiceChunk<Sample>& chunk, int32_t k, __m256& left, __m256& right)
{
    // Whole frames and fractions, four positions at a time (the positions lie
    // within 2^31 frames of the first frame; taking it off is exact).
    const __m256d first = _mm256_set1_pd(chunk.firstFrame);
    const __m256d r0 = _mm256_sub_pd(_mm256_loadu_pd(chunk.positions + k), first);
    const __m256d r1 = _mm256_sub_pd(_mm256_loadu_pd(chunk.positions + k + 4), first);
    const __m128i f0 = _mm256_cvttpd_epi32(r0);
    const __m128i f1 = _mm256_cvttpd_epi32(r1);
    const __m128 x0 = _mm256_cvtpd_ps(_mm256_sub_pd(r0, _mm256_cvtepi32_pd(f0)));
    const __m128 x1 = _mm256_cvtpd_ps(_mm256_sub_pd(r1, _mm256_cvtepi32_pd(f1)));
    const __m256 xs = _mm256_insertf128_ps(_mm256_castps128_ps256(x0), x1, 1);
    int32_t frames[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frames), f0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frames + 4), f1);
    const Sample* windows[8]; // frame i - 1 of each
    for (int j = 0; j < 8; ++j)
        windows[j] = chunk.base + (static_cast<intptr_t>(frames[j]) - 1) * C;

    const EightByFour f = gatherEight<Sample, C>(windows);
    const __m256 atFrame = _mm256_cmp_ps(xs, _mm256_setzero_ps(), _CMP_EQ_OQ);
    left = _mm256_blendv_ps(interpolateEight<Kind>(xs, f.y0L, f.y1L, f.y2L, f.y3L), f.y1L, atFrame);
    if constexpr (C == 2)
        right = _mm256_blendv_ps(interpolateEight<Kind>(xs, f.y0R, f.y1R, f.y2R, f.y3R), f.y1R, atFrame);
    else
        right = left;
}

} // namespace

template<int Kind, typename Sample, int C, bool Steady> void renderChunkAvx2(const VoiceChunk<Sample>& chunk)
{
    const int32_t n = chunk.n;
    const __m256 gl = _mm256_set1_ps(chunk.gainLeft);
    const __m256 gr = _mm256_set1_ps(chunk.gainRight);
    const __m256 steady = _mm256_set1_ps(chunk.steadyLevel);
    int32_t k = 0;
    for (; k + 8 <= n; k += 8)
    {
        __m256 l, r;
        interpolateEightSamples<Kind, Sample, C>(chunk, k, l, r);
        const __m256 lv = Steady ? steady : _mm256_loadu_ps(chunk.levels + k);
        const __m256 m = _mm256_loadu_ps(chunk.master + k);
        l = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(l, lv), gl), m), _mm256_loadu_ps(chunk.panLeft + k));
        r = _mm256_mul_ps(
            _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(r, lv), gr), m), _mm256_loadu_ps(chunk.panRight + k));
        _mm256_storeu_ps(chunk.outLeft + k, _mm256_add_ps(_mm256_loadu_ps(chunk.outLeft + k), l));
        _mm256_storeu_ps(chunk.outRight + k, _mm256_add_ps(_mm256_loadu_ps(chunk.outRight + k), r));
    }
    if (k < n)
    {
        // The last samples: eight computed (the padding is readable), the rest mixed.
        __m256 l, r;
        interpolateEightSamples<Kind, Sample, C>(chunk, k, l, r);
        float left[8], right[8];
        _mm256_storeu_ps(left, l);
        _mm256_storeu_ps(right, r);
        for (int32_t j = 0; k < n; ++k, ++j)
        {
            const float lv = Steady ? chunk.steadyLevel : chunk.levels[k];
            chunk.outLeft[k] += left[j] * lv * chunk.gainLeft * chunk.master[k] * chunk.panLeft[k];
            chunk.outRight[k] += right[j] * lv * chunk.gainRight * chunk.master[k] * chunk.panRight[k];
        }
    }
}

} // namespace voice_kernel

#else // no AVX2 form on this architecture: the form is never chosen

namespace voice_kernel
{
template<int Kind, typename Sample, int C, bool Steady> void renderChunkAvx2(const VoiceChunk<Sample>& chunk)
{
    renderChunkSse2<Kind, Sample, C, Steady>(chunk);
}
} // namespace voice_kernel

#endif

namespace voice_kernel
{
#define LUMO_VOICE_CHUNK_FORMS(Kind, Sample, C)                                                                        \
    template void renderChunkAvx2<Kind, Sample, C, false>(const VoiceChunk<Sample>&);                                  \
    template void renderChunkAvx2<Kind, Sample, C, true>(const VoiceChunk<Sample>&);
#define LUMO_VOICE_CHUNK_KINDS(Sample, C)                                                                              \
    LUMO_VOICE_CHUNK_FORMS(0, Sample, C) LUMO_VOICE_CHUNK_FORMS(1, Sample, C) LUMO_VOICE_CHUNK_FORMS(2, Sample, C)
LUMO_VOICE_CHUNK_KINDS(int16_t, 1)
LUMO_VOICE_CHUNK_KINDS(int16_t, 2)
LUMO_VOICE_CHUNK_KINDS(float, 1)
LUMO_VOICE_CHUNK_KINDS(float, 2)
} // namespace voice_kernel
