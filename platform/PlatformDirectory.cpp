#include "PlatformDirectory.h"

#include "PlatformFile.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "windows/WidePath.h"
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace plat
{
namespace
{

// A folder's identity whatever path reaches it: device and inode on POSIX,
// volume serial and file index on Windows.
using FolderId = std::pair<uint64_t, uint64_t>;

struct Entry
{
    std::string name;
    bool isFolder;
};

bool stopped(const std::atomic<bool>* stop)
{
    return stop != nullptr && stop->load(std::memory_order_relaxed);
}

#ifdef _WIN32

bool folderIdOf(const std::string& folder, FolderId& id)
{
    // Without FILE_FLAG_OPEN_REPARSE_POINT this opens what a junction points to.
    const HANDLE h = ::CreateFileW(win::widePath(folder).c_str(), 0,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
        nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info {};
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (!ok || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return false;
    id = { info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow };
    return true;
}

// Unsorted entries of one folder; links and junctions resolved to what they name.
// Cut short when stop is set.
void listFolder(const std::string& folder, std::vector<Entry>& entries, const std::atomic<bool>* stop)
{
    WIN32_FIND_DATAW found {};
    const HANDLE h = ::FindFirstFileExW(win::widePath(folder + "\\*").c_str(), FindExInfoBasic, &found,
        FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do
    {
        if (stopped(stop))
            break;
        const std::string name = win::toUtf8(found.cFileName);
        if (name.empty() || name == "." || name == "..")
            continue;
        DWORD attributes = found.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        {
            // What the link names, if anything.
            WIN32_FILE_ATTRIBUTE_DATA target {};
            const std::wstring full = win::widePath(folder + kPathSeparator + name);
            const HANDLE t = ::CreateFileW(full.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (t == INVALID_HANDLE_VALUE)
                continue; // a dangling link
            ::CloseHandle(t);
            if (::GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &target) == 0)
                continue;
            attributes = target.dwFileAttributes;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            entries.push_back({ name, true });
        else if ((attributes & FILE_ATTRIBUTE_DEVICE) == 0)
            entries.push_back({ name, false });
    } while (::FindNextFileW(h, &found) != 0);
    ::FindClose(h);
}

#else

bool folderIdOf(const std::string& folder, FolderId& id)
{
    struct stat st = {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    id = { static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino) };
    return true;
}

// Unsorted entries of one folder; links resolved to what they name. Cut short
// when stop is set.
void listFolder(const std::string& folder, std::vector<Entry>& entries, const std::atomic<bool>* stop)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* e = ::readdir(dir))
    {
        if (stopped(stop))
            break;
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st = {};
        if (::stat((folder + "/" + name).c_str(), &st) != 0)
            continue; // a dangling link or an entry that vanished
        if (S_ISDIR(st.st_mode))
            entries.push_back({ name, true });
        else if (S_ISREG(st.st_mode))
            entries.push_back({ name, false });
    }
    ::closedir(dir);
}
#endif

// The entries of one folder, sorted by name.
std::vector<Entry> readFolder(const std::string& folder, const std::atomic<bool>* stop)
{
    std::vector<Entry> entries;
    listFolder(folder, entries, stop);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    return folder.back() == kPathSeparator ? folder + name : folder + kPathSeparator + name;
}

bool walk(const std::string& folder, std::set<FolderId>& seen,
    const std::function<bool(const std::string&, const std::string&)>& visit, const std::atomic<bool>* stop)
{
    if (stopped(stop))
        return false;
    FolderId id;
    if (!folderIdOf(folder, id))
        return true;
    if (!seen.insert(id).second)
        return true; // walked already: a loop, or a second way into the same folder
    for (const Entry& e : readFolder(folder, stop))
    {
        if (stopped(stop))
            return false;
        const std::string path = joinPath(folder, e.name);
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

bool isDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Trailing separators off, but a root keeps its own ("/", "C:\").
std::string withoutTrailingSeparators(std::string p)
{
    while (p.size() > 1 && p.back() == kPathSeparator && !(p.size() == 3 && p[1] == ':'))
        p.pop_back();
    return p;
}

} // namespace

bool walkFiles(const std::string& folder, const std::function<bool(const std::string&, const std::string&)>& visit,
    const std::atomic<bool>* stop)
{
    const std::string root = withoutTrailingSeparators(nativePath(folder));
    if (root.empty())
        return true;
    std::set<FolderId> seen;
    return walk(root, seen, visit, stop);
}

bool isFileSystemRoot(const std::string& utf8Path)
{
    std::string p = nativePath(utf8Path);
    while (!p.empty() && p.back() == kPathSeparator)
        p.pop_back();
    if (p.empty())
        return !utf8Path.empty(); // a separator alone
    // A drive letter with or without its separator.
    if (p.size() == 2 && p[1] == ':' && isDriveLetter(p[0]))
        return true;
#ifdef _WIN32
    // Any other spelling of a volume's root ("C:\x\..", a share "\\server\share").
    const std::wstring wide = win::widePath(p);
    wchar_t volume[MAX_PATH + 1] = {};
    std::wstring full = win::fullPath(wide);
    if (full.empty() || ::GetVolumePathNameW(wide.c_str(), volume, MAX_PATH + 1) == 0)
        return false;
    std::wstring root = win::withoutLongPrefix(volume);
    full = win::withoutLongPrefix(full);
    while (!root.empty() && root.back() == L'\\')
        root.pop_back();
    while (!full.empty() && full.back() == L'\\')
        full.pop_back();
    return !root.empty()
        && ::CompareStringOrdinal(root.c_str(), static_cast<int>(root.size()), full.c_str(),
               static_cast<int>(full.size()), TRUE)
        == CSTR_EQUAL;
#else
    // Any other spelling of the root ("/home/..", a link to "/").
    struct stat root = {};
    struct stat here = {};
    return ::stat("/", &root) == 0 && ::stat(p.c_str(), &here) == 0 && root.st_dev == here.st_dev
        && root.st_ino == here.st_ino;
#endif
}

bool isAbsolutePath(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return false;
    if (utf8Path[0] == '/' || utf8Path[0] == '\\')
        return true;
    return utf8Path.size() > 2 && utf8Path[1] == ':' && (utf8Path[2] == '/' || utf8Path[2] == '\\');
}

} // namespace plat
