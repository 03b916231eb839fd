/*
 * Builds a 257-entry wavetable for one of five shapes and plays it with a 32-bit phase: the top 8
 * bits pick an entry and the low 24 bits weight the step toward the next one. The per-sample
 * increment comes from frequency and sample rate. setFrequency and setSampleRate each recompute it
 * from the other stored value, so either may be set first. Table, increment, frequency and sample
 * rate go through relaxed loads and stores so that settings can change while tick runs; the phase
 * is written only by tick.
 */
#include "voices/MLFO.h"

#include "base/MRelaxed.h"

#include <cmath>

namespace
{

// Largest float below 2^32: the largest increment a float can name that still fits.
constexpr float maximumIncrement = 4294967040.0f;

} // namespace

MLFO::MLFO()
{
    setWaveform(triangle);
    // With the defaults of 3 Hz at 44100 this gives about 292174 phase units per sample.
    increment = incrementFor(frequency, sampleRate);
}

MLFO::~MLFO() = default;

uint32_t MLFO::incrementFor(float rate, float sampleRate)
{
    // A cycle is 256 points of 2^24 units, 2^32 in all, so the increment is rate / sampleRate x
    // 2^32; 1 Hz at 48000 gives about 89478.
    const float steps = rate * 256.0f / sampleRate * 16777216.0f;
    // Negative rates and NaN stand still; a rate too high for 32 bits runs at
    // the fastest rate that fits instead of an undefined conversion.
    if (!(steps >= 0.0f))
        return 0;
    if (steps > maximumIncrement)
        return static_cast<uint32_t>(maximumIncrement);
    return static_cast<uint32_t>(steps);
}

void MLFO::setWaveform(int32_t type)
{
    float entries[tableSize];
    switch (type)
    {
    case triangle:
        for (int i = 0; i < 64; ++i)
        {
            entries[i] = static_cast<float>(i) / 64.0f;
            entries[64 + i] = static_cast<float>(64 - i) / 64.0f;
            entries[128 + i] = static_cast<float>(-i) / 64.0f;
            entries[192 + i] = static_cast<float>(i - 64) / 64.0f;
        }
        // The guard repeats the cycle's start, because tick interpolates toward entry k + 1 with k
        // up to 255.
        entries[256] = 0.0f;
        break;
    case sine:
    {
        // 2 pi rounded to single precision and the angle formed in single
        // precision, so the table crosses zero slightly off the exact points.
        const float twoPi = static_cast<float>(2.0 * (4.0 * std::atan(1.0)));
        for (int i = 0; i < tableSize; ++i)
        {
            const float angle = static_cast<float>(i) * (1.0f / 256.0f) * twoPi;
            entries[i] = static_cast<float>(std::sin(static_cast<double>(angle)));
        }
        break;
    }
    case saw:
        for (int i = 0; i < 256; ++i)
            entries[i] = 2.0f * static_cast<float>(i) / 255.0f - 1.0f;
        entries[256] = -1.0f;
        break;
    case square:
        for (int i = 0; i < 256; ++i)
            entries[i] = i < 128 ? 1.0f : -1.0f;
        entries[256] = 1.0f;
        break;
    case exponential:
    {
        const double eMinusOne = static_cast<float>(std::exp(1.0) - 1.0);
        for (int i = 0; i < 128; ++i)
        {
            entries[i] = static_cast<float>(2.0 * (std::exp(i / 128.0) - 1.0) / eMinusOne - 1.0);
            entries[128 + i] = static_cast<float>(2.0 * (std::exp((128 - i) / 128.0) - 1.0) / eMinusOne - 1.0);
        }
        entries[256] = -1.0f;
        break;
    }
    default:
        // Returns before any store, so an unknown type leaves the running table as it was.
        return;
    }
    for (int i = 0; i < tableSize; ++i)
        relaxedStore(table[i], entries[i]);
}

void MLFO::setSampleRate(float rate)
{
    const float newRate = rate > 0.0f ? rate : 44100.0f;
    relaxedStore(sampleRate, newRate);
    relaxedStore(increment, incrementFor(relaxedLoad(frequency), newRate));
}

void MLFO::setFrequency(float rate)
{
    relaxedStore(frequency, rate);
    relaxedStore(increment, incrementFor(rate, relaxedLoad(sampleRate)));
}

float MLFO::tick()
{
    const uint32_t p = phase;
    // Phase 0x80800000 gives k = 128 and f = 0.5, halfway between entries 128 and 129; the
    // unsigned wrap of the phase restarts the cycle at entry 0.
    const uint32_t k = p >> 24;
    const float f = static_cast<float>(p & 0xFFFFFFu) * (1.0f / 16777216.0f);
    const float out = (1.0f - f) * relaxedLoad(table[k]) + f * relaxedLoad(table[k + 1]);
    phase = p + relaxedLoad(increment);
    return out;
}

float MLFO::getSampleRate() const
{
    return relaxedLoad(sampleRate);
}

uint32_t MLFO::getIncrement() const
{
    return relaxedLoad(increment);
}

float MLFO::getTableEntry(int index) const
{
    return index >= 0 && index < tableSize ? relaxedLoad(table[index]) : 0.0f;
}
