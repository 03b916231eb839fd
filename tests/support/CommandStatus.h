#pragma once
// The exit status of a command run through std::system.
#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace fixtures
{

inline int commandExitStatus(int systemResult)
{
#ifdef _WIN32
    return systemResult; // the shell hands back the program's own exit code
#else
    return WIFEXITED(systemResult) ? WEXITSTATUS(systemResult) : -1;
#endif
}

} // namespace fixtures
