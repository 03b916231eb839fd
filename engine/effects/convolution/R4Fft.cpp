/*
 * R4Fft builds the tables for one power-of-two size in init() and then runs real forward and
 * inverse transforms through them. init() fills trigTable with makewt and makect, fills
 * bitReversalTable, and derives the complex-position permutation by running bitrv2 on the
 * positions themselves. fft() and ifft() wrap these arrays, plus the shared work buffer, in a
 * kernels::Tables view and hand it to the SSE2 or AVX2 passes. Sizes 2 and 4 are computed here
 * directly. init() must run before any transform, and while size is 0 both transforms return at
 * once.
 */
#include "effects/convolution/R4Fft.h"

#include "effects/convolution/R4FftKernels.h"
#include "base/MSimdForm.h"

#include <cmath>
#include <cstddef>

// The SSE2 form of the passes (the AVX2 one is in R4FftAvx2.cpp).
#define LUMO_R4_INLINE inline __attribute__((always_inline))
#define LUMO_R4_TARGET
#include "effects/convolution/R4FftPasses.h"

namespace audiofft
{
namespace kernels
{

// The SSE2 entry points instantiate the shared passes with One, which holds one complex value per
// vector; the Tables they get must have n of at least 8.
void forwardSse2(const Tables& t, const float* input, float* re, float* im)
{
    forwardTransform<One>(t, input, re, im);
}

void inverseSse2(const Tables& t, float* output, const float* re, const float* im)
{
    inverseTransform<One>(t, output, re, im);
}

} // namespace kernels

namespace
{

// Ooura's table builders, as published: the bit-reversal table for size n in
// ip, and the permutation itself applied to a.
void bitrv2(int n, int* ip, double* a)
{
    // Each round halves l and doubles m while 8m < l, so ip[m + j] = ip[j] + l. For n = 16 this
    // stops at m = 2, l = 8 with ip = {0, 8}; for n = 32 it stops at m = 2, l = 16.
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
    // When 8m equals l, each index pair takes four swaps plus a middle swap. Otherwise it takes
    // two swaps, and the diagonal j == k is left in place.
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
    // ip[0] and ip[1] hold the table counts. w holds (cos, sin) pairs at angles delta*j up to
    // pi/4, mirrored with cos and sin swapped. For nw = 8: delta = pi/16, w[2..3] = (cos,
    // sin)(pi/8), w[6..7] = (sin, cos)(pi/8), and w[4] = w[5] = cos(pi/4).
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
    // This overwrites the 1 that makewt left in ip[1]. c holds half-cosines and half-sines at
    // angles up to pi/4, except c[0], which is cos(pi/4) unhalved.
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

bool isUsableSize(std::uint64_t n)
{
    // Powers of two from 2 up to what int indexing of the work array allows.
    return n >= 2 && n <= (std::uint64_t { 1 } << 30) && (n & (n - 1)) == 0;
}

// Sizes 2 and 4, where the published routine has no bit reversal and no
// real-spectrum step: one radix-2 step on the two complex values (size 4)
// and the DC/Nyquist split.
void smallForward(std::size_t n, const float* input, float* re, float* im)
{
    // The spectrum keeps the negated sine sum in im. For n = 4 and input 1, 0, 0, 0 this gives re
    // = {1, 1, 1} with im all zero.
    double a0 = static_cast<double>(input[0]);
    double a1 = static_cast<double>(input[1]);
    if (n == 4)
    {
        const double a2 = static_cast<double>(input[2]);
        const double a3 = static_cast<double>(input[3]);
        re[1] = static_cast<float>(a0 - a2);
        im[1] = static_cast<float>(-(a1 - a3));
        a0 = a0 + a2;
        a1 = a1 + a3;
    }
    re[0] = static_cast<float>(a0 + a1);
    re[n / 2] = static_cast<float>(a0 - a1);
    im[0] = 0.0f;
    im[n / 2] = 0.0f;
}

void smallInverse(std::size_t n, float* output, const float* re, const float* im)
{
    const double dc = static_cast<double>(re[0]);
    // This recovers a0 and a1 from re[0] = a0 + a1 and re[n/2] = a0 - a1. With scale 2/n,
    // smallInverse(smallForward(x)) returns x for both sizes.
    const double a1 = 0.5 * (dc - static_cast<double>(re[n / 2]));
    const double a0 = dc - a1;
    const double scale = 2.0 / static_cast<double>(n);
    if (n == 4)
    {
        const double a2 = static_cast<double>(re[1]);
        const double a3 = -static_cast<double>(im[1]);
        output[0] = static_cast<float>((a0 + a2) * scale);
        output[1] = static_cast<float>((a1 + a3) * scale);
        output[2] = static_cast<float>((a0 - a2) * scale);
        output[3] = static_cast<float>((a1 - a3) * scale);
        return;
    }
    output[0] = static_cast<float>(a0 * scale);
    output[1] = static_cast<float>(a1 * scale);
}

} // namespace

void R4Fft::init(std::uint64_t n)
{
    // The processor's features are read here, once, so that no transform on
    // the audio thread is the first to ask.
    activeSimdForm();
    // An unchanged size keeps the existing tables and the permutation.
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
        std::vector<std::uint32_t>().swap(permutation);
        return;
    }
    bitReversalTable.assign(2 + static_cast<std::size_t>(std::sqrt(static_cast<double>(n))), 0);
    trigTable.assign(n / 2, 0.0);
    workBuffer.assign(n, 0.0);
    size = n;
    // Both counts are n/4, so trigTable splits into twiddles followed by cosines, which is where
    // fft() and ifft() point Tables.cosines.
    const int nw = static_cast<int>(n >> 2);
    const int nc = static_cast<int>(n >> 2);
    makewt(nw, bitReversalTable.data(), trigTable.data());
    makect(nc, bitReversalTable.data(), trigTable.data() + nw);

    // The permutation the published routine applies before the forward
    // passes, found by applying it to the positions themselves.
    const std::size_t complexCount = static_cast<std::size_t>(n / 2);
    permutation.assign(complexCount, 0);
    // Each slot starts as its own index in both lanes so that bitrv2's pair swaps carry it. For n
    // = 8, positions 1 and 2 swap, giving the permutation {0, 2, 1, 3}. Below 8 the permutation
    // stays all zero and is never read.
    if (n >= 8)
    {
        double* positions = workBuffer.data();
        for (std::size_t c = 0; c < complexCount; ++c)
        {
            positions[2 * c] = static_cast<double>(c);
            positions[2 * c + 1] = static_cast<double>(c);
        }
        bitrv2(static_cast<int>(n), bitReversalTable.data() + 2, positions);
        for (std::size_t c = 0; c < complexCount; ++c)
            permutation[c] = static_cast<std::uint32_t>(positions[2 * c]);
        // The work buffer served as scratch for the positions, so it is zeroed again here.
        workBuffer.assign(n, 0.0);
    }
}

void R4Fft::fft(const float* input, float* re, float* im)
{
    if (size == 0)
        return;
    const std::size_t n = static_cast<std::size_t>(size);
    // The kernels start at size 8, so sizes 2 and 4 are computed here.
    if (n <= 4)
    {
        smallForward(n, input, re, im);
        return;
    }
    const kernels::Tables tables { static_cast<int>(n), trigTable.data(), trigTable.data() + n / 4,
        permutation.data(), workBuffer.data() };
    // AVX2 is used from size 16 on, and only when the detected form is AVX2. Every other size of
    // at least 8 takes the SSE2 passes.
    if (n >= kernels::smallestAvx2Size && ::activeSimdForm() == MSimdForm::avx2)
        kernels::forwardAvx2(tables, input, re, im);
    else
        kernels::forwardSse2(tables, input, re, im);
}

void R4Fft::ifft(float* output, const float* re, const float* im)
{
    if (size == 0)
        return;
    const std::size_t n = static_cast<std::size_t>(size);
    // As in fft(), sizes 2 and 4 bypass the kernels.
    if (n <= 4)
    {
        smallInverse(n, output, re, im);
        return;
    }
    const kernels::Tables tables { static_cast<int>(n), trigTable.data(), trigTable.data() + n / 4,
        permutation.data(), workBuffer.data() };
    if (n >= kernels::smallestAvx2Size && ::activeSimdForm() == MSimdForm::avx2)
        kernels::inverseAvx2(tables, output, re, im);
    else
        kernels::inverseSse2(tables, output, re, im);
}

} // namespace audiofft
