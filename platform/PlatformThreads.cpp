#include "PlatformThreads.h"

#include <chrono>

namespace plat {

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
