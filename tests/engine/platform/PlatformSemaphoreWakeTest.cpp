// The engine's wake-up is posted from the audio thread: posting takes no lock,
// so it cannot wait on a thread that is inside the semaphore. A signal handler
// that interrupts the semaphore's own user shows it: a post that needed a lock
// held by the interrupted code would never return.
#ifdef _WIN32

#include <gtest/gtest.h>

// The Windows semaphore is the kernel's own: releasing it takes no lock of ours.
// The check needs signals that interrupt a thread, which Windows does not have.
TEST(PlatformSemaphoreWake, ReleaseNeverWaitsOnTheSemaphoresOtherUsers)
{
    GTEST_SKIP() << "interrupting a thread with a signal has no Windows form";
}

#else

#include "ChildProcess.h"
#include "PlatformThreads.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/time.h>
#include <unistd.h>

namespace
{

plat::Semaphore* interrupted = nullptr;
volatile sig_atomic_t posts = 0;

void postFromHandler(int)
{
    if (interrupted->release())
        posts = posts + 1;
}

TEST(PlatformSemaphoreWake, ReleaseNeverWaitsOnTheSemaphoresOtherUsers)
{
    const int status = fixtures::exitStatusWithin(std::chrono::seconds(5),
        []
        {
            static plat::Semaphore s(0, 1000000);
            interrupted = &s;
            struct sigaction action = {};
            action.sa_handler = &postFromHandler;
            ::sigemptyset(&action.sa_mask);
            ::sigaction(SIGALRM, &action, nullptr);
            // A post every 20 us while this thread keeps taking, testing and
            // waiting on the semaphore.
            itimerval timer = {};
            timer.it_interval.tv_usec = 20;
            timer.it_value.tv_usec = 20;
            ::setitimer(ITIMER_REAL, &timer, nullptr);
            long taken = 0;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
            while (std::chrono::steady_clock::now() < until)
            {
                taken += s.waitFor(0) ? 1 : 0;
                taken += s.waitFor(1) ? 1 : 0;
                (void)s.count();
            }
            timer = {};
            ::setitimer(ITIMER_REAL, &timer, nullptr);
            while (s.waitFor(0))
                ++taken;
            // Every post is taken once: none lost, none counted twice.
            ::_exit(posts > 0 && taken == posts ? 0 : 4);
        });
    EXPECT_EQ(status, 0) << "-1: a post from the handler never returned; 4: posts and takes differ";
}

} // namespace

#endif
