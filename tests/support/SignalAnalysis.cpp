/*
 * Measures rendered test audio: a tone's frequency from its zero crossings, level as RMS, peak and
 * decibels, and where sound first appears or stays exactly zero.
 */
#include "SignalAnalysis.h"

#include <algorithm>
#include <cmath>

namespace fixtures
{

double measureFrequency(const float* x, size_t n, double sampleRate)
{
    double first = -1.0, last = -1.0;
    long crossings = 0;
    for (size_t i = 1; i < n; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            // Interpolated crossing point: with x[i-1] = -0.2 and x[i] = 0.6 it lies a quarter of
            // the way along, at i - 0.75.
            const double t
                = static_cast<double>(i - 1) + static_cast<double>(-x[i - 1]) / static_cast<double>(x[i] - x[i - 1]);
            if (first < 0.0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // n crossings span n - 1 periods: 5 crossings 400 samples apart at 44100 Hz give 4 × 44100 /
    // 400 = 441 Hz.
    return static_cast<double>(crossings - 1) * sampleRate / (last - first);
}

double centsBetween(double frequency, double reference)
{
    return 1200.0 * std::log2(frequency / reference);
}

double rms(const float* x, size_t n)
{
    if (n == 0)
        return 0.0;
    // Summed in long double to limit rounding over long buffers.
    long double sum = 0.0L;
    for (size_t i = 0; i < n; ++i)
        sum += static_cast<long double>(x[i]) * x[i];
    return std::sqrt(static_cast<double>(sum / n));
}

double toDb(double ratio)
{
    return 20.0 * std::log10(ratio);
}

double peak(const float* x, size_t n)
{
    double p = 0.0;
    // A NaN sample leaves p unchanged, because std::max returns its first argument when the
    // comparison is false.
    for (size_t i = 0; i < n; ++i)
        p = std::max(p, static_cast<double>(std::fabs(x[i])));
    return p;
}

long firstAbove(const std::vector<float>& s, float threshold, size_t from)
{
    for (size_t i = from; i < s.size(); ++i)
        if (std::fabs(s[i]) > threshold)
            return static_cast<long>(i);
    return -1;
}

bool silent(const std::vector<float>& s, size_t from, size_t count)
{
    // The range is clipped to the vector, so a range running past the end checks only the samples
    // that exist, and an empty range counts as silent.
    for (size_t i = from; i < from + count && i < s.size(); ++i)
        if (s[i] != 0.0f)
            return false;
    return true;
}

} // namespace fixtures
