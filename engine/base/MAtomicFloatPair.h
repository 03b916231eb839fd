#pragma once
// Two floats handed from one thread to another as one lock-free 64-bit word, so the
// reader never sees one new and one old value.
#include <atomic>
#include <bit>
#include <cstdint>
#include <utility>

class MAtomicFloatPair
{
public:
    MAtomicFloatPair(float first, float second)
        : bits(pack(first, second))
    {
    }

    void store(float first, float second) { bits.store(pack(first, second), std::memory_order_relaxed); }

    std::pair<float, float> load() const
    {
        const uint64_t v = bits.load(std::memory_order_relaxed);
        return { std::bit_cast<float>(static_cast<uint32_t>(v)), std::bit_cast<float>(static_cast<uint32_t>(v >> 32)) };
    }

private:
    static uint64_t pack(float first, float second)
    {
        return static_cast<uint64_t>(std::bit_cast<uint32_t>(first))
            | (static_cast<uint64_t>(std::bit_cast<uint32_t>(second)) << 32);
    }

    std::atomic<uint64_t> bits;
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
};
