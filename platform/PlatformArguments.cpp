/*
 * Returns the program's arguments as UTF-8 strings. On Windows it rebuilds them from the wide
 * command line and falls back to argv when that cannot be split. On other systems it copies argv
 * as it is.
 */
#include "PlatformArguments.h"

#ifdef _WIN32
#include "windows/WidePath.h"
#include <windows.h>
#include <shellapi.h>
#endif

namespace plat {

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count); wide != nullptr)
    {
        std::vector<std::string> args;
        args.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            args.push_back(win::toUtf8(wide[i]));
        ::LocalFree(wide);
        return args;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace plat
