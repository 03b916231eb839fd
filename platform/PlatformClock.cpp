/*
 * Gives the time in milliseconds. A function pointer installed by a test is used when one is set,
 * and the steady clock otherwise. systemNowMs always reads the steady clock.
 */
#include "PlatformClock.h"

#include <atomic>
#include <chrono>

namespace plat {
namespace {
std::atomic<ClockFunction> testClock{nullptr};
}

double nowMs()
{
    if (const ClockFunction f = testClock.load(std::memory_order_relaxed))
        return f();
    return systemNowMs();
}

double systemNowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void setClockForTesting(ClockFunction clock)
{
    testClock.store(clock, std::memory_order_relaxed);
}

} // namespace plat
