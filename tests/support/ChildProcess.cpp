/*
 * Runs test code in a forked child and reports how it ended. A pipe links the two: exitFromChild
 * writes one byte on it before exiting, so that a parent waiting with
 * exitStatusWithinAfterExitBegins can restart its deadline from that moment. The parent polls
 * waitpid every 5 ms, and a child still running at the deadline is killed and reaped.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fixtures
{
namespace
{

// Set only in the child, so exitFromChild in the parent writes nothing.
int exitSignal = -1; // the child's end of the pipe its exit is announced on

int run(std::chrono::milliseconds deadline, bool fromExit, const std::function<void()>& body)
{
    int announce[2];
    if (::pipe(announce) != 0)
        return -2;
    // Flushed before fork so that output still buffered is not printed by both processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -2;
    if (pid == 0)
    {
        ::close(announce[0]);
        exitSignal = announce[1];
        body();
        ::_exit(99);
    }
    ::close(announce[1]);
    ::fcntl(announce[0], F_SETFL, O_NONBLOCK);
    // When waiting for the announcement, one minute is allowed for the work before it, and
    // announced starts false; otherwise the deadline runs from the fork.
    auto until = std::chrono::steady_clock::now() + (fromExit ? std::chrono::minutes(1) : deadline);
    bool announced = !fromExit;
    int status = 0;
    int result = -1;
    while (std::chrono::steady_clock::now() < until)
    {
        if (::waitpid(pid, &status, WNOHANG) == pid)
        {
            // A signal maps to 128 plus its number; for example, SIGKILL (9) gives 137.
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        char byte;
        if (!announced && ::read(announce[0], &byte, 1) == 1)
        {
            announced = true;
            until = std::chrono::steady_clock::now() + deadline;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Killed and then reaped, so the child does not linger after a time-out.
    if (result == -1)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(announce[0]);
    return result;
}

} // namespace

int exitStatusWithin(std::chrono::milliseconds deadline, const std::function<void()>& body)
{
    return run(deadline, false, body);
}

int exitStatusWithinAfterExitBegins(std::chrono::milliseconds deadline, const std::function<void()>& body)
{
    return run(deadline, true, body);
}

void exitFromChild(int status)
{
    if (exitSignal >= 0)
    {
        const char byte = 1;
        while (::write(exitSignal, &byte, 1) < 0 && errno == EINTR)
        {
        }
    }
    std::exit(status);
}

} // namespace fixtures
