#pragma once
// The sine of an oscillator phase, computed here rather than by the C library: the
// libraries differ tenfold in speed (and in their last bits) between the builds, and
// the chorus calls it per sample. Only additions and multiplications, so every build
// gives the same float.
//
// For phases in [0, 2 pi]: the phase is folded onto [-pi/2, pi/2] (subtracting the
// float multiple of pi is exact there, its remainder is added after) and the sine
// taken from an odd minimax polynomial of degree 9. Within 1.3e-7 of the true sine.

inline float sineOfPhase(float phase)
{
    // pi and 2 pi as a float plus the float of what that float misses.
    constexpr float piHigh = 3.14159274101257324f;
    constexpr float piLow = -8.74227765734758577e-8f;
    constexpr float twoPiHigh = 6.28318548202514648f;
    constexpr float twoPiLow = -1.74845553146951715e-7f;
    constexpr float halfPi = 1.57079637f;
    constexpr float threeHalvesPi = 4.71238911f;

    float x;
    if (phase <= halfPi)
        x = phase;
    else if (phase <= threeHalvesPi)
        x = (piHigh - phase) + piLow; // sin(pi - p) = sin(p)
    else
        x = (phase - twoPiHigh) - twoPiLow;

    const float z = x * x;
    float p = 2.60005481e-6f;
    p = p * z - 1.98066147e-4f;
    p = p * z + 8.33301712e-3f;
    p = p * z - 1.66666567e-1f;
    return x + x * z * p;
}
