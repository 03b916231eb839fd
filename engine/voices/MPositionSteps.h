#pragma once
// A voice's read positions at a constant increment, in closed form.
//
// A voice steps its position by repeated double additions: s(0) = p and
// s(k) = fl(s(k-1) + d), fl the rounding to double. Where none of those sums
// rounds, s(k) = p + k d, and the positions of a whole chunk can be formed
// independently of each other as fl(p + fl(k x d)), with the same bits.
//
// closedFormHolds(p, d, n) decides it for k = 0..n. It asks for p = 0 or p a
// normal double, d a normal double, both below 2^53, and p >= 0, d > 0. Let g
// be the largest power of two that divides both p and d, P = p / g and
// D = d / g (whole numbers). The condition is P + n D <= 2^53. Then, for every
// k in 0..n:
//   (1) p + k d = (P + k D) g, a whole number of at most 2^53 times a power of
//       two at least as large as the smallest normal double's units, and such
//       a value is a double. By induction s(k-1) = p + (k-1) d, so the exact sum
//       s(k-1) + d is a double and fl leaves it as it is: s(k) = p + k d.
//   (2) k d = k D g with k D <= P + n D <= 2^53 is a double as well, so
//       fl(k x d) = k d and fl(p + fl(k x d)) = fl(p + k d) = s(k).
// Every value met is 0 or a normal double, so flush-to-zero and
// denormals-are-zero change none of these operations. The condition is tight:
// with P + n D = 2^53 + 1 the last exact sum needs 54 bits and rounds. Where it
// does not hold, the voice steps one addition at a time.
//
// A whole read position f (a frame index, 0 <= f <= p) can be taken off
// exactly: p - f is a multiple of p's units or a whole number, below p, and so a
// double. A position's frame and fraction can thus be read relative to a
// buffer's first frame with the same bits as from the absolute position.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace voice_kernel
{

// The longest run one check covers (the products k D stay within 64 bits).
constexpr int32_t kClosedFormMaxSteps = 1024;

// v = odd x 2^exponent for a positive normal double v.
struct DyadicParts
{
    uint64_t odd;
    int32_t exponent;
};

inline DyadicParts dyadicParts(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    const uint64_t significand = (bits & ((uint64_t { 1 } << 52) - 1)) | (uint64_t { 1 } << 52);
    const int zeros = std::countr_zero(significand);
    return { significand >> zeros, static_cast<int32_t>(bits >> 52) - 1075 + zeros };
}

// Whether s(k) = fl(p + fl(k x d)) for k = 0..n (see above).
inline bool closedFormHolds(double p, double d, int32_t n)
{
    constexpr double kLimit = 9007199254740992.0; // 2^53
    constexpr uint64_t kWholeLimit = uint64_t { 1 } << 53;
    if (!(d >= DBL_MIN && d < kLimit) || !(p == 0.0 || (p >= DBL_MIN && p < kLimit)) || n < 0
        || n > kClosedFormMaxSteps)
        return false;
    const DyadicParts dp = dyadicParts(d);
    if (p == 0.0)
        return dp.odd * static_cast<uint64_t>(n) <= kWholeLimit;
    const DyadicParts pp = dyadicParts(p);
    const int32_t lowest = pp.exponent < dp.exponent ? pp.exponent : dp.exponent;
    const int32_t shiftP = pp.exponent - lowest;
    const int32_t shiftD = dp.exponent - lowest;
    // P = odd x 2^shift must not pass 2^53 (odd >= 1, so a shift above 53 fails).
    if (shiftP > 53 || shiftD > 53 || pp.odd > (kWholeLimit >> shiftP) || dp.odd > (kWholeLimit >> shiftD))
        return false;
    const uint64_t P = pp.odd << shiftP;
    const uint64_t D = dp.odd << shiftD;
    return P + static_cast<uint64_t>(n) * D <= kWholeLimit;
}

// Position k of the run, exact while closedFormHolds(p, d, n) and k <= n.
inline double closedFormPosition(double p, double d, int32_t k)
{
    return p + static_cast<double>(k) * d;
}

// How many of the positions k = 0..n lie below x: the first k whose position
// reaches x (n + 1 when none does). Exact while closedFormHolds(p, d, n).
inline int32_t closedFormCountBelow(double p, double d, double x, int32_t n)
{
    if (!(p < x))
        return 0;
    if (closedFormPosition(p, d, n) < x)
        return n + 1;
    // (x - p) / d is within a rounding of the real quotient, so one step below
    // its whole part is at or under the answer.
    const double estimate = (x - p) / d;
    int32_t k = estimate < static_cast<double>(n) ? static_cast<int32_t>(estimate) - 1 : n - 1;
    if (k < 0)
        k = 0;
    while (k > 0 && !(closedFormPosition(p, d, k) < x))
        --k;
    while (closedFormPosition(p, d, k) < x)
        ++k;
    return k;
}

// Whether p plus any sum of increments that are floats of at least `smallest`
// (a normal float), at most `total` in all, is exact in double, so the sums of
// a run of varying increments may be formed in any order with the bits of the
// one-by-one additions. Every such sum is a multiple of the smaller of p's units
// and the units of smallest's binade and, with p and the total each at most
// 2^52 of those units, below 2^53 of them: a double.
inline bool sumsExact(double p, float smallest, double total)
{
    constexpr double kLimit = 9007199254740992.0; // 2^53
    if (!(smallest >= FLT_MIN && smallest <= FLT_MAX) || !(p == 0.0 || (p >= DBL_MIN && p < kLimit)) || !(total >= 0.0))
        return false;
    // smallest's float units: 2^-23 of its binade (a normal float's biased
    // exponent e puts it in [2^(e - 127), 2^(e - 126))).
    uint32_t floatBits;
    std::memcpy(&floatBits, &smallest, sizeof(floatBits));
    int32_t unit = static_cast<int32_t>(floatBits >> 23) - 150;
    if (p != 0.0)
    {
        const int32_t own = dyadicParts(p).exponent;
        unit = own < unit ? own : unit;
    }
    // 2^(52 + unit), a normal double: unit lies in -1074 .. 104.
    const uint64_t halfBits = static_cast<uint64_t>(52 + unit + 1023) << 52;
    double half;
    std::memcpy(&half, &halfBits, sizeof(half));
    return p <= half && total <= half;
}

} // namespace voice_kernel
