#pragma once
// Runs a piece of a test in a child process, for what only a process of its
// own can show: how it ends (exit, static destruction) or a hang.
#include <chrono>
#include <functional>

namespace fixtures
{

// Forks, runs body in the child and waits for the child at most the deadline.
// Returns its exit status (128 + signal when a signal ended it), or -1 when it
// was still running (it is then killed). A body that returns ends the child
// with status 99. Fork only where this process runs no other threads.
int exitStatusWithin(std::chrono::milliseconds deadline, const std::function<void()>& body);

// The same, but the deadline counts from the child's call of exitFromChild
// (the work before it may take up to a minute, as on a loaded machine).
int exitStatusWithinAfterExitBegins(std::chrono::milliseconds deadline, const std::function<void()>& body);

// In the child: tells the waiting parent that the exit begins, then exit(status).
[[noreturn]] void exitFromChild(int status);

} // namespace fixtures
