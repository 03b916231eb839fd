#pragma once
// The delay stage: two independent lines (left and right times), a common feedback, a
// wet path band-limited to 150 Hz .. 12 kHz, and a ramped dry/wet mix.
//
// Threads: the setters (setLeftTime, setRightTime, setFeedback, setMix) may run on any
// thread while the audio thread is inside process; they store requests in atomics that
// the audio thread takes over at the start of its next sample. clear and prepare belong
// to the preparation path and must not run while process does.
#include "base/MAtomicFloatPair.h"
#include "effects/MBiquad.h"
#include "effects/MEffectLimits.h"
#include "effects/MLinearRamp.h"

#include <atomic>
#include <cstdint>
#include <memory>

class MStereoDelay
{
public:
    static constexpr int32_t capacity = MEffectLimits::delayCapacity; // samples per line
    static constexpr int32_t rampLength = 441;

    MStereoDelay();
    ~MStereoDelay() = default;
    MStereoDelay(const MStereoDelay&) = delete;
    MStereoDelay& operator=(const MStereoDelay&) = delete;

    // ---- settings: any thread --------------------------------------------------------
    // A time above 8 s is ignored (the line keeps its time and length); a negative time
    // counts as 0; a time that is not finite is ignored. The length is seconds x rate,
    // truncated and held within the line's capacity.
    void setLeftTime(float seconds, float sampleRate);
    void setRightTime(float seconds, float sampleRate);
    // Held within 0..0.99 so that repeats always die away; not finite: ignored.
    void setFeedback(float feedback);
    // Mix target, 0..1; not finite: ignored.
    void setMix(float mix);

    // ---- preparation: never while process runs ---------------------------------------
    // Zeroes both lines over their whole capacity, both outputs and both write positions.
    // Only the samples written since a line was last zeroed are written again: the rest
    // has stayed zero since the allocation, however long the line is set.
    void clear();
    // Everything a new rate needs, at once: clear; mix ramp re-timed to 10 ms at the rate;
    // high-pass 150 Hz and low-pass 12 kHz (q 1/sqrt 2) designed at the rate, their state
    // cleared; both line lengths recomputed from their times at the rate.
    void prepare(double sampleRate);

    // ---- audio thread ---------------------------------------------------------------
    // One stereo sample; the results are in outputLeft() and outputRight().
    void process(float inLeft, float inRight);
    float outputLeft() const { return outLeft; }
    float outputRight() const { return outRight; }
    // Takes over pending settings now (also done at the start of every process).
    void applyPendingSettings();

    // ---- inspection -----------------------------------------------------------------
    int32_t lengthLeft() const { return lenLeft; }
    int32_t lengthRight() const { return lenRight; }
    float timeLeft() const { return secondsLeft; }
    float timeRight() const { return secondsRight; }
    float feedbackAmount() const { return feedback; }
    const MLinearRamp& mixRampState() const { return mixRamp; }
    const MBiquad& highPassFilter(int channel) const { return highPass[channel & 1]; }
    const MBiquad& lowPassFilter(int channel) const { return lowPass[channel & 1]; }

private:
    static int32_t lengthFor(float seconds, float sampleRate);

    int32_t writeLeft = 0;
    int32_t writeRight = 0;
    int32_t lenLeft = 0;
    int32_t lenRight = 0;
    float outLeft = 0.0f;
    float outRight = 0.0f;
    float secondsLeft = 0.0f;
    float secondsRight = 0.0f;
    float feedback = 0.0f;
    MLinearRamp mixRamp;
    struct FreeLine
    {
        void operator()(float* line) const;
    };
    std::unique_ptr<float[], FreeLine> bufferLeft;
    std::unique_ptr<float[], FreeLine> bufferRight;
    // With the write position, each line's samples from index 0 up that may be other
    // than zero: the furthest position the line wrapped from since the last clear.
    int32_t usedLeft = 0;
    int32_t usedRight = 0;
    MBiquad highPass[2];
    MBiquad lowPass[2];

    enum : uint32_t
    {
        pendingLeftTime = 1u,
        pendingRightTime = 2u,
        pendingFeedback = 4u,
        pendingMix = 8u,
    };
    std::atomic<uint32_t> pending { 0 };
    MAtomicFloatPair requestedLeftTime { 0.0f, 44100.0f }; // seconds, rate
    MAtomicFloatPair requestedRightTime { 0.0f, 44100.0f };
    std::atomic<float> requestedFeedback { 0.0f };
    std::atomic<float> requestedMix { 1.0f };
};
