#pragma once
// Threads, mutexes and the counting semaphore the engine's worker sleeps on.
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

// A plain mutex; lock() waits without time-out.
class Mutex {
public:
    void lock() { m.lock(); }
    bool tryLock() { return m.try_lock(); }
    void unlock() { m.unlock(); }
    // Lockable names, so std::lock_guard / std::unique_lock work.
    bool try_lock() { return m.try_lock(); }

private:
    std::mutex m;
};

using ScopedLock = std::lock_guard<Mutex>;

// Counting semaphore with a maximum count. A release beyond the maximum is
// lost and reported by release() returning false. release() never takes a
// lock and never waits: real-time threads post wake-ups with it.
class Semaphore {
public:
    Semaphore(int initialCount, int maximumCount);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    bool release();
    void wait();
    // Waits at most the given time; true when a count was taken.
    bool waitFor(int milliseconds);
    int count() const;

private:
    struct Native;
    std::unique_ptr<Native> native;
    const int maximum;
};

// A joinable thread running one function.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    void start(std::function<void()> body);
    void join();
    bool isRunning() const { return t.joinable(); }
    bool isCurrentThread() const { return t.get_id() == std::this_thread::get_id(); }

private:
    std::thread t;
};

} // namespace plat
