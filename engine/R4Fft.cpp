/*
 * Computes the forward and inverse discrete Fourier transform of a real block whose length is a
 * power of two, in double precision over float input and output. init() sizes three buffers and
 * fills the twiddle tables once per size. fft() and ifft() then copy through the shared work
 * buffer, so one object must not run two transforms at once. rdft() runs the helpers in a fixed
 * order: bit reversal of the interleaved pairs, radix-4 passes (cft1st, then cftmdl with its span
 * growing fourfold, then a last radix-4 or radix-2 pass), then the real-spectrum step; the inverse
 * runs them backwards. The spectrum is handed out as n/2 + 1 real and imaginary bins.
 */
#include "R4Fft.h"

#include <cmath>
#include <cstddef>

// The transform is Takuya Ooura's radix-4 real DFT (the fft4g variant of his
// general-purpose FFT package): a complex FFT of N/2 points over the
// interleaved samples, then a real-spectrum post-processing step. Its raw
// output is a[2k] = sum x[j]cos(2pi jk/N), a[2k+1] = sum x[j]sin(2pi jk/N),
// a[1] = the N/2 term; fft() and ifft() convert to the usual sign convention.

namespace audiofft
{
namespace
{

// Reorders the n/2 complex pairs of a (real part at the even index, imaginary part at the odd one)
// into bit-reversed order, swapping each pair once. For n = 8 the table loop ends at m = 1, l = 8,
// which takes the first branch. For n = 1024 it ends at m = 16, l = 64, which takes the second.
void bitrv2(int n, int* ip, double* a)
{
    ip[0] = 0;
    int l = n;
    int m = 1;
    // Each pass halves l and doubles m; ip[m + j] = ip[j] + l appends the bit-reversed start
    // offsets of the next m rows.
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
            // With j == k the first of the four swaps above would swap a pair with itself, so the
            // j loop stops before k and the one real swap of that case, two halves m2 apart, is
            // done here.
            const int j1 = 2 * k + m2 + ip[k];
            swapPair(j1, j1 + m2);
        }
    }
    else
    {
        // In this branch row 0 maps onto itself, so k starts at 1, and each swap is repeated one
        // half further on (m2 added to both offsets).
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

// Fills w[0..nw) with nw/2 cosine/sine pairs, the pair at index j having angle j*delta with delta
// = (pi/4)/(nw/2), so the table spans a quarter turn. It also records nw in ip[0] so that rdft can
// find the c table after it. Example nw = 256: nwh = 128, delta = pi/512, and the pair at j = 128
// is (cos pi/4, cos pi/4).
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
                // The pair at index nw - j has angle pi/2 - j*delta, whose cosine and sine are
                // this pair's sine and cosine, so only angles up to pi/4 are computed.
                w[nw - j] = y;
                w[nw - j + 1] = x;
            }
            // The passes read twiddles with a counter stepping by 2, so the table is stored
            // bit-reversed. ip + 2 is only scratch here, because rdft writes its own offsets there
            // on every call.
            bitrv2(nw, ip + 2, w);
        }
    }
}

// Fills c[0..nc) for the real-spectrum step with c[j] = cos(j*delta)/2 and c[nc - j] =
// sin(j*delta)/2, where delta*nc = pi/2, and records nc in ip[1]. The rft steps read wkr = 0.5 -
// c[nc - kk] and wki = c[kk], which are (1 - sin)/2 and cos/2 of the same angle.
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

// First radix-4 pass: every 16 doubles (8 complex values) hold two 4-point butterflies over
// adjacent values, each followed by twiddles. The first 16 need only products with i, with e^(i
// pi/4) and with e^(i 3pi/4), where w[2] is cos(pi/4) for both parts, so they are written out
// apart from the loop.
void cft1st(int n, double* a, const double* w)
{
    double x0r = a[0] + a[2];
    double x0i = a[1] + a[3];
    double x1r = a[0] - a[2];
    double x1i = a[1] - a[3];
    double x2r = a[4] + a[6];
    double x2i = a[5] + a[7];
    double x3r = a[4] - a[6];
    double x3i = a[5] - a[7];
    a[0] = x0r + x2r;
    a[1] = x0i + x2i;
    a[4] = x0r - x2r;
    a[5] = x0i - x2i;
    a[2] = x1r - x3i;
    a[3] = x1i + x3r;
    a[6] = x1r + x3i;
    a[7] = x1i - x3r;
    double wk1r = w[2];
    x0r = a[8] + a[10];
    x0i = a[9] + a[11];
    x1r = a[8] - a[10];
    x1i = a[9] - a[11];
    x2r = a[12] + a[14];
    x2i = a[13] + a[15];
    x3r = a[12] - a[14];
    x3i = a[13] - a[15];
    a[8] = x0r + x2r;
    a[9] = x0i + x2i;
    // (x0 - x2) times i: the real and imaginary parts swap and one sign flips.
    a[12] = x2i - x0i;
    a[13] = x0r - x2r;
    x0r = x1r - x3i;
    x0i = x1i + x3r;
    // Times e^(i pi/4): with c = cos(pi/4), (xr + i xi)(c + i c) = c(xr - xi) + i c(xr + xi).
    a[10] = wk1r * (x0r - x0i);
    a[11] = wk1r * (x0r + x0i);
    x0r = x3i + x1r;
    x0i = x3r - x1i;
    a[14] = wk1r * (x0i - x0r);
    a[15] = wk1r * (x0i + x0r);
    int k1 = 0;
    for (int j = 16; j < n; j += 16)
    {
        k1 += 2;
        const int k2 = 2 * k1;
        const double wk2r = w[k1];
        const double wk2i = w[k1 + 1];
        wk1r = w[k2];
        double wk1i = w[k2 + 1];
        // wk1 and wk2 come from the table. Taking wk2 as the doubled angle, wk3 follows from cos
        // 3t = cos t - 2 sin 2t sin t and sin 3t = 2 sin 2t cos t - sin t, so the table needs no
        // third angle.
        double wk3r = wk1r - 2 * wk2i * wk1i;
        double wk3i = 2 * wk2i * wk1r - wk1i;
        x0r = a[j] + a[j + 2];
        x0i = a[j + 1] + a[j + 3];
        x1r = a[j] - a[j + 2];
        x1i = a[j + 1] - a[j + 3];
        x2r = a[j + 4] + a[j + 6];
        x2i = a[j + 5] + a[j + 7];
        x3r = a[j + 4] - a[j + 6];
        x3i = a[j + 5] - a[j + 7];
        a[j] = x0r + x2r;
        a[j + 1] = x0i + x2i;
        x0r -= x2r;
        x0i -= x2i;
        a[j + 4] = wk2r * x0r - wk2i * x0i;
        a[j + 5] = wk2r * x0i + wk2i * x0r;
        x0r = x1r - x3i;
        x0i = x1i + x3r;
        a[j + 2] = wk1r * x0r - wk1i * x0i;
        a[j + 3] = wk1r * x0i + wk1i * x0r;
        x0r = x1r + x3i;
        x0i = x1i - x3r;
        a[j + 6] = wk3r * x0r - wk3i * x0i;
        a[j + 7] = wk3r * x0i + wk3i * x0r;
        // The second half of each block uses the next wk1 and wk2 turned by a quarter (i*wk2 =
        // -wk2i + i wk2r). That is why wk2r stands where wk2i stood, both in wk3 and in the a[j +
        // 12] product.
        wk1r = w[k2 + 2];
        wk1i = w[k2 + 3];
        wk3r = wk1r - 2 * wk2r * wk1i;
        wk3i = 2 * wk2r * wk1r - wk1i;
        x0r = a[j + 8] + a[j + 10];
        x0i = a[j + 9] + a[j + 11];
        x1r = a[j + 8] - a[j + 10];
        x1i = a[j + 9] - a[j + 11];
        x2r = a[j + 12] + a[j + 14];
        x2i = a[j + 13] + a[j + 15];
        x3r = a[j + 12] - a[j + 14];
        x3i = a[j + 13] - a[j + 15];
        a[j + 8] = x0r + x2r;
        a[j + 9] = x0i + x2i;
        x0r -= x2r;
        x0i -= x2i;
        a[j + 12] = -wk2i * x0r - wk2r * x0i;
        a[j + 13] = -wk2i * x0i + wk2r * x0r;
        x0r = x1r - x3i;
        x0i = x1i + x3r;
        a[j + 10] = wk1r * x0r - wk1i * x0i;
        a[j + 11] = wk1r * x0i + wk1i * x0r;
        x0r = x1r + x3i;
        x0i = x1i - x3r;
        a[j + 14] = wk3r * x0r - wk3i * x0i;
        a[j + 15] = wk3r * x0i + wk3i * x0r;
    }
}

// A middle radix-4 pass whose butterfly legs are l doubles apart, over groups of m = 4l doubles.
// As in cft1st, the first group needs no twiddles and the second only e^(i pi/4) terms. After
// that, each step of k covers two groups that share one table read.
void cftmdl(int n, int l, double* a, const double* w)
{
    const int m = l << 2;
    for (int j = 0; j < l; j += 2)
    {
        const int j1 = j + l;
        const int j2 = j1 + l;
        const int j3 = j2 + l;
        const double x0r = a[j] + a[j1];
        const double x0i = a[j + 1] + a[j1 + 1];
        const double x1r = a[j] - a[j1];
        const double x1i = a[j + 1] - a[j1 + 1];
        const double x2r = a[j2] + a[j3];
        const double x2i = a[j2 + 1] + a[j3 + 1];
        const double x3r = a[j2] - a[j3];
        const double x3i = a[j2 + 1] - a[j3 + 1];
        a[j] = x0r + x2r;
        a[j + 1] = x0i + x2i;
        a[j2] = x0r - x2r;
        a[j2 + 1] = x0i - x2i;
        a[j1] = x1r - x3i;
        a[j1 + 1] = x1i + x3r;
        a[j3] = x1r + x3i;
        a[j3 + 1] = x1i - x3r;
    }
    double wk1r = w[2];
    for (int j = m; j < l + m; j += 2)
    {
        const int j1 = j + l;
        const int j2 = j1 + l;
        const int j3 = j2 + l;
        double x0r = a[j] + a[j1];
        double x0i = a[j + 1] + a[j1 + 1];
        const double x1r = a[j] - a[j1];
        const double x1i = a[j + 1] - a[j1 + 1];
        const double x2r = a[j2] + a[j3];
        const double x2i = a[j2 + 1] + a[j3 + 1];
        const double x3r = a[j2] - a[j3];
        const double x3i = a[j2 + 1] - a[j3 + 1];
        a[j] = x0r + x2r;
        a[j + 1] = x0i + x2i;
        a[j2] = x2i - x0i;
        a[j2 + 1] = x0r - x2r;
        x0r = x1r - x3i;
        x0i = x1i + x3r;
        a[j1] = wk1r * (x0r - x0i);
        a[j1 + 1] = wk1r * (x0r + x0i);
        x0r = x3i + x1r;
        x0i = x3r - x1i;
        a[j3] = wk1r * (x0i - x0r);
        a[j3 + 1] = wk1r * (x0i + x0r);
    }
    int k1 = 0;
    const int m2 = 2 * m;
    // k1 steps by 2 for each pair of groups, reading the twiddles in table order; for n = 1024 and
    // l = 32 this gives k = 256, 512, 768.
    for (int k = m2; k < n; k += m2)
    {
        k1 += 2;
        const int k2 = 2 * k1;
        const double wk2r = w[k1];
        const double wk2i = w[k1 + 1];
        wk1r = w[k2];
        double wk1i = w[k2 + 1];
        double wk3r = wk1r - 2 * wk2i * wk1i;
        double wk3i = 2 * wk2i * wk1r - wk1i;
        for (int j = k; j < l + k; j += 2)
        {
            const int j1 = j + l;
            const int j2 = j1 + l;
            const int j3 = j2 + l;
            double x0r = a[j] + a[j1];
            double x0i = a[j + 1] + a[j1 + 1];
            const double x1r = a[j] - a[j1];
            const double x1i = a[j + 1] - a[j1 + 1];
            const double x2r = a[j2] + a[j3];
            const double x2i = a[j2 + 1] + a[j3 + 1];
            const double x3r = a[j2] - a[j3];
            const double x3i = a[j2 + 1] - a[j3 + 1];
            a[j] = x0r + x2r;
            a[j + 1] = x0i + x2i;
            x0r -= x2r;
            x0i -= x2i;
            a[j2] = wk2r * x0r - wk2i * x0i;
            a[j2 + 1] = wk2r * x0i + wk2i * x0r;
            x0r = x1r - x3i;
            x0i = x1i + x3r;
            a[j1] = wk1r * x0r - wk1i * x0i;
            a[j1 + 1] = wk1r * x0i + wk1i * x0r;
            x0r = x1r + x3i;
            x0i = x1i - x3r;
            a[j3] = wk3r * x0r - wk3i * x0i;
            a[j3 + 1] = wk3r * x0i + wk3i * x0r;
        }
        wk1r = w[k2 + 2];
        wk1i = w[k2 + 3];
        wk3r = wk1r - 2 * wk2r * wk1i;
        wk3i = 2 * wk2r * wk1r - wk1i;
        for (int j = k + m; j < l + (k + m); j += 2)
        {
            const int j1 = j + l;
            const int j2 = j1 + l;
            const int j3 = j2 + l;
            double x0r = a[j] + a[j1];
            double x0i = a[j + 1] + a[j1 + 1];
            const double x1r = a[j] - a[j1];
            const double x1i = a[j + 1] - a[j1 + 1];
            const double x2r = a[j2] + a[j3];
            const double x2i = a[j2 + 1] + a[j3 + 1];
            const double x3r = a[j2] - a[j3];
            const double x3i = a[j2 + 1] - a[j3 + 1];
            a[j] = x0r + x2r;
            a[j + 1] = x0i + x2i;
            x0r -= x2r;
            x0i -= x2i;
            a[j2] = -wk2i * x0r - wk2r * x0i;
            a[j2 + 1] = -wk2i * x0i + wk2r * x0r;
            x0r = x1r - x3i;
            x0i = x1i + x3r;
            a[j1] = wk1r * x0r - wk1i * x0i;
            a[j1 + 1] = wk1r * x0i + wk1i * x0r;
            x0r = x1r + x3i;
            x0i = x1i - x3r;
            a[j3] = wk3r * x0r - wk3i * x0i;
            a[j3 + 1] = wk3r * x0i + wk3i * x0r;
        }
    }
}

// Complex FFT of n/2 values that are already in bit-reversed order. Example n = 1024: cft1st runs,
// then cftmdl with l = 8, 32 and 128, which leaves l = 512; since 4*512 != 1024 the last pass is
// radix-2. With n = 8 only the radix-4 pass at l = 2 runs, and with n = 4 only the radix-2 one.
void cftfsub(int n, double* a, const double* w)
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
    // The last pass needs no twiddles: it is radix-4 when four legs of l fill n exactly, otherwise
    // radix-2.
    if ((l << 2) == n)
    {
        for (int j = 0; j < l; j += 2)
        {
            const int j1 = j + l;
            const int j2 = j1 + l;
            const int j3 = j2 + l;
            const double x0r = a[j] + a[j1];
            const double x0i = a[j + 1] + a[j1 + 1];
            const double x1r = a[j] - a[j1];
            const double x1i = a[j + 1] - a[j1 + 1];
            const double x2r = a[j2] + a[j3];
            const double x2i = a[j2 + 1] + a[j3 + 1];
            const double x3r = a[j2] - a[j3];
            const double x3i = a[j2 + 1] - a[j3 + 1];
            a[j] = x0r + x2r;
            a[j + 1] = x0i + x2i;
            a[j2] = x0r - x2r;
            a[j2 + 1] = x0i - x2i;
            a[j1] = x1r - x3i;
            a[j1 + 1] = x1i + x3r;
            a[j3] = x1r + x3i;
            a[j3 + 1] = x1i - x3r;
        }
    }
    else
    {
        for (int j = 0; j < l; j += 2)
        {
            const int j1 = j + l;
            const double x0r = a[j] - a[j1];
            const double x0i = a[j + 1] - a[j1 + 1];
            a[j] += a[j1];
            a[j + 1] += a[j1 + 1];
            a[j1] = x0r;
            a[j1 + 1] = x0i;
        }
    }
}

// Same passes as cftfsub; the last pass leaves the conjugate, which together
// with the conjugating pre-processing of rftbsub gives the inverse.
void cftbsub(int n, double* a, const double* w)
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
    if ((l << 2) == n)
    {
        for (int j = 0; j < l; j += 2)
        {
            const int j1 = j + l;
            const int j2 = j1 + l;
            const int j3 = j2 + l;
            const double x0r = a[j] + a[j1];
            const double x0i = -a[j + 1] - a[j1 + 1];
            const double x1r = a[j] - a[j1];
            const double x1i = -a[j + 1] + a[j1 + 1];
            const double x2r = a[j2] + a[j3];
            const double x2i = a[j2 + 1] + a[j3 + 1];
            const double x3r = a[j2] - a[j3];
            const double x3i = a[j2 + 1] - a[j3 + 1];
            a[j] = x0r + x2r;
            a[j + 1] = x0i - x2i;
            a[j2] = x0r - x2r;
            a[j2 + 1] = x0i + x2i;
            a[j1] = x1r - x3i;
            a[j1 + 1] = x1i - x3r;
            a[j3] = x1r + x3i;
            a[j3 + 1] = x1i + x3r;
        }
    }
    else
    {
        for (int j = 0; j < l; j += 2)
        {
            const int j1 = j + l;
            const double x0r = a[j] - a[j1];
            const double x0i = -a[j + 1] + a[j1 + 1];
            a[j] += a[j1];
            a[j + 1] = -a[j + 1] - a[j1 + 1];
            a[j1] = x0r;
            a[j1 + 1] = x0i;
        }
    }
}

// Turns the complex FFT of the interleaved samples into the spectrum of the real signal by pairing
// the pair at j with its mirror at n - j and mixing them with the c-table weights. With the tables
// init() builds, nc = n/4, so ks = 1 and kk = j/2. The pair at j = m is its own mirror and is left
// unchanged, and j = 0 is left to rdft.
void rftfsub(int n, double* a, int nc, const double* c)
{
    const int m = n >> 1;
    const int ks = 2 * nc / m;
    int kk = 0;
    for (int j = 2; j < m; j += 2)
    {
        const int k = n - j;
        kk += ks;
        const double wkr = 0.5 - c[nc - kk];
        const double wki = c[kk];
        const double xr = a[j] - a[k];
        const double xi = a[j + 1] + a[k + 1];
        const double yr = wkr * xr - wki * xi;
        const double yi = wkr * xi + wki * xr;
        a[j] -= yr;
        a[j + 1] -= yi;
        a[k] += yr;
        a[k + 1] -= yi;
    }
}

// Inverse of the real-spectrum step, run before the complex passes, with the product signs and the
// a[j + 1], a[k + 1] updates flipped against rftfsub. a[1] and a[m + 1] are negated outside the
// loop, which never reaches them.
void rftbsub(int n, double* a, int nc, const double* c)
{
    a[1] = -a[1];
    const int m = n >> 1;
    const int ks = 2 * nc / m;
    int kk = 0;
    for (int j = 2; j < m; j += 2)
    {
        const int k = n - j;
        kk += ks;
        const double wkr = 0.5 - c[nc - kk];
        const double wki = c[kk];
        const double xr = a[j] - a[k];
        const double xi = a[j + 1] + a[k + 1];
        const double yr = wkr * xr + wki * xi;
        const double yi = wkr * xi - wki * xr;
        a[j] -= yr;
        a[j + 1] = yi - a[j + 1];
        a[k] += yr;
        a[k + 1] = yi - a[k + 1];
    }
    a[m + 1] = -a[m + 1];
}

// Tables are built by init(), so the size checks of the published routine
// that would rebuild them are not needed here.
void rdft(int n, int isgn, double* a, int* ip, double* w)
{
    // These are the table sizes makewt and makect stored; the c table starts right after the nw
    // twiddle values of w.
    const int nw = ip[0];
    const int nc = ip[1];
    if (isgn >= 0)
    {
        if (n > 4)
        {
            bitrv2(n, ip + 2, a);
            cftfsub(n, a, w);
            rftfsub(n, a, nc, w + nw);
        }
        else if (n == 4)
        {
            cftfsub(n, a, w);
        }
        // The complex passes leave the sum of the even samples in a[0] and of the odd ones in
        // a[1]. Their sum is the DC bin and their difference the N/2 bin, which goes to a[1]. For
        // n = 2 only this runs: x = (3, 1) gives a = (4, 2).
        const double xi = a[0] - a[1];
        a[0] += a[1];
        a[1] = xi;
    }
    else
    {
        // Undoes that packing first: a[1] becomes (DC - Nyquist)/2 and a[0] then (DC + Nyquist)/2.
        a[1] = 0.5 * (a[0] - a[1]);
        a[0] -= a[1];
        if (n > 4)
        {
            rftbsub(n, a, nc, w + nw);
            // The complex passes expect bit-reversed input, so the reordering comes after the real
            // step and before them.
            bitrv2(n, ip + 2, a);
            cftbsub(n, a, w);
        }
        else if (n == 4)
        {
            cftfsub(n, a, w);
        }
    }
}

bool isUsableSize(std::uint64_t n)
{
    // Powers of two from 2 up to what int indexing of the work array allows.
    return n >= 2 && n <= (std::uint64_t { 1 } << 30) && (n & (n - 1)) == 0;
}

} // namespace

// A repeated size keeps the existing tables, so calling this every block with an unchanged size
// costs nothing.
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
    // ip holds the two table sizes plus bitrv2's offsets, which stay under sqrt(n) (16 of 32 for n
    // = 1024). trigTable holds nw + nc = n/2 doubles, and the work buffer holds one block.
    bitReversalTable.assign(2 + static_cast<std::size_t>(std::sqrt(static_cast<double>(n))), 0);
    trigTable.assign(n / 2, 0.0);
    workBuffer.assign(n, 0.0);
    size = n;
    // For n = 1024 trigTable holds 256 twiddle values followed by 256 c values.
    const int nw = static_cast<int>(n >> 2);
    const int nc = static_cast<int>(n >> 2);
    makewt(nw, bitReversalTable.data(), trigTable.data());
    // makewt leaves ip[1] = 1; makect has to run after it so that ip[1] ends up holding nc.
    makect(nc, bitReversalTable.data(), trigTable.data() + nw);
}

// Reads size samples from input and writes n/2 + 1 bins into both re and im; does nothing while no
// usable size is set.
void R4Fft::fft(const float* input, float* re, float* im)
{
    if (size == 0)
        return;
    const std::size_t n = static_cast<std::size_t>(size);
    double* a = workBuffer.data();
    for (std::size_t j = 0; j < n; ++j)
        a[j] = static_cast<double>(input[j]);
    rdft(static_cast<int>(n), 1, a, bitReversalTable.data(), trigTable.data());
    const std::size_t half = n / 2;
    for (std::size_t k = 0; k < half; ++k)
    {
        re[k] = static_cast<float>(a[2 * k]);
        im[k] = static_cast<float>(-a[2 * k + 1]);
    }
    re[half] = static_cast<float>(a[1]);
    // The loop wrote im[0] from a[1], which holds the N/2 bin, so both ends of im are set to the
    // zero a real input gives them.
    im[0] = 0.0f;
    im[half] = 0.0f;
}

// Reads n/2 + 1 bins of re and im and writes size samples to output. im[0] and im[n/2] are not
// used, because the slot a[1] that would carry im[0] is taken by the N/2 real part.
void R4Fft::ifft(float* output, const float* re, const float* im)
{
    if (size == 0)
        return;
    const std::size_t n = static_cast<std::size_t>(size);
    double* a = workBuffer.data();
    const std::size_t half = n / 2;
    for (std::size_t k = 0; k < half; ++k)
    {
        a[2 * k] = static_cast<double>(re[k]);
        a[2 * k + 1] = -static_cast<double>(im[k]);
    }
    a[1] = static_cast<double>(re[half]);
    rdft(static_cast<int>(n), -1, a, bitReversalTable.data(), trigTable.data());
    // rdft's inverse leaves n/2 times the signal, so 2/n restores its scale; for n = 1024 the
    // factor is 1/512.
    const double scale = 2.0 / static_cast<double>(n);
    for (std::size_t j = 0; j < n; ++j)
        output[j] = static_cast<float>(a[j] * scale);
}

} // namespace audiofft
