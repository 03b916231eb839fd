#include "voices/MFilter.h"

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
    if (type < lowPass || type > highShelf)
        return false;
    const double w0 = 2.0 * pi * frequency / sampleRate;
    const double cosW = std::cos(w0);
    const double sinW = std::sin(w0);
    const double alpha = sinW / (2.0 * q);
    const double A = std::pow(10.0, gainDb / 40.0);

    MFilterCoefficients c;
    if (type <= allPass)
    {
        double b0 = 0, b1 = 0, b2 = 0;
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
    // Take a slot nobody is writing: move its sequence from even to odd. With
    // more slots than concurrent designers the first or second try succeeds.
    uint32_t index = nextSlot.fetch_add(1, std::memory_order_relaxed) % slotCount;
    uint32_t seq = 0;
    for (;;)
    {
        Slot& slot = slots[index];
        seq = slot.sequence.load(std::memory_order_relaxed);
        if ((seq & 1u) == 0
            && slot.sequence.compare_exchange_strong(
                seq, seq + 1, std::memory_order_acquire, std::memory_order_relaxed))
            break;
        index = (index + 1) % slotCount;
    }
    Slot& slot = slots[index];
    std::atomic_thread_fence(std::memory_order_release);
    slot.b0.store(c.b0, std::memory_order_relaxed);
    slot.b1.store(c.b1, std::memory_order_relaxed);
    slot.b2.store(c.b2, std::memory_order_relaxed);
    slot.a1.store(c.a1, std::memory_order_relaxed);
    slot.a2.store(c.a2, std::memory_order_relaxed);
    slot.sequence.store(seq + 2, std::memory_order_release);

    // Name the slot with a fresh count, so the reader sees a change even when
    // the same slot comes round again.
    uint32_t name = publishedName.load(std::memory_order_relaxed);
    while (!publishedName.compare_exchange_weak(
        name, (name / slotCount + 1) * slotCount + index, std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

bool MFilter::read(const Slot& slot, MFilterCoefficients& out)
{
    const uint32_t seq = slot.sequence.load(std::memory_order_acquire);
    if (seq & 1u)
        return false;
    MFilterCoefficients c;
    c.b0 = slot.b0.load(std::memory_order_relaxed);
    c.b1 = slot.b1.load(std::memory_order_relaxed);
    c.b2 = slot.b2.load(std::memory_order_relaxed);
    c.a1 = slot.a1.load(std::memory_order_relaxed);
    c.a2 = slot.a2.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (slot.sequence.load(std::memory_order_relaxed) != seq)
        return false;
    out = c;
    return true;
}

void MFilter::pickUp(uint32_t name)
{
    // A slot caught while a writer is in it is left for a later sample; by
    // then the writer has finished and usually published a newer name.
    MFilterCoefficients c;
    if (!read(slots[name % slotCount], c))
        return;
    active = c;
    seenName = name;
}

MFilterCoefficients MFilter::published() const
{
    MFilterCoefficients c;
    while (!read(slots[publishedName.load(std::memory_order_acquire) % slotCount], c))
        std::this_thread::yield();
    return c;
}

double mainFilterCutoffHz(float cutoff, double sampleRate)
{
    // Stored instruments may hold any float here; the knob's range is 0..1. Above
    // it the formula stands (a higher rate has room for it) until the hold below
    // Nyquist; below it the section would get a negative corner, so 0 stands.
    if (!(cutoff >= 0.0f))
        cutoff = 0.0f;
    double hz = std::trunc(static_cast<double>(cutoff * 19980.0f + 20.0f));
    if (sampleRate > 0.0)
    {
        const double limit = std::max(1.0, std::floor(cutoffLimitFraction * sampleRate));
        if (hz > limit)
            hz = limit;
    }
    return hz;
}
