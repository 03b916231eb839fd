// The AVX2 form of the real FFT's passes: two complex values per vector.
// Only the functions here are compiled for AVX2 (by their target attribute);
// R4Fft calls them only where the processor has it.
#include "effects/convolution/R4FftKernels.h"

#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))

#include <immintrin.h>

#define LUMO_R4_INLINE inline __attribute__((always_inline, target("avx2")))
#define LUMO_R4_TARGET __attribute__((target("avx2")))
#include "effects/convolution/R4FftPasses.h"

namespace audiofft::kernels
{
namespace
{

struct C2
{
    __m256d v;
};
LUMO_R4_INLINE C2 operator+(C2 x, C2 y)
{
    return { _mm256_add_pd(x.v, y.v) };
}
LUMO_R4_INLINE C2 operator-(C2 x, C2 y)
{
    return { _mm256_sub_pd(x.v, y.v) };
}
LUMO_R4_INLINE C2 operator*(C2 x, C2 y)
{
    return { _mm256_mul_pd(x.v, y.v) };
}

LUMO_R4_INLINE __m256d halvesSwapped(__m256d x)
{
    return _mm256_permute2f128_pd(x, x, 1);
}

// Two floats (one complex value) into the low half of a vector.
LUMO_R4_INLINE __m128 pairAt(const float* p)
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

struct Two
{
    using T = C2;
    static constexpr int width = 2;
    LUMO_R4_INLINE static T load(const double* p) { return { _mm256_loadu_pd(p) }; }
    LUMO_R4_INLINE static void store(double* p, T x) { _mm256_storeu_pd(p, x.v); }
    LUMO_R4_INLINE static T splat(double s) { return { _mm256_set1_pd(s) }; }
    LUMO_R4_INLINE static T timesI(T x)
    {
        return { _mm256_xor_pd(_mm256_permute_pd(x.v, 0x5), _mm256_set_pd(0.0, -0.0, 0.0, -0.0)) };
    }
    LUMO_R4_INLINE static T conj(T x) { return { _mm256_xor_pd(x.v, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0)) }; }
    LUMO_R4_INLINE static T negateRe(T x) { return { _mm256_xor_pd(x.v, _mm256_set_pd(0.0, -0.0, 0.0, -0.0)) }; }
    LUMO_R4_INLINE static T negate(T x) { return { _mm256_xor_pd(x.v, _mm256_set1_pd(-0.0)) }; }
    LUMO_R4_INLINE static T splatRe(T x) { return { _mm256_movedup_pd(x.v) }; }
    LUMO_R4_INLINE static T splatIm(T x) { return { _mm256_unpackhi_pd(x.v, x.v) }; }

    // Positions c and c + 1 of a spectrum as (re, -im), widened.
    LUMO_R4_INLINE static T fromSpectrum(const float* re, const float* im, int c)
    {
        const __m128 negativeIm = _mm_xor_ps(pairAt(im + c), _mm_set1_ps(-0.0f));
        return { _mm256_cvtps_pd(_mm_unpacklo_ps(pairAt(re + c), negativeIm)) };
    }
    // Positions c and c - 1.
    LUMO_R4_INLINE static T fromSpectrumDown(const float* re, const float* im, int c)
    {
        return { halvesSwapped(fromSpectrum(re, im, c - 1).v) };
    }
    // re[c + t] := lane t's re, im[c + t] := -(lane t's im), narrowed.
    LUMO_R4_INLINE static void toSpectrum(float* re, float* im, int c, T x)
    {
        const __m128 f = _mm256_cvtpd_ps(conj(x).v); // re0, -im0, re1, -im1
        const __m128 planar = _mm_shuffle_ps(f, f, _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storel_pi(reinterpret_cast<__m64*>(re + c), planar);
        _mm_storeh_pi(reinterpret_cast<__m64*>(im + c), planar);
    }
    // Lane t to position c - t.
    LUMO_R4_INLINE static void toSpectrumDown(float* re, float* im, int c, T x)
    {
        const __m128 f = _mm256_cvtpd_ps(conj(x).v); // re[c], -im[c], re[c - 1], -im[c - 1]
        const __m128 planar = _mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 3, 0, 2));
        _mm_storel_pi(reinterpret_cast<__m64*>(re + c - 1), planar);
        _mm_storeh_pi(reinterpret_cast<__m64*>(im + c - 1), planar);
    }
    // Complex positions c and c - 1 of the work array.
    LUMO_R4_INLINE static T loadDown(const double* a, int c) { return { halvesSwapped(_mm256_loadu_pd(a + 2 * (c - 1))) }; }
    LUMO_R4_INLINE static void scatter(double* a, const std::uint32_t* permutation, int c, T x)
    {
        _mm_storeu_pd(a + 2 * static_cast<std::size_t>(permutation[c]), _mm256_castpd256_pd128(x.v));
        _mm_storeu_pd(a + 2 * static_cast<std::size_t>(permutation[c + 1]), _mm256_extractf128_pd(x.v, 1));
    }
    LUMO_R4_INLINE static void scatterDown(double* a, const std::uint32_t* permutation, int c, T x)
    {
        _mm_storeu_pd(a + 2 * static_cast<std::size_t>(permutation[c]), _mm256_castpd256_pd128(x.v));
        _mm_storeu_pd(a + 2 * static_cast<std::size_t>(permutation[c - 1]), _mm256_extractf128_pd(x.v, 1));
    }
    // Lanes kk and kk + 1: (0.5 - c[nc - kk], c[kk]), each splatted.
    LUMO_R4_INLINE static void realStepFactors(const double* c, int nc, int kk, T& wkr, T& wki)
    {
        const __m128d up = _mm_loadu_pd(c + kk);
        const __m128d down = _mm_sub_pd(_mm_set1_pd(0.5), _mm_loadu_pd(c + nc - kk - 1));
        wki = { _mm256_permute4x64_pd(_mm256_castpd128_pd256(up), 0x50) };
        wkr = { _mm256_permute4x64_pd(_mm256_castpd128_pd256(down), 0x05) };
    }
    LUMO_R4_INLINE static void toOutput(float* out, T x, T scale)
    {
        _mm_storeu_ps(out, _mm256_cvtpd_ps(_mm256_mul_pd(x.v, scale.v)));
    }
};

// The first pass pairs the two butterflies of each group of eight complex
// values, at c .. c + 3 (low lanes) and c + 4 .. c + 7 (high lanes).
LUMO_R4_INLINE C2 pairedPoint(const FromWork& source, int c)
{
    return { _mm256_loadu2_m128d(source.a + 2 * (c + 4), source.a + 2 * c) };
}

LUMO_R4_INLINE C2 pairedPoint(const FromInput& source, int c)
{
    const __m128 both = _mm_movelh_ps(
        pairAt(source.x + 2 * static_cast<std::size_t>(source.permutation[c])),
        pairAt(source.x + 2 * static_cast<std::size_t>(source.permutation[c + 4])));
    return { _mm256_cvtps_pd(both) };
}

LUMO_R4_INLINE void storePaired(double* a, int c, C2 x)
{
    _mm_storeu_pd(a + 2 * c, _mm256_castpd256_pd128(x.v));
    _mm_storeu_pd(a + 2 * (c + 4), _mm256_extractf128_pd(x.v, 1));
}

template<class Source> LUMO_R4_TARGET void firstPass(Two, int n, double* a, const double* w, const Source& source)
{
    firstGroup(a, w, source);
    const C2 two = Two::splat(2.0);
    for (int j = 16; j < n; j += 16)
    {
        const int c = j / 2;
        const int k1 = j / 8;
        // Low lanes: wk1 = w[2k1], wk2 = w[k1]; high lanes: wk1 = w[2k1 + 2],
        // wk2 = i w[k1]. wk3 follows from them the same way in both.
        const C2 wk1 = Two::load(w + 2 * k1);
        const __m128d wk2Low = _mm_loadu_pd(w + k1);
        const C2 wk2 = { _mm256_insertf128_pd(_mm256_castpd128_pd256(wk2Low), One::timesI({ wk2Low }).v, 1) };
        Twiddles<Two> tw;
        tw.wk1r = Two::splatRe(wk1);
        tw.wk1i = Two::splatIm(wk1);
        tw.wk2r = Two::splatRe(wk2);
        tw.wk2i = Two::splatIm(wk2);
        tw.wk3r = tw.wk1r - two * tw.wk2i * tw.wk1i;
        tw.wk3i = two * tw.wk2i * tw.wk1r - tw.wk1i;
        const Points<Two> p { pairedPoint(source, c), pairedPoint(source, c + 1), pairedPoint(source, c + 2),
            pairedPoint(source, c + 3) };
        const Outputs<Two> o = twiddled<Two>(p, tw);
        storePaired(a, c, o.o0);
        storePaired(a, c + 1, o.o1);
        storePaired(a, c + 2, o.o2);
        storePaired(a, c + 3, o.o3);
    }
}

} // namespace

LUMO_R4_TARGET void forwardAvx2(const Tables& t, const float* input, float* re, float* im)
{
    forwardTransform<Two>(t, input, re, im);
}

LUMO_R4_TARGET void inverseAvx2(const Tables& t, float* output, const float* re, const float* im)
{
    inverseTransform<Two>(t, output, re, im);
}

} // namespace audiofft::kernels

#else

// Without AVX2 instructions to build, the processor's choice never asks for these.
namespace audiofft::kernels
{

void forwardAvx2(const Tables& t, const float* input, float* re, float* im)
{
    forwardSse2(t, input, re, im);
}

void inverseAvx2(const Tables& t, float* output, const float* re, const float* im)
{
    inverseSse2(t, output, re, im);
}

} // namespace audiofft::kernels

#endif
