/*
 * Computes biquad coefficients for nine filter types and hands them from writer threads to the
 * filtering thread through a sequence lock. computeCoefficients builds a normalised set and
 * rejects any non-finite result, and design publishes that set. publish makes the sequence odd,
 * stores the five coefficients, then makes it even again. pickUp copies the stored set into active
 * only from an even sequence that is unchanged after the copy, while published retries until it
 * gets such a copy. mainFilterCutoffHz maps a 0..1 knob to Hz.
 */
#include "MFilter.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{

constexpr double pi = 3.14159265358979323846;

// Highest main-filter cutoff as a fraction of the sample rate: well below
// Nyquist, and above 20000 / 44100 so that 44.1 kHz keeps the full range.
constexpr double cutoffLimitFraction = 0.46;

bool allFinite(const MFilterCoefficients& c)
{
    return std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.a1)
        && std::isfinite(c.a2);
}

} // namespace

bool MFilter::computeCoefficients(
    int32_t type, double frequency, double sampleRate, double q, double gainDb, MFilterCoefficients& out)
{
    // The enum order matters: the types up to allPass share one denominator, and the types after
    // it use the gain.
    if (type < lowPass || type > highShelf)
        return false;
    const double w0 = 2.0 * pi * frequency / sampleRate;
    const double cosW = std::cos(w0);
    const double sinW = std::sin(w0);
    // A zero q makes alpha infinite or NaN, and the resulting set then fails the finiteness test
    // below.
    const double alpha = sinW / (2.0 * q);
    // A is the amplitude for half the dB gain, for example 6 dB gives A of about 1.41; only
    // peaking and the shelves read it.
    const double A = std::pow(10.0, gainDb / 40.0);

    MFilterCoefficients c;
    if (type <= allPass)
    {
        double b0 = 0, b1 = 0, b2 = 0;
        // Worked example: a low-pass at a quarter of the rate with q 0.7071 gives cosW 0, alpha
        // 0.7071 and a0 1.7071, so b0 0.293, b1 0.586, b2 0.293, a1 0 and a2 0.172.
        const double a0 = 1.0 + alpha, a1 = -2.0 * cosW, a2 = 1.0 - alpha;
        switch (type)
        {
        case lowPass:
            b0 = (1.0 - cosW) / 2.0;
            b1 = 1.0 - cosW;
            b2 = (1.0 - cosW) / 2.0;
            break;
        case highPass:
            b0 = (1.0 + cosW) / 2.0;
            b1 = -(1.0 + cosW);
            b2 = (1.0 + cosW) / 2.0;
            break;
        // The skirt form's peak gain equals q, while bandPassPeak below keeps its peak at unity.
        case bandPassSkirt:
            b0 = sinW / 2.0;
            b1 = 0.0;
            b2 = -sinW / 2.0;
            break;
        case bandPassPeak:
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
            break;
        case notch:
            b0 = 1.0;
            b1 = -2.0 * cosW;
            b2 = 1.0;
            break;
        default: // all-pass
            b0 = 1.0 - alpha;
            b1 = -2.0 * cosW;
            b2 = 1.0 + alpha;
            break;
        }
        c.b0 = static_cast<float>(b0 / a0);
        c.b1 = static_cast<float>(b1 / a0);
        c.b2 = static_cast<float>(b2 / a0);
        c.a1 = static_cast<float>(a1 / a0);
        c.a2 = static_cast<float>(a2 / a0);
    }
    else
    {
        double b0, b1, b2, a0, a1, a2;
        if (type == peaking)
        {
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * cosW;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * cosW;
            a2 = 1.0 - alpha / A;
        }
        else
        {
            const double shelf = std::sqrt(A) * sinW / q; // 2 sqrt(A) alpha
            if (type == lowShelf)
            {
                b0 = A * ((A + 1.0) - (A - 1.0) * cosW + shelf);
                b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosW);
                b2 = A * ((A + 1.0) - (A - 1.0) * cosW - shelf);
                a0 = (A + 1.0) + (A - 1.0) * cosW + shelf;
                a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosW);
                a2 = (A + 1.0) + (A - 1.0) * cosW - shelf;
            }
            else
            {
                b0 = A * ((A + 1.0) + (A - 1.0) * cosW + shelf);
                b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW);
                b2 = A * ((A + 1.0) + (A - 1.0) * cosW - shelf);
                a0 = (A + 1.0) - (A - 1.0) * cosW + shelf;
                a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cosW);
                a2 = (A + 1.0) - (A - 1.0) * cosW - shelf;
            }
        }
        // These types round their terms to single precision before normalising.
        const float a0f = static_cast<float>(a0);
        c.b0 = static_cast<float>(b0) / a0f;
        c.b1 = static_cast<float>(b1) / a0f;
        c.b2 = static_cast<float>(b2) / a0f;
        c.a1 = static_cast<float>(a1) / a0f;
        c.a2 = static_cast<float>(a2) / a0f;
    }
    // A NaN or infinite coefficient would poison the state for good.
    if (!allFinite(c))
        return false;
    out = c;
    return true;
}

bool MFilter::design(int32_t type, double frequency, double sampleRate, double q, double gainDb)
{
    MFilterCoefficients c;
    if (!computeCoefficients(type, frequency, sampleRate, q, gainDb, c))
        return false;
    publish(c);
    return true;
}

void MFilter::publish(const MFilterCoefficients& c)
{
    // Take the writer's turn: move the sequence from even to odd. Writers are
    // a handful of stores long, so a competing writer only briefly yields.
    uint32_t seq = sequence.load(std::memory_order_relaxed);
    // Only one writer may hold the odd sequence; the compare-exchange fails and the loop retries
    // if another writer got there first or the value changed.
    for (;;)
    {
        if ((seq & 1u) == 0
            && sequence.compare_exchange_weak(seq, seq + 1, std::memory_order_acquire, std::memory_order_relaxed))
            break;
        std::this_thread::yield();
        seq = sequence.load(std::memory_order_relaxed);
    }
    // This fence keeps the coefficient stores from becoming visible before the odd sequence, so a
    // reader that sees a new value also sees a changed sequence.
    std::atomic_thread_fence(std::memory_order_release);
    pb0.store(c.b0, std::memory_order_relaxed);
    pb1.store(c.b1, std::memory_order_relaxed);
    pb2.store(c.b2, std::memory_order_relaxed);
    pa1.store(c.a1, std::memory_order_relaxed);
    pa2.store(c.a2, std::memory_order_relaxed);
    // The even value, two above the start, tells readers that the set is complete, and the release
    // store publishes the five stores.
    sequence.store(seq + 2, std::memory_order_release);
}

// seq is a value the caller read from sequence; the check after the copy drops any set torn by a
// publish that started in between.
void MFilter::pickUp(uint32_t seq)
{
    // A set being written is left for a later sample; the audio thread never waits.
    if (seq & 1u)
        return;
    MFilterCoefficients c;
    c.b0 = pb0.load(std::memory_order_relaxed);
    c.b1 = pb1.load(std::memory_order_relaxed);
    c.b2 = pb2.load(std::memory_order_relaxed);
    c.a1 = pa1.load(std::memory_order_relaxed);
    c.a2 = pa2.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sequence.load(std::memory_order_relaxed) != seq)
        return;
    active = c;
    // seenSequence records which publication active now holds.
    seenSequence = seq;
}

// Unlike pickUp, this yields and retries until it gets an untorn set, so it may wait on a writer.
MFilterCoefficients MFilter::published() const
{
    for (;;)
    {
        const uint32_t seq = sequence.load(std::memory_order_acquire);
        if ((seq & 1u) == 0)
        {
            MFilterCoefficients c;
            c.b0 = pb0.load(std::memory_order_relaxed);
            c.b1 = pb1.load(std::memory_order_relaxed);
            c.b2 = pb2.load(std::memory_order_relaxed);
            c.a1 = pa1.load(std::memory_order_relaxed);
            c.a2 = pa2.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence.load(std::memory_order_relaxed) == seq)
                return c;
        }
        std::this_thread::yield();
    }
}

double mainFilterCutoffHz(float cutoff, double sampleRate)
{
    // Stored instruments may hold any float here; the knob's range is 0..1.
    if (!(cutoff >= 0.0f))
        cutoff = 0.0f;
    else if (cutoff > 1.0f)
        cutoff = 1.0f;
    // The knob maps linearly onto 20..20000 Hz and is truncated, so 0.5 gives 10010 Hz, and NaN or
    // a negative value gives 20 Hz.
    double hz = std::trunc(cutoff * 19980.0f + 20.0f);
    if (sampleRate > 0.0)
    {
        // At 44.1 kHz the cap is 20286 Hz and leaves the range whole; at 22.05 kHz it is 10143 Hz.
        // A rate of zero or less skips the cap.
        const double limit = std::max(1.0, std::floor(cutoffLimitFraction * sampleRate));
        if (hz > limit)
            hz = limit;
    }
    return hz;
}
