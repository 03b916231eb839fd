/*
 * Reports the peak resident memory of the process in bytes, from GetProcessMemoryInfo on Windows
 * or getrusage elsewhere. It returns 0 when the system call fails.
 */
#include "PlatformMemory.h"

#if defined(_WIN32)
#define PSAPI_VERSION 2 // the call lives in kernel32: no extra library
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace plat {

int64_t peakResidentBytes()
{
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS counters {};
    counters.cb = sizeof(counters);
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters)))
        return 0;
    return static_cast<int64_t>(counters.PeakWorkingSetSize);
#else
    rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return static_cast<int64_t>(usage.ru_maxrss) * 1024; // kilobytes
#endif
}

} // namespace plat
