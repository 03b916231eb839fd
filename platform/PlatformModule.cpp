/*
 * Answers questions about the running module and process with system calls for each platform.
 * modulePath passes the address of a local function to the loader, so a plug-in gets its own file
 * and not the host's. raiseOpenFileLimit asks for more stdio handles on Windows and a higher soft
 * RLIMIT_NOFILE elsewhere, capped at the hard limit. The data folder comes from the known-folder
 * call on Windows, and from XDG_CONFIG_HOME, then HOME, then /tmp elsewhere.
 */
#include "PlatformModule.h"

#include <cstdlib>

#ifdef _WIN32
#include "windows/WidePath.h"
#include <cstdio>
#include <shlobj.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/resource.h>
#endif

namespace plat {
namespace {
// Its only use is that its address lies inside this module's code.
void moduleAnchor() {}
}

#ifdef _WIN32

std::string modulePath()
{
    HMODULE module = nullptr;
    // With the unchanged-refcount flag the handle is borrowed, so nothing has to release it.
    if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&moduleAnchor), &module)
        == 0)
        return {};
    // The name may be longer than the classic limit: grow until it fits.
    for (DWORD capacity = MAX_PATH; capacity <= 32768; capacity *= 2)
    {
        std::wstring name(capacity, L'\0');
        const DWORD n = ::GetModuleFileNameW(module, name.data(), capacity);
        if (n == 0)
            return {};
        // An n equal to capacity means the name was cut off. The buffer then doubles from MAX_PATH
        // up to 32768 characters, after which an empty string is returned.
        if (n < capacity)
        {
            name.resize(n);
            return win::toUtf8(win::withoutLongPrefix(name));
        }
    }
    return {};
}

long raiseOpenFileLimit(long atLeast)
{
    long current = ::_getmaxstdio();
    if (current < atLeast)
    {
        const int raised = ::_setmaxstdio(static_cast<int>(atLeast));
        // On failure the current count stays in place and is returned.
        if (raised != -1)
            current = raised;
    }
    return current;
}

std::string userApplicationDataFolder()
{
    // The system's own answer, never %APPDATA%: the environment may say anything.
    PWSTR known = nullptr;
    std::string folder;
    if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known) == S_OK)
        folder = win::toUtf8(known);
    ::CoTaskMemFree(known);
    return folder;
}

bool hasGraphicalDisplay()
{
    return true; // every interactive Windows session has a desktop
}

#else

std::string modulePath()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void*>(&moduleAnchor), &info) != 0 && info.dli_fname != nullptr)
    {
        char resolved[4096];
        // realpath resolves links and relative steps in the loader's name; if it fails, the
        // unresolved name is returned instead.
        if (::realpath(info.dli_fname, resolved) != nullptr)
            return resolved;
        return info.dli_fname;
    }
    return {};
}

long raiseOpenFileLimit(long atLeast)
{
    struct rlimit rl {};
    // Returns -1 when the limit cannot be read at all.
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
    // With no limit in force, atLeast itself is reported.
    return rl.rlim_cur == RLIM_INFINITY ? atLeast : static_cast<long>(rl.rlim_cur);
}

std::string userApplicationDataFolder()
{
    // A relative XDG_CONFIG_HOME is ignored, and HOME is used instead.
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

#endif

} // namespace plat
