/*
 * Walks a folder tree depth first with POSIX calls. readFolder lists the folders and regular files
 * of one folder, sorted by name, and walk recurses into each folder before going on, calling visit
 * for each file. A set of device and inode pairs records every folder entered, so a folder met
 * again through a link is skipped. When the stop flag is set or visit returns false, false travels
 * back up through every level. The path helpers turn separators into slashes before looking at a
 * path.
 */
#include "PlatformDirectory.h"

#include "PlatformFile.h"

#include <algorithm>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace plat
{
namespace
{

using FolderId = std::pair<dev_t, ino_t>;

// Only folders and regular files become entries; devices, sockets and other kinds are dropped.
struct Entry
{
    std::string name;
    bool isFolder;
};

bool stopped(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// The entries of one folder, sorted by name; links resolved to what they name.
// Cut short when stop is set.
std::vector<Entry> readFolder(const std::string& folder, const std::atomic<bool>* stop)
{
    std::vector<Entry> entries;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return entries;
    while (const dirent* e = ::readdir(dir))
    {
        if (stopped(stop))
            break;
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st = {};
        // stat, not lstat, so a link counts as the thing it names.
        if (::stat((folder + "/" + name).c_str(), &st) != 0)
            continue; // a dangling link or an entry that vanished
        if (S_ISDIR(st.st_mode))
            entries.push_back({ name, true });
        else if (S_ISREG(st.st_mode))
            entries.push_back({ name, false });
    }
    ::closedir(dir);
    // std::string compares bytes, so "B" sorts before "a".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

bool walk(const std::string& folder, std::set<FolderId>& seen,
    const std::function<bool(const std::string&, const std::string&)>& visit, const std::atomic<bool>* stop)
{
    if (stopped(stop))
        return false;
    struct stat st = {};
    // A start that is missing or is not a folder gives an empty walk, which still counts as
    // finished.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return true;
    if (!seen.insert({ st.st_dev, st.st_ino }).second)
        return true; // walked already: a loop, or a second way into the same folder
    for (const Entry& e : readFolder(folder, stop))
    {
        if (stopped(stop))
            return false;
        // Avoids a double slash under the root: "/" and "usr" join to "/usr".
        const std::string path = folder == "/" ? "/" + e.name : folder + "/" + e.name;
        if (e.isFolder)
        {
            if (!walk(path, seen, visit, stop))
                return false;
        }
        else if (!visit(path, e.name))
            return false;
    }
    return true;
}

} // namespace

bool walkFiles(const std::string& folder, const std::function<bool(const std::string&, const std::string&)>& visit,
    const std::atomic<bool>* stop)
{
    std::string root = nativePath(folder);
    // Trailing separators are removed, but a lone "/" stays: "/data//" becomes "/data".
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (root.empty())
        return true;
    std::set<FolderId> seen;
    return walk(root, seen, visit, stop);
}

bool isFileSystemRoot(const std::string& utf8Path)
{
    std::string p = nativePath(utf8Path);
    while (!p.empty() && p.back() == '/')
        p.pop_back();
    // Only separators were given, such as "/" or "\", and all of them were stripped.
    if (p.empty())
        return !utf8Path.empty(); // a separator alone
    // A drive letter with or without its separator.
    if (p.size() == 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
        return true;
    // Any other spelling of the root ("/home/..", a link to "/").
    struct stat root = {};
    struct stat here = {};
    // A path that cannot be stat'ed is never a root.
    return ::stat("/", &root) == 0 && ::stat(p.c_str(), &here) == 0 && root.st_dev == here.st_dev
        && root.st_ino == here.st_ino;
}

bool isAbsolutePath(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return false;
    if (utf8Path[0] == '/' || utf8Path[0] == '\\')
        return true;
    // A third character is required, so a bare "C:" is relative while "C:\x" and "C:/x" are
    // absolute.
    return utf8Path.size() > 2 && utf8Path[1] == ':' && (utf8Path[2] == '/' || utf8Path[2] == '\\');
}

} // namespace plat
