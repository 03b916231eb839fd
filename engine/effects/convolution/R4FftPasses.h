#pragma once
// The passes of the real FFT, written once over a vector form V that holds
// V::width complex values (interleaved re, im) and instantiated by one source
// per instruction set. That source defines LUMO_R4_INLINE (inline plus its
// target attribute) before including this header; everything here has
// internal linkage, so each form keeps its own copies.
//
// The transform is Takuya Ooura's radix-4 real DFT (the fft4g variant of his
// general-purpose FFT package): a complex FFT of N/2 points over the
// interleaved samples, then a real-spectrum post-processing step. Its raw
// output is a[2k] = sum x[j]cos(2pi jk/N), a[2k+1] = sum x[j]sin(2pi jk/N),
// a[1] = the N/2 term. Every value is computed with the same operations in the
// same order as the routine written out on plain doubles (a - b as a + (-b)
// where that is how it was written, conjugates as negations), whatever the
// width, so all forms give the same bits. Two steps are folded into others:
// the widening of the input and the bit-reversal permutation into the first
// radix-4 pass (forward) or the real-spectrum step (inverse), and the packing
// of the spectrum and the scaling of the output into the last step.
#include "effects/convolution/R4FftKernels.h"

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMO_R4_SSE2 1
#else
#define LUMO_R4_SSE2 0
#endif

#if !defined(LUMO_R4_INLINE) || !defined(LUMO_R4_TARGET)
#error "LUMO_R4_INLINE and LUMO_R4_TARGET must be defined before R4FftPasses.h is included"
#endif

namespace audiofft::kernels
{
namespace
{

// ---- one complex value per vector ---------------------------------------------------

#if LUMO_R4_SSE2
struct C1
{
    __m128d v;
};
LUMO_R4_INLINE C1 operator+(C1 x, C1 y)
{
    return { _mm_add_pd(x.v, y.v) };
}
LUMO_R4_INLINE C1 operator-(C1 x, C1 y)
{
    return { _mm_sub_pd(x.v, y.v) };
}
LUMO_R4_INLINE C1 operator*(C1 x, C1 y)
{
    return { _mm_mul_pd(x.v, y.v) };
}

struct One
{
    using T = C1;
    static constexpr int width = 1;
    LUMO_R4_INLINE static T load(const double* p) { return { _mm_loadu_pd(p) }; }
    LUMO_R4_INLINE static void store(double* p, T x) { _mm_storeu_pd(p, x.v); }
    LUMO_R4_INLINE static T splat(double s) { return { _mm_set1_pd(s) }; }
    // (-im, re): multiplication by i.
    LUMO_R4_INLINE static T timesI(T x) { return { _mm_xor_pd(_mm_shuffle_pd(x.v, x.v, 1), _mm_set_pd(0.0, -0.0)) }; }
    LUMO_R4_INLINE static T conj(T x) { return { _mm_xor_pd(x.v, _mm_set_pd(-0.0, 0.0)) }; }
    LUMO_R4_INLINE static T negateRe(T x) { return { _mm_xor_pd(x.v, _mm_set_pd(0.0, -0.0)) }; }
    LUMO_R4_INLINE static T negate(T x) { return { _mm_xor_pd(x.v, _mm_set1_pd(-0.0)) }; }
    LUMO_R4_INLINE static T splatRe(T x) { return { _mm_unpacklo_pd(x.v, x.v) }; }
    LUMO_R4_INLINE static T splatIm(T x) { return { _mm_unpackhi_pd(x.v, x.v) }; }

    // Complex position c of the float input, widened.
    LUMO_R4_INLINE static T widen(const float* x, std::uint32_t c)
    {
        const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + 2 * static_cast<std::size_t>(c)));
        return { _mm_cvtps_pd(_mm_castsi128_ps(pair)) };
    }
    // (re[c], -im[c]) of a spectrum, widened.
    LUMO_R4_INLINE static T fromSpectrum(const float* re, const float* im, int c)
    {
        return { _mm_set_pd(-static_cast<double>(im[c]), static_cast<double>(re[c])) };
    }
    // re[c] := re, im[c] := -im, narrowed.
    LUMO_R4_INLINE static void toSpectrum(float* re, float* im, int c, T x)
    {
        const __m128 f = _mm_cvtpd_ps(_mm_xor_pd(x.v, _mm_set_pd(-0.0, 0.0)));
        re[c] = _mm_cvtss_f32(f);
        im[c] = _mm_cvtss_f32(_mm_shuffle_ps(f, f, 1));
    }
    // Descending forms: lane t is position c - t (the same with one lane).
    LUMO_R4_INLINE static T fromSpectrumDown(const float* re, const float* im, int c) { return fromSpectrum(re, im, c); }
    LUMO_R4_INLINE static void toSpectrumDown(float* re, float* im, int c, T x) { toSpectrum(re, im, c, x); }
    LUMO_R4_INLINE static T loadDown(const double* a, int c) { return load(a + 2 * c); }
    LUMO_R4_INLINE static void scatter(double* a, const std::uint32_t* permutation, int c, T x)
    {
        store(a + 2 * static_cast<std::size_t>(permutation[c]), x);
    }
    LUMO_R4_INLINE static void scatterDown(double* a, const std::uint32_t* permutation, int c, T x)
    {
        scatter(a, permutation, c, x);
    }
    // The real-spectrum step's factors for pair kk: (0.5 - c[nc - kk], c[kk]).
    LUMO_R4_INLINE static void realStepFactors(const double* c, int nc, int kk, T& wkr, T& wki)
    {
        wkr = splat(0.5 - c[nc - kk]);
        wki = splat(c[kk]);
    }
    // x * scale, narrowed to out[0], out[1].
    LUMO_R4_INLINE static void toOutput(float* out, T x, T scale)
    {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_cvtpd_ps(_mm_mul_pd(x.v, scale.v))));
    }
};
#else
struct C1
{
    double re, im;
};
LUMO_R4_INLINE C1 operator+(C1 x, C1 y)
{
    return { x.re + y.re, x.im + y.im };
}
LUMO_R4_INLINE C1 operator-(C1 x, C1 y)
{
    return { x.re - y.re, x.im - y.im };
}
LUMO_R4_INLINE C1 operator*(C1 x, C1 y)
{
    return { x.re * y.re, x.im * y.im };
}

struct One
{
    using T = C1;
    static constexpr int width = 1;
    LUMO_R4_INLINE static T load(const double* p) { return { p[0], p[1] }; }
    LUMO_R4_INLINE static void store(double* p, T x)
    {
        p[0] = x.re;
        p[1] = x.im;
    }
    LUMO_R4_INLINE static T splat(double s) { return { s, s }; }
    LUMO_R4_INLINE static T timesI(T x) { return { -x.im, x.re }; }
    LUMO_R4_INLINE static T conj(T x) { return { x.re, -x.im }; }
    LUMO_R4_INLINE static T negateRe(T x) { return { -x.re, x.im }; }
    LUMO_R4_INLINE static T negate(T x) { return { -x.re, -x.im }; }
    LUMO_R4_INLINE static T splatRe(T x) { return { x.re, x.re }; }
    LUMO_R4_INLINE static T splatIm(T x) { return { x.im, x.im }; }
    LUMO_R4_INLINE static T widen(const float* x, std::uint32_t c)
    {
        return { static_cast<double>(x[2 * static_cast<std::size_t>(c)]),
            static_cast<double>(x[2 * static_cast<std::size_t>(c) + 1]) };
    }
    LUMO_R4_INLINE static T fromSpectrum(const float* re, const float* im, int c)
    {
        return { static_cast<double>(re[c]), -static_cast<double>(im[c]) };
    }
    LUMO_R4_INLINE static void toSpectrum(float* re, float* im, int c, T x)
    {
        re[c] = static_cast<float>(x.re);
        im[c] = static_cast<float>(-x.im);
    }
    LUMO_R4_INLINE static T fromSpectrumDown(const float* re, const float* im, int c) { return fromSpectrum(re, im, c); }
    LUMO_R4_INLINE static void toSpectrumDown(float* re, float* im, int c, T x) { toSpectrum(re, im, c, x); }
    LUMO_R4_INLINE static T loadDown(const double* a, int c) { return load(a + 2 * c); }
    LUMO_R4_INLINE static void scatter(double* a, const std::uint32_t* permutation, int c, T x)
    {
        store(a + 2 * static_cast<std::size_t>(permutation[c]), x);
    }
    LUMO_R4_INLINE static void scatterDown(double* a, const std::uint32_t* permutation, int c, T x)
    {
        scatter(a, permutation, c, x);
    }
    LUMO_R4_INLINE static void realStepFactors(const double* c, int nc, int kk, T& wkr, T& wki)
    {
        wkr = splat(0.5 - c[nc - kk]);
        wki = splat(c[kk]);
    }
    LUMO_R4_INLINE static void toOutput(float* out, T x, T scale)
    {
        out[0] = static_cast<float>(x.re * scale.re);
        out[1] = static_cast<float>(x.im * scale.im);
    }
};
#endif

// ---- butterflies ----------------------------------------------------------------------

template<class V> struct Points
{
    typename V::T p0, p1, p2, p3;
};

template<class V> struct Outputs
{
    typename V::T o0, o1, o2, o3;
};

// Split-radix sums of the four points, as the published routine names them
// x0 .. x3, and its untwiddled outputs.
template<class V> struct Butterfly
{
    using T = typename V::T;
    T x0, x1, x2, x3;
    LUMO_R4_INLINE explicit Butterfly(const Points<V>& p)
        : x0(p.p0 + p.p1)
        , x1(p.p0 - p.p1)
        , x2(p.p2 + p.p3)
        , x3(p.p2 - p.p3)
    {
    }
    LUMO_R4_INLINE T out0() const { return x0 + x2; }
    LUMO_R4_INLINE T out2() const { return x0 - x2; }
    LUMO_R4_INLINE T out1() const { return x1 + V::timesI(x3); }
    LUMO_R4_INLINE T out3() const { return x1 - V::timesI(x3); }
};

// (wr*re - wi*im, wr*im + wi*re), with wr and wi splatted per complex value.
template<class V>
LUMO_R4_INLINE typename V::T multiply(typename V::T wr, typename V::T wi, typename V::T x)
{
    return wr * x + wi * V::timesI(x);
}

// Twiddle factors of one butterfly, each splatted per complex value.
template<class V> struct Twiddles
{
    typename V::T wk1r, wk1i, wk2r, wk2i, wk3r, wk3i;
};

template<class V>
LUMO_R4_INLINE Twiddles<V> splatTwiddles(double wk1r, double wk1i, double wk2r, double wk2i, double wk3r, double wk3i)
{
    return { V::splat(wk1r), V::splat(wk1i), V::splat(wk2r), V::splat(wk2i), V::splat(wk3r), V::splat(wk3i) };
}

template<class V> LUMO_R4_INLINE Outputs<V> plain(const Points<V>& p)
{
    const Butterfly<V> b(p);
    return { b.out0(), b.out1(), b.out2(), b.out3() };
}

// The second group of a pass: twiddles i, e^(i pi/4), e^(3i pi/4).
template<class V> LUMO_R4_INLINE Outputs<V> eighth(const Points<V>& p, double wk1r)
{
    const Butterfly<V> b(p);
    const typename V::T scale = V::splat(wk1r);
    const typename V::T o1 = b.out1();
    // (im - re, im + re) of conj(out3), scaled.
    const typename V::T z = V::conj(b.out3());
    return { b.out0(), scale * (V::splatRe(o1) + V::negateRe(V::splatIm(o1))), V::timesI(b.out2()),
        scale * (V::splatIm(z) + V::negateRe(V::splatRe(z))) };
}

template<class V> LUMO_R4_INLINE Outputs<V> twiddled(const Points<V>& p, const Twiddles<V>& w)
{
    const Butterfly<V> b(p);
    return { b.out0(), multiply<V>(w.wk1r, w.wk1i, b.out1()), multiply<V>(w.wk2r, w.wk2i, b.out2()),
        multiply<V>(w.wk3r, w.wk3i, b.out3()) };
}

// Points j, j + l, j + 2l, j + 3l of the work array (indices in doubles).
template<class V> LUMO_R4_INLINE Points<V> loadPoints(const double* a, int j, int l)
{
    return { V::load(a + j), V::load(a + j + l), V::load(a + j + 2 * l), V::load(a + j + 3 * l) };
}

template<class V> LUMO_R4_INLINE void storePoints(double* a, int j, int l, const Outputs<V>& o)
{
    V::store(a + j, o.o0);
    V::store(a + j + l, o.o1);
    V::store(a + j + 2 * l, o.o2);
    V::store(a + j + 3 * l, o.o3);
}

// ---- the complex passes ---------------------------------------------------------------

// Where the first pass takes its points: the work array in place, or the
// float input at the bit-reversed positions.
struct FromWork
{
    const double* a;
    LUMO_R4_INLINE One::T operator()(int c) const { return One::load(a + 2 * c); }
};

struct FromInput
{
    const float* x;
    const std::uint32_t* permutation;
    LUMO_R4_INLINE One::T operator()(int c) const { return One::widen(x, permutation[c]); }
};

template<class Source> LUMO_R4_INLINE Points<One> pointsAt(const Source& source, int c)
{
    return { source(c), source(c + 1), source(c + 2), source(c + 3) };
}

// Twiddles of the two butterflies of group k1 of the first pass.
LUMO_R4_INLINE void firstPassTwiddles(const double* w, int k1, Twiddles<One>& first, Twiddles<One>& second)
{
    const int k2 = 2 * k1;
    const double wk2r = w[k1];
    const double wk2i = w[k1 + 1];
    double wk1r = w[k2];
    double wk1i = w[k2 + 1];
    first = splatTwiddles<One>(wk1r, wk1i, wk2r, wk2i, wk1r - 2 * wk2i * wk1i, 2 * wk2i * wk1r - wk1i);
    wk1r = w[k2 + 2];
    wk1i = w[k2 + 3];
    second = splatTwiddles<One>(wk1r, wk1i, -wk2i, wk2r, wk1r - 2 * wk2r * wk1i, 2 * wk2r * wk1r - wk1i);
}

// The first group of the first radix-4 pass (stride 2): twiddles 1 and the eighth ones.
template<class Source> LUMO_R4_INLINE void firstGroup(double* a, const double* w, const Source& source)
{
    const Points<One> p = pointsAt(source, 0);
    const Points<One> q = pointsAt(source, 4);
    storePoints<One>(a, 0, 2, plain<One>(p));
    storePoints<One>(a, 8, 2, eighth<One>(q, w[2]));
}

// The first radix-4 pass, one butterfly at a time. Reads its points through
// `source`, writes them to the work array.
template<class Source> LUMO_R4_TARGET void firstPass(One, int n, double* a, const double* w, const Source& source)
{
    firstGroup(a, w, source);
    for (int j = 16; j < n; j += 16)
    {
        const int c = j / 2;
        const Points<One> p = pointsAt(source, c);
        const Points<One> q = pointsAt(source, c + 4);
        Twiddles<One> first, second;
        firstPassTwiddles(w, j / 8, first, second);
        storePoints<One>(a, j, 2, twiddled<One>(p, first));
        storePoints<One>(a, j + 8, 2, twiddled<One>(q, second));
    }
}

// A radix-4 pass of stride l (in doubles, at least 2 * V::width) in place.
template<class V> LUMO_R4_TARGET void middlePass(int n, int l, double* a, const double* w)
{
    constexpr int step = 2 * V::width;
    const int m = l << 2;
    for (int j = 0; j < l; j += step)
        storePoints<V>(a, j, l, plain<V>(loadPoints<V>(a, j, l)));
    const double wk1r = w[2];
    for (int j = m; j < l + m; j += step)
        storePoints<V>(a, j, l, eighth<V>(loadPoints<V>(a, j, l), wk1r));
    int k1 = 0;
    const int m2 = 2 * m;
    for (int k = m2; k < n; k += m2)
    {
        k1 += 2;
        const int k2 = 2 * k1;
        const double wk2r = w[k1];
        const double wk2i = w[k1 + 1];
        double wk1r2 = w[k2];
        double wk1i = w[k2 + 1];
        const Twiddles<V> first = splatTwiddles<V>(
            wk1r2, wk1i, wk2r, wk2i, wk1r2 - 2 * wk2i * wk1i, 2 * wk2i * wk1r2 - wk1i);
        for (int j = k; j < l + k; j += step)
            storePoints<V>(a, j, l, twiddled<V>(loadPoints<V>(a, j, l), first));
        wk1r2 = w[k2 + 2];
        wk1i = w[k2 + 3];
        const Twiddles<V> second = splatTwiddles<V>(
            wk1r2, wk1i, -wk2i, wk2r, wk1r2 - 2 * wk2r * wk1i, 2 * wk2r * wk1r2 - wk1i);
        for (int j = k + m; j < l + (k + m); j += step)
            storePoints<V>(a, j, l, twiddled<V>(loadPoints<V>(a, j, l), second));
    }
}

// Where the last pass puts its values: back into the work array (forward),
// or conjugated and scaled into the float output (inverse).
template<class V> struct ToWork
{
    double* a;
    LUMO_R4_INLINE void operator()(int j, typename V::T x) const { V::store(a + j, x); }
};

template<class V> struct ToOutput
{
    float* out;
    typename V::T scale;
    LUMO_R4_INLINE void operator()(int j, typename V::T x) const { V::toOutput(out + j, V::conj(x), scale); }
};

// The last pass of the complex transform: radix 4 if the strides come out
// even, else radix 2.
template<class V, class Sink> LUMO_R4_TARGET void lastPass(int n, int l, const double* a, const Sink& sink)
{
    constexpr int step = 2 * V::width;
    if ((l << 2) == n)
    {
        for (int j = 0; j < l; j += step)
        {
            const Outputs<V> o = plain<V>(loadPoints<V>(a, j, l));
            sink(j, o.o0);
            sink(j + l, o.o1);
            sink(j + 2 * l, o.o2);
            sink(j + 3 * l, o.o3);
        }
    }
    else
    {
        for (int j = 0; j < l; j += step)
        {
            const typename V::T p0 = V::load(a + j);
            const typename V::T p1 = V::load(a + j + l);
            sink(j, p0 + p1);
            sink(j + l, p0 - p1);
        }
    }
}

// ---- the real-spectrum step -------------------------------------------------------------

// Forward, pairs of positions c (ascending) and n/2 - c (descending), from
// the work array into the spectrum: x = (a[c].re - a[k].re, a[c].im + a[k].im),
// y = w x; a[c] - y and a[k] + conj(y) go out as (re, -im).
template<class V>
LUMO_R4_INLINE void realStepForward(const double* a, const double* cosines, int nc, int half, int c, float* re, float* im)
{
    const int k = half - c;
    const typename V::T aj = V::load(a + 2 * c);
    const typename V::T ak = V::loadDown(a, k);
    typename V::T wkr, wki;
    V::realStepFactors(cosines, nc, c, wkr, wki);
    const typename V::T y = multiply<V>(wkr, wki, aj + V::negateRe(ak));
    V::toSpectrum(re, im, c, aj - y);
    V::toSpectrumDown(re, im, k, ak + V::conj(y));
}

// Inverse, the same with conj(w), from the spectrum (as (re, -im)) into the
// work array at the bit-reversed positions, both results conjugated.
template<class V>
LUMO_R4_INLINE void realStepInverse(const float* re, const float* im, const double* cosines, int nc, int half, int c,
    const std::uint32_t* permutation, double* a)
{
    const int k = half - c;
    const typename V::T aj = V::fromSpectrum(re, im, c);
    const typename V::T ak = V::fromSpectrumDown(re, im, k);
    typename V::T wkr, wki;
    V::realStepFactors(cosines, nc, c, wkr, wki);
    const typename V::T y = multiply<V>(wkr, V::negate(wki), aj + V::negateRe(ak));
    V::scatter(a, permutation, c, V::conj(aj - y));
    V::scatterDown(a, permutation, k, V::conj(ak + V::conj(y)));
}

// ---- whole transforms -------------------------------------------------------------------

// The first pass is firstPass(V(), ...), found by the form's tag.
template<class V> LUMO_R4_TARGET void forwardTransform(const Tables& t, const float* input, float* re, float* im)
{
    const int n = t.n;
    const int half = n / 2;
    double* a = t.work;
    const double* w = t.twiddles;
    const FromInput source { input, t.permutation };
    if (n == 8)
    {
        // Bit reversal alone; the only pass is the last.
        for (int c = 0; c < 4; ++c)
            One::store(a + 2 * c, source(c));
        lastPass<One>(n, 2, a, ToWork<One> { a });
    }
    else
    {
        firstPass(V(), n, a, w, source);
        int l = 8;
        while ((l << 2) < n)
        {
            middlePass<V>(n, l, a, w);
            l <<= 2;
        }
        lastPass<V>(n, l, a, ToWork<V> { a });
    }

    // Pairs of positions 1 .. n/4 - 1 with n/2 - 1 .. n/4 + 1: the first
    // alone, so that the rest fill whole vectors.
    const int quarter = n / 4;
    const int nc = quarter;
    realStepForward<One>(a, t.cosines, nc, half, 1, re, im);
    for (int c = 2; c < quarter; c += V::width)
        realStepForward<V>(a, t.cosines, nc, half, c, re, im);
    // Position n/4 is its own partner and keeps its value; 0 holds the DC and
    // Nyquist terms.
    One::toSpectrum(re, im, quarter, One::load(a + half));
    re[0] = static_cast<float>(a[0] + a[1]);
    re[half] = static_cast<float>(a[0] - a[1]);
    im[0] = 0.0f;
    im[half] = 0.0f;
}

template<class V> LUMO_R4_TARGET void inverseTransform(const Tables& t, float* output, const float* re, const float* im)
{
    const int n = t.n;
    const int half = n / 2;
    const int quarter = n / 4;
    double* a = t.work;
    const double* w = t.twiddles;
    const std::uint32_t* permutation = t.permutation;

    // Position 0 from the DC and Nyquist terms, n/4 as it is, the pairs
    // through the real-spectrum step; all to their bit-reversed positions.
    const double dc = static_cast<double>(re[0]);
    const double nyquist = 0.5 * (dc - static_cast<double>(re[half]));
    a[2 * permutation[0]] = dc - nyquist;
    a[2 * permutation[0] + 1] = -nyquist;
    a[2 * permutation[quarter]] = static_cast<double>(re[quarter]);
    a[2 * permutation[quarter] + 1] = static_cast<double>(im[quarter]);
    const int nc = quarter;
    realStepInverse<One>(re, im, t.cosines, nc, half, 1, permutation, a);
    for (int c = 2; c < quarter; c += V::width)
        realStepInverse<V>(re, im, t.cosines, nc, half, c, permutation, a);

    const double scale = 2.0 / static_cast<double>(n);
    if (n == 8)
    {
        lastPass<One>(n, 2, a, ToOutput<One> { output, One::splat(scale) });
        return;
    }
    firstPass(V(), n, a, w, FromWork { a });
    int l = 8;
    while ((l << 2) < n)
    {
        middlePass<V>(n, l, a, w);
        l <<= 2;
    }
    lastPass<V>(n, l, a, ToOutput<V> { output, V::splat(scale) });
}

} // namespace
} // namespace audiofft::kernels
