#pragma once
// Measurements on rendered audio for the tests.
#include <cstddef>
#include <vector>

namespace fixtures
{

// Frequency in Hz of a steady tone, from its rising zero crossings (linearly
// interpolated between samples); 0 when fewer than two are found.
double measureFrequency(const float* samples, size_t count, double sampleRate);
inline double measureFrequency(const std::vector<float>& s, size_t from, size_t count, double sampleRate)
{
    return measureFrequency(s.data() + from, count, sampleRate);
}
// Distance in cents of a frequency from a reference.
double centsBetween(double frequency, double reference);
double rms(const float* samples, size_t count);
inline double rms(const std::vector<float>& s, size_t from, size_t count)
{
    return rms(s.data() + from, count);
}
double toDb(double ratio);
double peak(const float* samples, size_t count);
// Index of the first sample whose magnitude exceeds the threshold, or -1.
long firstAbove(const std::vector<float>& s, float threshold, size_t from = 0);
// Whether every sample of the range is exactly zero.
bool silent(const std::vector<float>& s, size_t from, size_t count);

} // namespace fixtures
