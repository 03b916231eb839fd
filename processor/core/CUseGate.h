#pragma once
// A gate that many users pass without ever waiting and that one owner closes:
// closing waits until the users inside have left, and while it is closed
// every attempt to enter fails at once. Real-time threads use it where they
// must never wait: they enter, or they leave the work for later.
#include <atomic>
#include <cstdint>
#include <thread>

class CUseGate
{
public:
    // Enters unless the gate is closed. Never waits.
    bool tryEnter()
    {
        uint32_t s = state.load();
        while ((s & kClosed) == 0)
            if (state.compare_exchange_weak(s, s + 1))
                return true;
        return false;
    }

    void leave() { state.fetch_sub(1, std::memory_order_release); }

    // Closes the gate and waits for the users inside to leave. One closer at a
    // time; it must not be inside itself.
    void close()
    {
        state.fetch_or(kClosed);
        while ((state.load() & ~kClosed) != 0)
            std::this_thread::yield();
    }

    // Closes the gate without waiting for the users inside: for a closer that
    // may itself be running inside one of them (further down its own stack).
    void closeWithoutWaiting() { state.fetch_or(kClosed); }

    void open() { state.fetch_and(~kClosed); }

    bool isClosed() const { return (state.load(std::memory_order_acquire) & kClosed) != 0; }

    // Enters for the lifetime of the scope when the gate is open.
    class Scope
    {
    public:
        explicit Scope(CUseGate& g)
            : gate(g)
            , entered(g.tryEnter())
        {
        }
        ~Scope()
        {
            if (entered)
                gate.leave();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        explicit operator bool() const { return entered; }

    private:
        CUseGate& gate;
        const bool entered;
    };

private:
    static constexpr uint32_t kClosed = 0x80000000u;
    std::atomic<uint32_t> state { 0 };
};
