/*
 * Real FFT in the packed layout that rdft works on: RealFft copies the floats into a double work
 * array. For the forward transform, rdft then runs the bit reversal (bitrv2), the complex passes
 * (cftsub over cftmdl) and the real-spectrum step (rftsub), and packs the two real bins into a[0]
 * and a[1]. Both constant tables share one vector w, filled once by makewt and makect in the
 * constructor, which record their sizes in ip[0] and ip[1] for rdft to read back. Entries of ip
 * from index 2 on are scratch that bitrv2 rewrites. The inverse runs the same steps in reverse
 * order, with conjugations.
 */
#pragma once
// The real FFT as it computed before its passes were fused and vectorised:
// plain scalar arithmetic, one complex value at a time, rounding exactly as
// the transform always has (including the sign of zeros its conjugations
// give). The optimised transform must match it bit for bit.
#include <cmath>
#include <cstddef>
#include <vector>

namespace baseline
{

struct Cx
{
    double re, im;
};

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
// Multiplying by i only moves the parts and flips a sign, so it adds no rounding.
inline Cx timesI(Cx x)
{
    return { -x.im, x.re };
}
inline Cx conj(Cx x)
{
    return { x.re, -x.im };
}
// (wr*re - wi*im, wr*im + wi*re), the subtraction as the addition of a negated product.
inline Cx multiply(double wr, double wi, Cx x)
{
    return scale(wr, x) + scale(wi, timesI(x));
}
// j indexes doubles, not complex values: complex value q lives at a[2q] and a[2q + 1].
inline Cx at(const double* a, int j)
{
    return { a[j], a[j + 1] };
}
inline void put(double* a, int j, Cx x)
{
    a[j] = x.re;
    a[j + 1] = x.im;
}

// Rebuilds the table in ip on every call, as published.
inline void bitrv2(int n, int* ip, double* a)
{
    // The first loop builds the block offsets in ip. With n = 16 doubles (8 complex values), l
    // halves to 8, ip[1] becomes 8 and m doubles to 2, and the loop stops because 16 is not below
    // 8.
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
    auto swap = [a](int p, int q)
    {
        const Cx t = at(a, p);
        put(a, p, at(a, q));
        put(a, q, t);
    };
    // With n = 16, m = 2 and l = 8, the else branch runs once (k = 1, j = 0). It swaps doubles 8
    // and 2, then 12 and 6, that is complex values 4 and 1 and then 6 and 3, the 3-bit reversals.
    if ((m << 3) == l)
    {
        for (int k = 0; k < m; k++)
        {
            for (int j = 0; j < k; j++)
            {
                int j1 = 2 * j + ip[k];
                int k1 = 2 * k + ip[j];
                swap(j1, k1);
                j1 += m2;
                k1 += 2 * m2;
                swap(j1, k1);
                j1 += m2;
                k1 -= m2;
                swap(j1, k1);
                j1 += m2;
                k1 += 2 * m2;
                swap(j1, k1);
            }
            const int j1 = 2 * k + m2 + ip[k];
            swap(j1, j1 + m2);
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
                swap(j1, k1);
                swap(j1 + m2, k1 + m2);
            }
        }
    }
}

// Fills w[0..nw) with cos/sin pairs at angles j*(pi/4)/(nw/2), each mirrored into w[nw - j] with
// cos and sin swapped, then reorders the table with bitrv2. cftmdl reads it at rising indices k1
// and 2*k1. For nw of 2 or less only ip is set.
inline void makewt(int nw, int* ip, double* w)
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

// c[j] = 0.5*cos and c[nc - j] = 0.5*sin of j*(pi/4)/(nc/2), with c[0] = cos(pi/4). rftsub reads
// them as wkr = 0.5 - c[nc - kk] and wki = c[kk]. For nc of 1 or less only ip[1] is set.
inline void makect(int nc, int* ip, double* c)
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

// Radix-4 butterfly over a[j], a[j + l], a[j + 2l], a[j + 3l], outputs in
// the order 0, 2, 1, 3 of the published routine.
struct Butterfly
{
    Cx x0, x1, x2, x3;
    Butterfly(const double* a, int j, int l)
    {
        x0 = at(a, j) + at(a, j + l);
        x1 = at(a, j) - at(a, j + l);
        x2 = at(a, j + 2 * l) + at(a, j + 3 * l);
        x3 = at(a, j + 2 * l) - at(a, j + 3 * l);
    }
    Cx out0() const { return x0 + x2; }
    Cx out2() const { return x0 - x2; }
    Cx out1() const { return x1 + timesI(x3); }
    Cx out3() const { return x1 - timesI(x3); }
};

inline void butterflyPlain(double* a, int j, int l)
{
    const Butterfly b(a, j, l);
    put(a, j, b.out0());
    put(a, j + 2 * l, b.out2());
    put(a, j + l, b.out1());
    put(a, j + 3 * l, b.out3());
}

// For the group at m, wk1r is w[2], which holds cos(pi/4). out1 times (1 + i) and out3 times (i -
// 1), each scaled by wk1r, are rotations by pi/4 and 3pi/4, and out2 times i is the quarter turn.
inline void butterflyEighth(double* a, int j, int l, double wk1r)
{
    const Butterfly b(a, j, l);
    put(a, j, b.out0());
    put(a, j + 2 * l, timesI(b.out2()));
    const Cx o1 = b.out1();
    put(a, j + l, scale(wk1r, Cx { o1.re + -o1.im, o1.re + o1.im }));
    const Cx z = conj(b.out3());
    put(a, j + 3 * l, scale(wk1r, Cx { z.im + -z.re, z.im + z.re }));
}

// out0 needs no twiddle; out1, out2 and out3 rotate by W, W^2 and W^3 as cftmdl derives them.
inline void butterflyTwiddled(double* a, int j, int l, double wk1r, double wk1i, double wk2r, double wk2i, double wk3r,
    double wk3i)
{
    const Butterfly b(a, j, l);
    put(a, j, b.out0());
    put(a, j + 2 * l, multiply(wk2r, wk2i, b.out2()));
    put(a, j + l, multiply(wk1r, wk1i, b.out1()));
    put(a, j + 3 * l, multiply(wk3r, wk3i, b.out3()));
}

// One radix-4 pass of stride l over a complex array of n doubles (cft1st is
// the pass with l = 2).
inline void cftmdl(int n, int l, double* a, const double* w)
{
    // m doubles span one group of four strided inputs. The group at 0 needs no twiddles and the
    // group at m uses the eighth-turn rotations.
    const int m = l << 2;
    for (int j = 0; j < l; j += 2)
        butterflyPlain(a, j, l);
    for (int j = m; j < l + m; j += 2)
        butterflyEighth(a, j, l, w[2]);
    int k1 = 0;
    const int m2 = 2 * m;
    // Each step covers two groups. The group at k uses W^2 from w[k1] and W from w[2*k1]. The
    // group at k + m uses W^2 turned by i, that is (-wk2i, wk2r), with W from the next table
    // entry.
    for (int k = m2; k < n; k += m2)
    {
        k1 += 2;
        const int k2 = 2 * k1;
        const double wk2r = w[k1];
        const double wk2i = w[k1 + 1];
        double wk1r = w[k2];
        double wk1i = w[k2 + 1];
        // W^3 follows from cos 3t = cos t - 2 sin 2t sin t and sin 3t = 2 sin 2t cos t - sin t. In
        // the second group the turned W^2 puts wk2r in the place of the sine.
        double wk3r = wk1r - 2 * wk2i * wk1i;
        double wk3i = 2 * wk2i * wk1r - wk1i;
        for (int j = k; j < l + k; j += 2)
            butterflyTwiddled(a, j, l, wk1r, wk1i, wk2r, wk2i, wk3r, wk3i);
        wk1r = w[k2 + 2];
        wk1i = w[k2 + 3];
        wk3r = wk1r - 2 * wk2r * wk1i;
        wk3i = 2 * wk2r * wk1r - wk1i;
        for (int j = k + m; j < l + (k + m); j += 2)
            butterflyTwiddled(a, j, l, wk1r, wk1i, -wk2i, wk2r, wk3r, wk3i);
    }
}

// The complex transform; the inverse conjugates the outputs of its last pass.
inline void cftsub(int n, double* a, const double* w, bool inverse)
{
    int l = 2;
    // Pass strides go 2, 8, 32, ... while four times the stride stays below n. The end pass is
    // radix-4 when 4l == n and radix-2 otherwise. n = 32 gives a pass at 2 and then a radix-4 end
    // at l = 8. n = 64 gives passes at 2 and 8, then a radix-2 end at l = 32. n = 4 gets only the
    // radix-2 step at l = 2.
    if (n > 8)
    {
        cftmdl(n, 2, a, w);
        l = 8;
        while ((l << 2) < n)
        {
            cftmdl(n, l, a, w);
            l <<= 2;
        }
    }
    auto out = [&](int j, Cx x) { put(a, j, inverse ? conj(x) : x); };
    if ((l << 2) == n)
    {
        for (int j = 0; j < l; j += 2)
        {
            const Butterfly b(a, j, l);
            out(j, b.out0());
            out(j + 2 * l, b.out2());
            out(j + l, b.out1());
            out(j + 3 * l, b.out3());
        }
    }
    else
    {
        for (int j = 0; j < l; j += 2)
        {
            const Cx p0 = at(a, j);
            const Cx p1 = at(a, j + l);
            out(j, p0 + p1);
            out(j + l, p0 - p1);
        }
    }
}

// The real-spectrum step; the inverse uses conj(w) and conjugates its outputs.
inline void rftsub(int n, double* a, int nc, const double* c, bool inverse)
{
    // The loop never writes complex values 0 and n/4, since j stops below m. The inverse therefore
    // negates their imaginary parts a[1] and a[m + 1] itself, matching the conjugation of every
    // value the loop writes.
    if (inverse)
        a[1] = -a[1];
    const int m = n >> 1;
    // With nc = n/4 and m = n/2, ks is 1. For n = 16, j = 2, 4, 6 pairs with k = 14, 12, 10 and
    // reads c at kk = 1, 2, 3 and at nc - kk = 3, 2, 1.
    const int ks = 2 * nc / m;
    int kk = 0;
    for (int j = 2; j < m; j += 2)
    {
        const int k = n - j;
        kk += ks;
        const double wkr = 0.5 - c[nc - kk];
        const double wki = inverse ? -c[kk] : c[kk];
        const Cx aj = at(a, j);
        const Cx ak = at(a, k);
        // The first argument is aj - conj(ak); the results aj - y and ak + conj(y) mix bin j with
        // its mirror bin k.
        const Cx y = multiply(wkr, wki, Cx { aj.re + -ak.re, aj.im + ak.im });
        const Cx newJ = aj - y;
        const Cx newK = ak + conj(y);
        put(a, j, inverse ? conj(newJ) : newJ);
        put(a, k, inverse ? conj(newK) : newK);
    }
    if (inverse)
        a[m + 1] = -a[m + 1];
}

// Forward and inverse of one size, with the interface's packing and scaling.
class RealFft
{
public:
    // w holds nw = n/4 twiddles followed by nc = n/4 entries for the real step, size/2 doubles in
    // all. ip holds those two sizes plus bitrv2's scratch.
    explicit RealFft(std::size_t size)
        : n(static_cast<int>(size))
        , ip(2 + static_cast<std::size_t>(std::sqrt(static_cast<double>(size))), 0)
        , w(size / 2, 0.0)
        , a(size, 0.0)
    {
        makewt(n >> 2, ip.data(), w.data());
        makect(n >> 2, ip.data(), w.data() + (n >> 2));
    }

    // At k = 0 the loop writes im[0] from a[1], the Nyquist value, which the later store replaces
    // with zero. re[half] takes that Nyquist value instead.
    void fft(const float* input, float* re, float* im)
    {
        for (int j = 0; j < n; ++j)
            a[j] = static_cast<double>(input[j]);
        rdft(1);
        const int half = n / 2;
        for (int k = 0; k < half; ++k)
        {
            re[k] = static_cast<float>(a[2 * k]);
            im[k] = static_cast<float>(-a[2 * k + 1]);
        }
        re[half] = static_cast<float>(a[1]);
        im[0] = 0.0f;
        im[half] = 0.0f;
    }

    // im[0] and im[half] are never used: the loop stops below half, and the -im[0] it puts in a[1]
    // is overwritten by re[half]. Size 2 with re = {4, 2}: a becomes {4, 2}, rdft(-1) gives d[1] =
    // 1 and d[0] = 3, and the factor 2/2 leaves {3, 1}.
    void ifft(float* output, const float* re, const float* im)
    {
        const int half = n / 2;
        for (int k = 0; k < half; ++k)
        {
            a[2 * k] = static_cast<double>(re[k]);
            a[2 * k + 1] = -static_cast<double>(im[k]);
        }
        a[1] = static_cast<double>(re[half]);
        rdft(-1);
        const double factor = 2.0 / static_cast<double>(n);
        for (int j = 0; j < n; ++j)
            output[j] = static_cast<float>(a[j] * factor);
    }

private:
    void rdft(int isgn)
    {
        const int nw = ip[0];
        const int nc = ip[1];
        double* d = a.data();
        if (isgn >= 0)
        {
            if (n > 4)
            {
                bitrv2(n, ip.data() + 2, d);
                cftsub(n, d, w.data(), false);
                rftsub(n, d, nc, w.data() + nw, false);
            }
            else if (n == 4)
            {
                cftsub(n, d, w.data(), false);
            }
            // Packs the two real bins: a[0] becomes the sum (DC) and a[1] the difference
            // (Nyquist). Size 2 with x = {3, 1} gives a = {4, 2}.
            const double xi = d[0] - d[1];
            d[0] += d[1];
            d[1] = xi;
        }
        else
        {
            // Undoes that packing with a factor of a half; together with the 2/n in ifft this
            // brings the size-2 example back to its input exactly.
            d[1] = 0.5 * (d[0] - d[1]);
            d[0] -= d[1];
            if (n > 4)
            {
                rftsub(n, d, nc, w.data() + nw, true);
                bitrv2(n, ip.data() + 2, d);
                cftsub(n, d, w.data(), true);
            }
            else if (n == 4)
            {
                // For n = 4 the complex step is one two-point sum and difference, and it runs
                // unconjugated in both directions.
                cftsub(n, d, w.data(), false);
            }
        }
    }

    int n;
    std::vector<int> ip;
    std::vector<double> w;
    std::vector<double> a;
};

} // namespace baseline
