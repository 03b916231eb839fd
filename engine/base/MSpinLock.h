#pragma once
// A short spin lock for in-memory list work that the audio thread shares with
// other threads (the active-group list). Holders do no I/O, call no delegate
// and never wait on anything else while they hold it.
#include <atomic>
#include <mutex>
#include <thread>

class MSpinLock
{
public:
    void lock()
    {
        for (int spins = 0; flag.test_and_set(std::memory_order_acquire); ++spins)
            if (spins >= 16)
                std::this_thread::yield();
    }
    bool try_lock() { return !flag.test_and_set(std::memory_order_acquire); }
    void unlock() { flag.clear(std::memory_order_release); }

private:
    std::atomic_flag flag = ATOMIC_FLAG_INIT;
};

using MSpinGuard = std::lock_guard<MSpinLock>;
