#pragma once
// The instrument's low-frequency oscillator: a 256-point wavetable with one
// guard point, read with linear interpolation at an 8.24 fixed-point phase.
// It runs freely: nothing resets its phase.
//
// Threads: tick() and the phase belong to the audio thread. The settings
// side (setWaveform, setFrequency) may run on another thread while the audio
// thread ticks, so the table entries and the increment are relaxed atomics;
// a waveform change swaps the table under the running phase.
#include <cstdint>

class MLFO
{
public:
    enum Waveform : int32_t
    {
        triangle = 0,
        sine = 1,
        saw = 2,
        square = 3,
        exponential = 4
    };

    static constexpr int tableSize = 257; // 256 points and the guard

    MLFO();
    virtual ~MLFO();

    // Fills the table for waveform 0..4; other types leave it unchanged.
    void setWaveform(int32_t type);
    // Rates that are not above 0 (and NaN) set 44100. The increment follows
    // the new rate at the frequency last set.
    void setSampleRate(float rate);
    // increment = trunc(rate x 256 / sampleRate x 2^24) in single precision.
    // Negative, NaN and rates whose increment would not fit in 32 bits are
    // clamped to 0 .. the largest increment that fits.
    void setFrequency(float rate);
    // Output at the current phase, then one step of the phase.
    float tick();

    float getSampleRate() const;
    uint32_t getPhase() const { return phase; }
    uint32_t getIncrement() const;
    float getTableEntry(int index) const;

    // The increment setFrequency gives for a rate at a sample rate.
    static uint32_t incrementFor(float rate, float sampleRate);

    // Output of the current sample; the render loop stores what tick()
    // returned, the voices read it.
    float value = 0.0f;

private:
    float sampleRate = 44100.0f;
    uint32_t phase = 0;
    uint32_t increment = 0;
    float table[tableSize] = {};
    float frequency = 3.0f;
};
