/*
 * Makes a uniquely named folder under the system temporary folder, removes it with its contents on
 * destruction, builds long paths below it, and counts open descriptors.
 */
#include "TempDir.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

#ifdef _WIN32
#include <io.h>
#endif

namespace fixtures
{

TempDir::TempDir(const std::string& prefix)
{
    // The process id and this shared count keep names apart; a name already taken moves on to the
    // next count.
    static std::atomic<int> counter { 0 };
    const auto base = std::filesystem::temp_directory_path();
    for (;;)
    {
        const auto candidate
            = base / (prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1)));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec))
        {
            dir = candidate.string();
            return;
        }
    }
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string TempDir::fileOfLength(size_t length, char fill) const
{
    std::string folder = dir;
    // Each step adds 41 characters: a 20-character dir and length 100 give one folder (61
    // characters) and a 38-character name.
    while (folder.size() + 60 < length)
    {
        folder += "/" + std::string(40, 'd');
        std::filesystem::create_directory(folder);
    }
    const size_t name = length > folder.size() + 1 ? length - folder.size() - 1 : 1;
    return folder + "/" + std::string(name, fill);
}

int openFileDescriptorCount()
{
    int n = 0;
#ifdef _WIN32
    // The C runtime's own descriptors: Windows has no per-process fd folder, and
    // its handle count moves with whatever the system opens for the process.
    constexpr int kRuntimeDescriptorLimit = 2048;
    for (int fd = 0; fd < kRuntimeDescriptorLimit; ++fd)
        if (::_get_osfhandle(fd) != -1)
            ++n;
#else
    std::error_code ec;
    // Each entry is one open descriptor, the listing's own included on every call.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++n;
#endif
    return n;
}

} // namespace fixtures
