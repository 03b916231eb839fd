#pragma once
// The chorus stage: one short modulated delay line per channel, each fed with its own
// channel plus 0.45 x the other line's output, read with linear interpolation at a delay
// swept by its own sine oscillator, and mixed with the dry signal.
//
// Threads: the setters (setFrequencies, setDepth, setMix) may run on any thread while the
// audio thread is inside process; they store requests in atomics that the audio thread
// takes over at the start of its next sample. setSampleRate allocates the lines and
// belongs to the preparation path: never while process runs.
#include "base/MAtomicFloatPair.h"
#include "effects/MChorusLine.h"
#include "effects/MLinearRamp.h"
#include "effects/MSineOscillator.h"

#include <atomic>
#include <cstdint>

class MChorus
{
public:
    static constexpr int32_t rampLength = 441;

    MChorus();
    ~MChorus();
    MChorus(const MChorus&) = delete;
    MChorus& operator=(const MChorus&) = delete;

    // ---- settings: any thread --------------------------------------------------------
    // Oscillator rates in Hz (each held within 0 .. half the rate; not finite: ignored).
    void setFrequencies(float left, float right);
    // Depth and mix targets, 0..1; not finite: ignored.
    void setDepth(float depth);
    void setMix(float mix);

    // ---- preparation: never while process runs ---------------------------------------
    // Lines resized to 0.1 s (at least enough for the deepest sweep) and zeroed; the
    // oscillators back to 0.7 Hz and 0.9 Hz; ramps and phases untouched.
    void setSampleRate(float rate);

    // ---- audio thread ---------------------------------------------------------------
    void process(float& left, float& right);
    // Takes over pending settings now (also done at the start of every process).
    void applyPendingSettings();

    // ---- inspection -----------------------------------------------------------------
    const MSineOscillator& leftOscillator() const { return oscillatorLeft; }
    const MSineOscillator& rightOscillator() const { return oscillatorRight; }
    const MChorusLine& leftLine() const { return lineLeft; }
    const MChorusLine& rightLine() const { return lineRight; }
    const MLinearRamp& depthRampState() const { return depthRamp; }
    const MLinearRamp& mixRampState() const { return mixRamp; }
    float currentDelayLeft() const { return delayLeft; }
    float currentDelayRight() const { return delayRight; }

    // Reads a line `delay` samples behind its write position, interpolating linearly and
    // wrapping at the end of the line.
    static float readDelay(const MChorusLine& line, float delay);

private:
    MLinearRamp depthRamp;
    MLinearRamp mixRamp;
    float baseDelay = 0.5f; // 200 x it samples on the left, 220 x it on the right
    float crossFeedback = 0.45f;
    float delayLeft = 0.0f;
    float delayRight = 0.0f;
    MSineOscillator oscillatorLeft;
    MSineOscillator oscillatorRight;
    MChorusLine lineLeft;
    MChorusLine lineRight;

    enum : uint32_t
    {
        pendingFrequencies = 1u,
        pendingDepth = 2u,
        pendingMix = 4u,
    };
    std::atomic<uint32_t> pending { 0 };
    MAtomicFloatPair requestedFrequencies { 0.7f, 0.9f };
    std::atomic<float> requestedDepth { 0.5f };
    std::atomic<float> requestedMix { 0.5f };
};
