#include "PlatformThreads.h"

#include <chrono>

#ifdef _WIN32
#include <windows.h>
#endif

namespace plat {

void sleepMicroseconds(int64_t microseconds)
{
    if (microseconds <= 0)
        return;
#ifdef _WIN32
    // Sleep counts whole milliseconds: round up, never down to nothing.
    const int64_t ms = (microseconds + 999) / 1000;
    ::Sleep(static_cast<DWORD>(ms > 0x7FFFFFFF ? 0x7FFFFFFF : ms));
#else
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
#endif
}

Semaphore::Semaphore(int initialCount, int maximumCount)
    : value(initialCount < 0 ? 0 : initialCount), maximum(maximumCount)
{
    if (value > maximum)
        value = maximum;
}

bool Semaphore::release()
{
    {
        std::lock_guard<std::mutex> g(m);
        if (value >= maximum)
            return false;
        ++value;
    }
    cv.notify_one();
    return true;
}

void Semaphore::wait()
{
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [this] { return value > 0; });
    --value;
}

bool Semaphore::waitFor(int milliseconds)
{
    std::unique_lock<std::mutex> g(m);
    if (!cv.wait_for(g, std::chrono::milliseconds(milliseconds), [this] { return value > 0; }))
        return false;
    --value;
    return true;
}

int Semaphore::count() const
{
    std::lock_guard<std::mutex> g(m);
    return value;
}

Thread::~Thread()
{
    join();
}

void Thread::start(std::function<void()> body)
{
    join();
    t = std::thread(std::move(body));
}

void Thread::join()
{
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
        t.join();
}

} // namespace plat
