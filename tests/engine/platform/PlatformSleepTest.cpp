// Short sleeps pace the loops that post, edit and wait: they must never return early.
#include "PlatformThreads.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{

TEST(PlatformSleep, ShortSleepsLastAtLeastTheTimeAsked)
{
    for (const int microseconds : { 1, 100, 200, 999, 1500 })
    {
        const int count = 20;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            plat::sleepMicroseconds(microseconds);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(count * microseconds))
            << microseconds << " us";
    }
}

TEST(PlatformSleep, NothingToSleepReturnsAtOnce)
{
    // Within a generous deadline: zero and negative times are no sleep at all.
    const auto start = std::chrono::steady_clock::now();
    plat::sleepMicroseconds(0);
    plat::sleepMicroseconds(-5);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace
