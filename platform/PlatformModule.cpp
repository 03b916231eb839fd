#include "PlatformModule.h"

#include <cstdlib>
#include <dlfcn.h>
#include <sys/resource.h>

namespace plat {
namespace {
void moduleAnchor() {}
}

std::string modulePath()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void*>(&moduleAnchor), &info) != 0 && info.dli_fname != nullptr)
    {
        char resolved[4096];
        if (::realpath(info.dli_fname, resolved) != nullptr)
            return resolved;
        return info.dli_fname;
    }
    return {};
}

long raiseOpenFileLimit(long atLeast)
{
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return -1;
    if (rl.rlim_cur != RLIM_INFINITY && static_cast<long>(rl.rlim_cur) < atLeast)
    {
        rlim_t wanted = static_cast<rlim_t>(atLeast);
        if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < wanted)
            wanted = rl.rlim_max;
        if (wanted > rl.rlim_cur)
        {
            struct rlimit raised = rl;
            raised.rlim_cur = wanted;
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
                rl = raised;
        }
    }
    return rl.rlim_cur == RLIM_INFINITY ? atLeast : static_cast<long>(rl.rlim_cur);
}

std::string userApplicationDataFolder()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != 0)
        return std::string(home) + "/.config";
    return "/tmp";
}

bool hasGraphicalDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && display[0] != 0;
}

} // namespace plat
