/*
 * Tests the shared worker thread that instruments keep alive. Live MInstrument objects start and
 * stop it, signalEngineThread wakes it, and each pass calls threadCallback on every client added
 * with registerThreadClient, while getEngineThreadPassCount counts finished passes. Tests that
 * need the worker hold an MInstrument for their whole body. The first test requires that no
 * instrument is alive when it starts.
 */
#include "MEngineThread.h"
#include "MInstrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace
{

// While block is set, the callback spins inside a pass with inside true, so a test can catch the
// worker mid-pass; calls counts callbacks that have finished.
struct CountingClient : VYXThreadClient
{
    std::atomic<int> calls { 0 };
    std::atomic<bool> block { false };
    std::atomic<bool> inside { false };
    void threadCallback() override
    {
        inside = true;
        while (block.load())
            std::this_thread::yield();
        ++calls;
        inside = false;
    }
};

// Waits (bounded) for a condition the worker makes true.
template<typename F> bool eventually(F condition)
{
    // Polls every millisecond up to 5000 times, about five seconds, then checks once more so that
    // a condition met at the deadline still counts.
    for (int i = 0; i < 5000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

TEST(EngineThread, FirstInstrumentStartsItAndTheLastStopsIt)
{
    ASSERT_EQ(getLiveInstrumentCount(), 0);
    EXPECT_FALSE(isEngineThreadRunning());
    auto a = std::make_unique<MInstrument>();
    EXPECT_TRUE(isEngineThreadRunning());
    auto b = std::make_unique<MInstrument>();
    EXPECT_EQ(getLiveInstrumentCount(), 2);
    // b is still alive, so the worker keeps running; destroying the last instrument stops it, and
    // a new one starts it again.
    a.reset();
    EXPECT_TRUE(isEngineThreadRunning());
    b.reset();
    EXPECT_FALSE(isEngineThreadRunning());
    EXPECT_EQ(getLiveInstrumentCount(), 0);
    MInstrument c;
    EXPECT_TRUE(isEngineThreadRunning());
}

TEST(EngineThread, EachWakeUpMakesOnePassOverTheClients)
{
    MInstrument keepsTheWorkerAlive;
    CountingClient client;
    registerThreadClient(&client);
    EXPECT_TRUE(signalEngineThread());
    EXPECT_TRUE(eventually([&] { return client.calls.load() >= 1; }));
    EXPECT_TRUE(signalEngineThread());
    EXPECT_TRUE(signalEngineThread());
    EXPECT_TRUE(eventually([&] { return client.calls.load() >= 3; }));
    unregisterThreadClient(&client);
    // After removal, one more signal must finish a pass, shown by the pass count growing, while
    // the client's call count stays the same.
    const int after = client.calls.load();
    const long passes = getEngineThreadPassCount();
    signalEngineThread();
    EXPECT_TRUE(eventually([&] { return getEngineThreadPassCount() > passes; }));
    EXPECT_EQ(client.calls.load(), after); // a removed client is never called again
}

TEST(EngineThread, RemovalWaitsForARunningPass)
{
    MInstrument keepsTheWorkerAlive;
    CountingClient client;
    client.block = true;
    registerThreadClient(&client);
    signalEngineThread();
    ASSERT_TRUE(eventually([&] { return client.inside.load(); }));
    std::atomic<bool> removed { false };
    std::thread remover(
        [&]
        {
            unregisterThreadClient(&client);
            removed = true;
        });
    // The sleep gives the remover time to return if it did not wait; removed must still be false
    // while the callback spins.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(removed.load()); // still inside the pass
    client.block = false;
    remover.join();
    EXPECT_TRUE(removed.load());
    // Once unblocked, unregister returns only after the callback has left, so inside is false.
    EXPECT_FALSE(client.inside.load());
}

TEST(EngineThread, InstrumentPassesLeaveALockedStructureAlone)
{
    MInstrument inst;
    std::atomic<bool> passDone { false };
    {
        // The structure lock is held while signalling, yet a pass must finish within the bounded
        // wait, so the worker has to pass over the locked instrument instead of blocking on it.
        MStructureGuard held(inst.structureLock);
        const long before = getEngineThreadPassCount();
        signalEngineThread();
        passDone = eventually([&] { return getEngineThreadPassCount() > before; });
    }
    EXPECT_TRUE(passDone.load()); // the pass did not wait on the lock
}

} // namespace
