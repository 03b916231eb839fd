#pragma once
// One biquad section of the main filter (one per channel of output pair 0).
//
// Threads: design() runs wherever the settings change (message, loader or
// audio thread) while process() runs on the audio thread. A design is written
// into one of a few slots, each guarded by its own sequence count, and then
// published by naming the slot. process() picks up a complete new set between
// samples and never waits: a set it catches half written is left for the next
// sample. Writers never wait for each other either (each takes a free slot),
// so a design on the audio thread cannot stall behind a preempted one. The
// last design published wins. The state (x1, x2, y1, y2) belongs to the audio
// thread and no design resets it; a sample that comes out not finite clears
// it (and comes out as 0).
#include <atomic>
#include <cmath>
#include <cstdint>

struct MFilterCoefficients
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;

    bool operator==(const MFilterCoefficients&) const = default;
};

class MFilter
{
public:
    enum Type : int32_t
    {
        lowPass = 0,
        highPass = 1,
        bandPassSkirt = 2,
        bandPassPeak = 3,
        notch = 4,
        allPass = 5,
        peaking = 6,
        lowShelf = 7,
        highShelf = 8
    };

    MFilter() = default;
    MFilter(const MFilter&) = delete;
    MFilter& operator=(const MFilter&) = delete;

    // Designs a section (frequency and sample rate in Hz, gain in dB, used by
    // types 6..8) and publishes it. Types outside 0..8, and designs whose
    // coefficients come out not finite, keep the previous coefficients.
    // Returns whether a new set was published.
    bool design(int32_t type, double frequency, double sampleRate, double q, double gainDb);

    // The coefficients of a design, normalised by a0; false for the cases
    // design() ignores.
    static bool computeCoefficients(
        int32_t type, double frequency, double sampleRate, double q, double gainDb, MFilterCoefficients& out);

    // Publishes a set whole; any thread, also several at once.
    void publish(const MFilterCoefficients& c);

    // One sample (audio thread).
    float process(float x)
    {
        const uint32_t name = publishedName.load(std::memory_order_acquire);
        if (name != seenName)
            pickUp(name);
        const MFilterCoefficients& c = active;
        const float y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        // One sample that is not finite would stay in the state for good.
        if (!std::isfinite(y))
        {
            x1 = x2 = y1 = y2 = 0.0f;
            return 0.0f;
        }
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // The set the audio thread filters with (audio thread).
    const MFilterCoefficients& current() const { return active; }
    // The last published set (any thread; retries while it is being rewritten).
    MFilterCoefficients published() const;

    float y1 = 0.0f, y2 = 0.0f, x1 = 0.0f, x2 = 0.0f;

private:
    // More slots than threads that ever design at once.
    static constexpr uint32_t slotCount = 4;

    struct Slot
    {
        std::atomic<uint32_t> sequence { 0 }; // odd while being written
        std::atomic<float> b0 { 1.0f }, b1 { 0.0f }, b2 { 0.0f }, a1 { 0.0f }, a2 { 0.0f };
    };

    // Reads a slot; false when a writer was in it meanwhile.
    static bool read(const Slot& slot, MFilterCoefficients& out);
    void pickUp(uint32_t name);

    Slot slots[slotCount];
    // The published set: publication count x slotCount + slot.
    std::atomic<uint32_t> publishedName { 0 };
    std::atomic<uint32_t> nextSlot { 1 };

    // Audio thread's copy.
    MFilterCoefficients active;
    uint32_t seenName = 0;
};

// Cutoff in whole Hz of the main filter for a normalised cutoff:
// trunc(cutoff x 19980 + 20), so 20 .. 20000 Hz for 0..1. Where that would come
// too close to the Nyquist frequency it is held at 0.46 x the sample rate, which
// keeps the section stable: at 44.1 kHz cutoffs up to 1 stand unchanged, at
// 96 kHz a stored 1.5 gives its 29990 Hz. Cutoffs below 0 (and NaN) are taken as 0.
double mainFilterCutoffHz(float cutoff, double sampleRate);
