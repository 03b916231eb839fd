#include "voices/MEngineThread.h"
#include "voices/MEngineTables.h"

#include "PlatformClock.h"
#include "PlatformRandom.h"
#include "PlatformThreads.h"
#include "base/MEngineConstants.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace
{
struct EngineThreadState
{
    plat::Mutex lifecycle; // construction and destruction of instruments
    plat::Mutex clientsLock; // held during a pass and by (un)registration
    std::vector<VYXThreadClient*> threadClients;
    int liveInstrumentCount = 0;
    // One semaphore for the module's lifetime: audio threads signal it without
    // ever seeing it replaced. A new worker starts with its count drained.
    plat::Semaphore engineSemaphore { 0, engine_limits::kEngineSemaphoreMax };
    std::atomic<bool> engineStopFlag { false };
    std::atomic<long> passes { 0 };
    plat::Thread worker;
    // Set when the module's static objects go (the host exits): no worker
    // starts again afterwards.
    bool shutDown = false;
};

EngineThreadState& state()
{
    // Never destroyed: a host that exits with instances alive may still have
    // audio or loader threads that signal the worker or end an instrument
    // while the statics go. The worker itself is stopped by the object below.
    static EngineThreadState* const s = new EngineThreadState;
    return *s;
}

void stopWorker(EngineThreadState& s)
{
    if (!s.worker.isRunning())
        return;
    s.engineStopFlag = true;
    s.engineSemaphore.release();
    s.worker.join();
}

// Static destruction (also exit() with instances alive) stops and joins the
// worker; left running it would keep the process from ending.
struct EngineThreadShutdown
{
    EngineThreadShutdown() { state(); }
    ~EngineThreadShutdown()
    {
        EngineThreadState& s = state();
        plat::ScopedLock guard(s.lifecycle);
        s.shutDown = true;
        stopWorker(s);
    }
} engineThreadShutdown;
} // namespace

void startEngineThread()
{
    EngineThreadState& s = state();
    plat::ScopedLock guard(s.lifecycle);
    if (++s.liveInstrumentCount != 1)
        return;
    buildEngineTables();
    plat::seedRandom(static_cast<uint64_t>(plat::nowMs() * 1000.0));
    if (s.shutDown)
        return; // the process is ending: such an instrument streams nothing
    s.engineStopFlag = false;
    while (s.engineSemaphore.waitFor(0))
    {
    }
    s.worker.start(&engineThreadProc);
}

void stopEngineThread()
{
    EngineThreadState& s = state();
    plat::ScopedLock guard(s.lifecycle);
    if (--s.liveInstrumentCount > 0)
        return;
    s.liveInstrumentCount = 0;
    stopWorker(s);
}

void registerThreadClient(VYXThreadClient* client)
{
    EngineThreadState& s = state();
    plat::ScopedLock guard(s.clientsLock);
    s.threadClients.push_back(client);
}

void unregisterThreadClient(VYXThreadClient* client)
{
    EngineThreadState& s = state();
    plat::ScopedLock guard(s.clientsLock);
    auto it = std::find(s.threadClients.begin(), s.threadClients.end(), client);
    if (it != s.threadClients.end())
        s.threadClients.erase(it);
    if (s.threadClients.empty())
        s.threadClients.shrink_to_fit();
}

bool signalEngineThread()
{
    return state().engineSemaphore.release();
}

VYXWakeUp& engineThreadWakeUp()
{
    struct Signal final : VYXWakeUp
    {
        void wakeUp() override { signalEngineThread(); }
    };
    static Signal signal;
    return signal;
}

void engineThreadProc()
{
    EngineThreadState& s = state();
    while (!s.engineStopFlag.load())
    {
        s.engineSemaphore.wait();
        plat::ScopedLock guard(s.clientsLock);
        for (VYXThreadClient* client : s.threadClients)
            client->threadCallback();
        s.passes.fetch_add(1);
    }
}

int getLiveInstrumentCount()
{
    EngineThreadState& s = state();
    plat::ScopedLock guard(s.lifecycle);
    return s.liveInstrumentCount;
}

bool isEngineThreadRunning()
{
    EngineThreadState& s = state();
    plat::ScopedLock guard(s.lifecycle);
    return s.worker.isRunning();
}

long getEngineThreadPassCount()
{
    return state().passes.load();
}
