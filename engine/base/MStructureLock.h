#pragma once
// The lock over an instrument's structure (groups, zones, voice pool).
//
// Loads and rebuilds take it exclusively and may wait. The audio thread and
// the engine worker only ever try it shared: they never wait, both may hold it
// at once (a refill never stalls a render), and they fail at once while a
// rebuild holds it or waits for it, so a waiting rebuild is never starved by
// back-to-back renders.
#include "PlatformThreads.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

class MStructureLock
{
public:
    MStructureLock() = default;
    MStructureLock(const MStructureLock&) = delete;
    MStructureLock& operator=(const MStructureLock&) = delete;

    // Exclusive side (loader, message thread): waits for the running render
    // and worker pass to leave.
    void lock()
    {
        writers.lock();
        state.fetch_or(writerBit, std::memory_order_acquire);
        for (int spins = 0; (state.load(std::memory_order_acquire) & readerMask) != 0; ++spins)
        {
            if (spins < 64)
                std::this_thread::yield();
            else
                plat::sleepMicroseconds(100);
        }
    }
    bool tryLock()
    {
        if (!writers.tryLock())
            return false;
        uint32_t expected = 0;
        if (state.compare_exchange_strong(expected, writerBit, std::memory_order_acquire))
            return true;
        writers.unlock();
        return false;
    }
    void unlock()
    {
        state.fetch_and(~writerBit, std::memory_order_release);
        writers.unlock();
    }
    // Lockable names for std::lock_guard.
    bool try_lock() { return tryLock(); }

    // Shared side (audio thread, worker): never waits.
    bool tryLockShared()
    {
        uint32_t s = state.load(std::memory_order_relaxed);
        while ((s & writerBit) == 0)
            if (state.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }
    void unlockShared() { state.fetch_sub(1, std::memory_order_release); }

private:
    static constexpr uint32_t writerBit = 0x80000000u;
    static constexpr uint32_t readerMask = ~writerBit;

    plat::Mutex writers;
    std::atomic<uint32_t> state { 0 };
};

using MStructureGuard = std::lock_guard<MStructureLock>;
