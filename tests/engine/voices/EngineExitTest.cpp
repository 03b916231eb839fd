// A process that exits with instruments alive (a host quitting fast) ends: the
// shared worker does not keep it waiting, and host threads that still render or
// signal while the statics go do no harm.
#include "ChildProcess.h"
#include "MEngineThread.h"
#include "PlaybackHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace playback;

namespace
{

fixtures::FixtureInstrument streamedNote()
{
    // Several stream buffers long, so the worker has refills to serve.
    return instrument({ group("g", { zone("s", noiseFrames(40 * 1024, 2, 3), 2) }) }, true, true, 1024);
}

void renderBlocks(MInstrument& inst, int blocks)
{
    float left[256], right[256];
    float* outs[2] = { left, right };
    for (int i = 0; i < blocks; ++i)
        inst.render(outs, 2, 256);
}

struct EngineExit : ::testing::Test
{
    fixtures::TempDir dir;
    std::string path;

    void SetUp() override
    {
        if (!fixtures::childProcessesAvailable())
            GTEST_SKIP() << "the exit runs in a forked child, and this system has no fork";
        path = dir.file("exit.vyx");
        ASSERT_TRUE(fixtures::writeInstrument(path, streamedNote()));
        // The children start their own worker; none may run here when they fork.
        ASSERT_EQ(getLiveInstrumentCount(), 0);
    }
};

// A hang at exit lasts for ever; the deadline leaves room for a loaded machine
// running the sanitizer builds.
constexpr auto kExitDeadline = std::chrono::seconds(10);

TEST_F(EngineExit, ExitWithAnInstrumentPlayingEndsTheProcess)
{
    const std::string file = path;
    const int status = fixtures::exitStatusWithinAfterExitBegins(kExitDeadline,
        [file]
        {
            auto* inst = new MInstrument; // alive at exit, as in a host that quits
            if (!inst->loadFromFile(file) || !isEngineThreadRunning())
                ::_exit(3);
            noteOn(*inst, 60);
            renderBlocks(*inst, 20);
            fixtures::exitFromChild(0);
        });
    EXPECT_EQ(status, 0) << "-1: the process did not end within its deadline";
}

TEST_F(EngineExit, HostThreadsThatRenderAndSignalThroughTheExitDoNoHarm)
{
    const std::string file = path;
    const int status = fixtures::exitStatusWithinAfterExitBegins(kExitDeadline,
        [file]
        {
            auto* inst = new MInstrument;
            if (!inst->loadFromFile(file))
                ::_exit(3);
            noteOn(*inst, 60);
            static std::atomic<bool> running { false };
            // A host's audio thread that goes on while the main thread exits.
            std::thread([inst]
                {
                    for (;;)
                    {
                        renderBlocks(*inst, 1);
                        signalEngineThread();
                        running = true;
                    }
                })
                .detach();
            while (!running)
                std::this_thread::yield();
            fixtures::exitFromChild(0);
        });
    EXPECT_EQ(status, 0) << "-1: the process did not end within its deadline";
}

} // namespace
