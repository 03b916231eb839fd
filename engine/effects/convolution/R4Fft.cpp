#include "effects/convolution/R4Fft.h"

#include <cmath>
#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMO_R4_SSE2 1
#else
#define LUMO_R4_SSE2 0
#endif

// The transform is Takuya Ooura's radix-4 real DFT (the fft4g variant of his
// general-purpose FFT package): a complex FFT of N/2 points over the
// interleaved samples, then a real-spectrum post-processing step. Its raw
// output is a[2k] = sum x[j]cos(2pi jk/N), a[2k+1] = sum x[j]sin(2pi jk/N),
// a[1] = the N/2 term; fft() and ifft() convert to the usual sign convention.

namespace audiofft
{
namespace
{

void bitrv2(int n, int* ip, double* a)
{
    ip[0] = 0;
    int l = n;
    int m = 1;
    while ((m << 3) < l)
    {
        l >>= 1;
        for (int j = 0; j < m; j++)
            ip[m + j] = ip[j] + l;
        m <<= 1;
    }
    const int m2 = 2 * m;
    auto swapPair = [a](int p, int q)
    {
        const double xr = a[p];
        const double xi = a[p + 1];
        a[p] = a[q];
        a[p + 1] = a[q + 1];
        a[q] = xr;
        a[q + 1] = xi;
    };
    if ((m << 3) == l)
    {
        for (int k = 0; k < m; k++)
        {
            for (int j = 0; j < k; j++)
            {
                int j1 = 2 * j + ip[k];
                int k1 = 2 * k + ip[j];
                swapPair(j1, k1);
                j1 += m2;
                k1 += 2 * m2;
                swapPair(j1, k1);
                j1 += m2;
                k1 -= m2;
                swapPair(j1, k1);
                j1 += m2;
                k1 += 2 * m2;
                swapPair(j1, k1);
            }
            const int j1 = 2 * k + m2 + ip[k];
            swapPair(j1, j1 + m2);
        }
    }
    else
    {
        for (int k = 1; k < m; k++)
        {
            for (int j = 0; j < k; j++)
            {
                int j1 = 2 * j + ip[k];
                int k1 = 2 * k + ip[j];
                swapPair(j1, k1);
                j1 += m2;
                k1 += m2;
                swapPair(j1, k1);
            }
        }
    }
}

void makewt(int nw, int* ip, double* w)
{
    ip[0] = nw;
    ip[1] = 1;
    if (nw > 2)
    {
        const int nwh = nw >> 1;
        const double delta = std::atan(1.0) / nwh;
        w[0] = 1;
        w[1] = 0;
        w[nwh] = std::cos(delta * nwh);
        w[nwh + 1] = w[nwh];
        if (nwh > 2)
        {
            for (int j = 2; j < nwh; j += 2)
            {
                const double x = std::cos(delta * j);
                const double y = std::sin(delta * j);
                w[j] = x;
                w[j + 1] = y;
                w[nw - j] = y;
                w[nw - j + 1] = x;
            }
            bitrv2(nw, ip + 2, w);
        }
    }
}

void makect(int nc, int* ip, double* c)
{
    ip[1] = nc;
    if (nc > 1)
    {
        const int nch = nc >> 1;
        const double delta = std::atan(1.0) / nch;
        c[0] = std::cos(delta * nch);
        c[nch] = 0.5 * c[0];
        for (int j = 1; j < nch; j++)
        {
            c[j] = 0.5 * std::cos(delta * j);
            c[nc - j] = 0.5 * std::sin(delta * j);
        }
    }
}

// One complex value (re, im) of the interleaved work array. Every operation
// rounds exactly as the written-out real arithmetic does (a - b equals
// a + (-b), products are formed in the same order), so the vector and scalar
// forms give identical results.
#if LUMO_R4_SSE2
struct Cx
{
    __m128d v;
};
inline Cx load(const double* p)
{
    return { _mm_loadu_pd(p) };
}
inline void store(double* p, Cx x)
{
    _mm_storeu_pd(p, x.v);
}
inline Cx operator+(Cx x, Cx y)
{
    return { _mm_add_pd(x.v, y.v) };
}
inline Cx operator-(Cx x, Cx y)
{
    return { _mm_sub_pd(x.v, y.v) };
}
inline Cx scale(double s, Cx x)
{
    return { _mm_mul_pd(_mm_set1_pd(s), x.v) };
}
// (-im, re): multiplication by i.
inline Cx timesI(Cx x)
{
    return { _mm_xor_pd(_mm_shuffle_pd(x.v, x.v, 1), _mm_set_pd(0.0, -0.0)) };
}
inline Cx conj(Cx x)
{
    return { _mm_xor_pd(x.v, _mm_set_pd(-0.0, 0.0)) };
}
inline Cx negateRe(Cx x)
{
    return { _mm_xor_pd(x.v, _mm_set_pd(0.0, -0.0)) };
}
inline Cx splatRe(Cx x)
{
    return { _mm_unpacklo_pd(x.v, x.v) };
}
inline Cx splatIm(Cx x)
{
    return { _mm_unpackhi_pd(x.v, x.v) };
}
#else
struct Cx
{
    double re, im;
};
inline Cx load(const double* p)
{
    return { p[0], p[1] };
}
inline void store(double* p, Cx x)
{
    p[0] = x.re;
    p[1] = x.im;
}
inline Cx operator+(Cx x, Cx y)
{
    return { x.re + y.re, x.im + y.im };
}
inline Cx operator-(Cx x, Cx y)
{
    return { x.re - y.re, x.im - y.im };
}
inline Cx scale(double s, Cx x)
{
    return { s * x.re, s * x.im };
}
inline Cx timesI(Cx x)
{
    return { -x.im, x.re };
}
inline Cx conj(Cx x)
{
    return { x.re, -x.im };
}
inline Cx negateRe(Cx x)
{
    return { -x.re, x.im };
}
inline Cx splatRe(Cx x)
{
    return { x.re, x.re };
}
inline Cx splatIm(Cx x)
{
    return { x.im, x.im };
}
#endif

// (wr*re - wi*im, wr*im + wi*re)
inline Cx multiply(double wr, double wi, Cx x)
{
    return scale(wr, x) + scale(wi, timesI(x));
}
// (re - im, re + im): multiplication by 1 + i.
inline Cx timesOnePlusI(Cx x)
{
    return splatRe(x) + negateRe(splatIm(x));
}

// Radix-4 butterfly over a[j], a[j + l], a[j + 2l], a[j + 3l].
struct Butterfly
{
    Cx sum02, diff02, sum13, diff13;
    Butterfly(const double* a, int j, int l)
    {
        const Cx p0 = load(a + j);
        const Cx p1 = load(a + j + l);
        const Cx p2 = load(a + j + 2 * l);
        const Cx p3 = load(a + j + 3 * l);
        sum02 = p0 + p1; // x0
        diff02 = p0 - p1; // x1
        sum13 = p2 + p3; // x2
        diff13 = p2 - p3; // x3
    }
    Cx out0() const { return sum02 + sum13; }
    Cx out2() const { return sum02 - sum13; }
    Cx out1() const { return diff02 + timesI(diff13); }
    Cx out3() const { return diff02 - timesI(diff13); }
};

// Butterfly without twiddles (first group of a pass).
inline void butterflyPlain(double* a, int j, int l)
{
    const Butterfly b(a, j, l);
    store(a + j, b.out0());
    store(a + j + 2 * l, b.out2());
    store(a + j + l, b.out1());
    store(a + j + 3 * l, b.out3());
}

// Butterfly of the second group of a pass: twiddles i, e^(i pi/4), e^(3i pi/4).
inline void butterflyEighth(double* a, int j, int l, double wk1r)
{
    const Butterfly b(a, j, l);
    store(a + j, b.out0());
    store(a + j + 2 * l, timesI(b.out2()));
    store(a + j + l, scale(wk1r, timesOnePlusI(b.out1())));
    // (im - re, im + re) of conj(out3), scaled.
    const Cx z = conj(b.out3());
    store(a + j + 3 * l, scale(wk1r, splatIm(z) + negateRe(splatRe(z))));
}

inline void butterflyTwiddled(
    double* a, int j, int l, double wk1r, double wk1i, double wk2r, double wk2i, double wk3r, double wk3i)
{
    const Butterfly b(a, j, l);
    store(a + j, b.out0());
    store(a + j + 2 * l, multiply(wk2r, wk2i, b.out2()));
    store(a + j + l, multiply(wk1r, wk1i, b.out1()));
    store(a + j + 3 * l, multiply(wk3r, wk3i, b.out3()));
}

void cft1st(int n, double* a, const double* w)
{
    butterflyPlain(a, 0, 2);
    butterflyEighth(a, 8, 2, w[2]);
    int k1 = 0;
    for (int j = 16; j < n; j += 16)
    {
        k1 += 2;
        const int k2 = 2 * k1;
        const double wk2r = w[k1];
        const double wk2i = w[k1 + 1];
        double wk1r = w[k2];
        double wk1i = w[k2 + 1];
        double wk3r = wk1r - 2 * wk2i * wk1i;
        double wk3i = 2 * wk2i * wk1r - wk1i;
        butterflyTwiddled(a, j, 2, wk1r, wk1i, wk2r, wk2i, wk3r, wk3i);
        wk1r = w[k2 + 2];
        wk1i = w[k2 + 3];
        wk3r = wk1r - 2 * wk2r * wk1i;
        wk3i = 2 * wk2r * wk1r - wk1i;
        butterflyTwiddled(a, j + 8, 2, wk1r, wk1i, -wk2i, wk2r, wk3r, wk3i);
    }
}

void cftmdl(int n, int l, double* a, const double* w)
{
    const int m = l << 2;
    for (int j = 0; j < l; j += 2)
        butterflyPlain(a, j, l);
    const double wk1r = w[2];
    for (int j = m; j < l + m; j += 2)
        butterflyEighth(a, j, l, wk1r);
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
        double wk3r = wk1r2 - 2 * wk2i * wk1i;
        double wk3i = 2 * wk2i * wk1r2 - wk1i;
        for (int j = k; j < l + k; j += 2)
            butterflyTwiddled(a, j, l, wk1r2, wk1i, wk2r, wk2i, wk3r, wk3i);
        wk1r2 = w[k2 + 2];
        wk1i = w[k2 + 3];
        wk3r = wk1r2 - 2 * wk2r * wk1i;
        wk3i = 2 * wk2r * wk1r2 - wk1i;
        for (int j = k + m; j < l + (k + m); j += 2)
            butterflyTwiddled(a, j, l, wk1r2, wk1i, -wk2i, wk2r, wk3r, wk3i);
    }
}

// Passes shared by the forward and inverse complex transforms; returns the
// stride of the last pass still to do.
int cftPasses(int n, double* a, const double* w)
{
    int l = 2;
    if (n > 8)
    {
        cft1st(n, a, w);
        l = 8;
        while ((l << 2) < n)
        {
            cftmdl(n, l, a, w);
            l <<= 2;
        }
    }
    return l;
}

template<bool Conjugate> inline Cx conjIf(Cx x)
{
    if constexpr (Conjugate)
        return conj(x);
    else
        return x;
}

// The last pass of the complex transform. The inverse leaves the conjugate,
// which together with the conjugating pre-processing of the inverse real step
// gives the inverse transform.
template<bool Inverse> void cftsub(int n, double* a, const double* w)
{
    const int l = cftPasses(n, a, w);
    if ((l << 2) == n)
    {
        for (int j = 0; j < l; j += 2)
        {
            const Butterfly b(a, j, l);
            store(a + j, conjIf<Inverse>(b.out0()));
            store(a + j + 2 * l, conjIf<Inverse>(b.out2()));
            store(a + j + l, conjIf<Inverse>(b.out1()));
            store(a + j + 3 * l, conjIf<Inverse>(b.out3()));
        }
    }
    else
    {
        for (int j = 0; j < l; j += 2)
        {
            const Cx p0 = load(a + j);
            const Cx p1 = load(a + j + l);
            store(a + j, conjIf<Inverse>(p0 + p1));
            store(a + j + l, conjIf<Inverse>(p0 - p1));
        }
    }
}

// The real-spectrum step: x = (a[j] - a[k], a[j+1] + a[k+1]), y = w x (the
// inverse: conj(w) x); a[j] = a[j] - y, a[k] = a[k] + conj(y), both conjugated
// by the inverse.
template<bool Inverse> void rftsub(int n, double* a, int nc, const double* c)
{
    if constexpr (Inverse)
        a[1] = -a[1];
    const int m = n >> 1;
    const int ks = 2 * nc / m;
    int kk = 0;
    for (int j = 2; j < m; j += 2)
    {
        const int k = n - j;
        kk += ks;
        const double wkr = 0.5 - c[nc - kk];
        const double wki = Inverse ? -c[kk] : c[kk];
        const Cx aj = load(a + j);
        const Cx ak = load(a + k);
        const Cx y = multiply(wkr, wki, aj + negateRe(ak));
        store(a + j, conjIf<Inverse>(aj - y));
        store(a + k, conjIf<Inverse>(ak + conj(y)));
    }
    if constexpr (Inverse)
        a[m + 1] = -a[m + 1];
}

// Tables are built by init(), so the size checks of the published routine
// that would rebuild them are not needed here.
void rdft(int n, int isgn, double* a, int* ip, double* w)
{
    const int nw = ip[0];
    const int nc = ip[1];
    if (isgn >= 0)
    {
        if (n > 4)
        {
            bitrv2(n, ip + 2, a);
            cftsub<false>(n, a, w);
            rftsub<false>(n, a, nc, w + nw);
        }
        else if (n == 4)
        {
            cftsub<false>(n, a, w);
        }
        const double xi = a[0] - a[1];
        a[0] += a[1];
        a[1] = xi;
    }
    else
    {
        a[1] = 0.5 * (a[0] - a[1]);
        a[0] -= a[1];
        if (n > 4)
        {
            rftsub<true>(n, a, nc, w + nw);
            bitrv2(n, ip + 2, a);
            cftsub<true>(n, a, w);
        }
        else if (n == 4)
        {
            cftsub<false>(n, a, w);
        }
    }
}

bool isUsableSize(std::uint64_t n)
{
    // Powers of two from 2 up to what int indexing of the work array allows.
    return n >= 2 && n <= (std::uint64_t { 1 } << 30) && (n & (n - 1)) == 0;
}

} // namespace

void R4Fft::init(std::uint64_t n)
{
    if (n == size)
        return;
    if (!isUsableSize(n))
    {
        // Size 0 releases the tables; other unusable sizes leave the object
        // empty so that a transform does nothing instead of running off its arrays.
        size = 0;
        std::vector<int>().swap(bitReversalTable);
        std::vector<double>().swap(trigTable);
        std::vector<double>().swap(workBuffer);
        return;
    }
    bitReversalTable.assign(2 + static_cast<std::size_t>(std::sqrt(static_cast<double>(n))), 0);
    trigTable.assign(n / 2, 0.0);
    workBuffer.assign(n, 0.0);
    size = n;
    const int nw = static_cast<int>(n >> 2);
    const int nc = static_cast<int>(n >> 2);
    makewt(nw, bitReversalTable.data(), trigTable.data());
    makect(nc, bitReversalTable.data(), trigTable.data() + nw);
}

void R4Fft::fft(const float* input, float* re, float* im)
{
    if (size == 0)
        return;
    const std::size_t n = static_cast<std::size_t>(size);
    const std::size_t half = n / 2;
    double* a = workBuffer.data();
    std::size_t j = 0;
#if LUMO_R4_SSE2
    for (; j + 4 <= n; j += 4)
    {
        const __m128 x = _mm_loadu_ps(input + j);
        _mm_storeu_pd(a + j, _mm_cvtps_pd(x));
        _mm_storeu_pd(a + j + 2, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
    }
#endif
    for (; j < n; ++j)
        a[j] = static_cast<double>(input[j]);

    rdft(static_cast<int>(n), 1, a, bitReversalTable.data(), trigTable.data());

    std::size_t k = 0;
#if LUMO_R4_SSE2
    const __m128d negate = _mm_set1_pd(-0.0);
    for (; k + 4 <= half; k += 4)
    {
        const __m128d p0 = _mm_loadu_pd(a + 2 * k);
        const __m128d p1 = _mm_loadu_pd(a + 2 * k + 2);
        const __m128d p2 = _mm_loadu_pd(a + 2 * k + 4);
        const __m128d p3 = _mm_loadu_pd(a + 2 * k + 6);
        const __m128 re01 = _mm_cvtpd_ps(_mm_unpacklo_pd(p0, p1));
        const __m128 re23 = _mm_cvtpd_ps(_mm_unpacklo_pd(p2, p3));
        const __m128 im01 = _mm_cvtpd_ps(_mm_xor_pd(_mm_unpackhi_pd(p0, p1), negate));
        const __m128 im23 = _mm_cvtpd_ps(_mm_xor_pd(_mm_unpackhi_pd(p2, p3), negate));
        _mm_storeu_ps(re + k, _mm_movelh_ps(re01, re23));
        _mm_storeu_ps(im + k, _mm_movelh_ps(im01, im23));
    }
#endif
    for (; k < half; ++k)
    {
        re[k] = static_cast<float>(a[2 * k]);
        im[k] = static_cast<float>(-a[2 * k + 1]);
    }
    re[half] = static_cast<float>(a[1]);
    im[0] = 0.0f;
    im[half] = 0.0f;
}

void R4Fft::ifft(float* output, const float* re, const float* im)
{
    if (size == 0)
        return;
    const std::size_t n = static_cast<std::size_t>(size);
    const std::size_t half = n / 2;
    double* a = workBuffer.data();
    std::size_t k = 0;
#if LUMO_R4_SSE2
    const __m128 negateF = _mm_set1_ps(-0.0f);
    for (; k + 4 <= half; k += 4)
    {
        const __m128 r = _mm_loadu_ps(re + k);
        const __m128 i = _mm_xor_ps(_mm_loadu_ps(im + k), negateF);
        const __m128 lo = _mm_unpacklo_ps(r, i);
        const __m128 hi = _mm_unpackhi_ps(r, i);
        _mm_storeu_pd(a + 2 * k, _mm_cvtps_pd(lo));
        _mm_storeu_pd(a + 2 * k + 2, _mm_cvtps_pd(_mm_movehl_ps(lo, lo)));
        _mm_storeu_pd(a + 2 * k + 4, _mm_cvtps_pd(hi));
        _mm_storeu_pd(a + 2 * k + 6, _mm_cvtps_pd(_mm_movehl_ps(hi, hi)));
    }
#endif
    for (; k < half; ++k)
    {
        a[2 * k] = static_cast<double>(re[k]);
        a[2 * k + 1] = -static_cast<double>(im[k]);
    }
    a[1] = static_cast<double>(re[half]);

    rdft(static_cast<int>(n), -1, a, bitReversalTable.data(), trigTable.data());

    const double scale = 2.0 / static_cast<double>(n);
    std::size_t j = 0;
#if LUMO_R4_SSE2
    const __m128d s = _mm_set1_pd(scale);
    for (; j + 4 <= n; j += 4)
    {
        const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(a + j), s));
        const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(a + j + 2), s));
        _mm_storeu_ps(output + j, _mm_movelh_ps(lo, hi));
    }
#endif
    for (; j < n; ++j)
        output[j] = static_cast<float>(a[j] * scale);
}

} // namespace audiofft
