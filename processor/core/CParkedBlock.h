#pragma once
// An offline block that waits for the loader keeps the framework's callback
// lock all the while (the wrappers hold it around every block), so the loader,
// which must not change the engine under a running block and must never wait
// for that lock meanwhile, takes the parked block's place instead: the block
// cannot go on until the loader gives it back.
#include <atomic>
#include <thread>

class CParkedBlock
{
public:
    // Audio thread: the block waits from here until leave() returns.
    void park() { state.store(kParked); }

    // Audio thread: goes on once a loader that holds the place has given it back.
    void leave()
    {
        int expected = kParked;
        while (!state.compare_exchange_weak(expected, kFree))
        {
            expected = kParked;
            std::this_thread::yield();
        }
    }

    // Loader: true when a block is parked, which now stays so until giveBack().
    bool tryTake()
    {
        int expected = kParked;
        return state.compare_exchange_strong(expected, kTaken);
    }
    void giveBack() { state.store(kParked); }

private:
    static constexpr int kFree = 0;
    static constexpr int kParked = 1;
    static constexpr int kTaken = 2;
    std::atomic<int> state { kFree };
};
