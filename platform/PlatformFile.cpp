/*
 * Wraps C stdio streams behind File for reading and OutputFile for writing, both opened from UTF-8
 * paths. On Windows the paths go through wide-character calls; elsewhere backslashes become
 * slashes. openRead looks the path up first, refuses anything but a regular file, records its size
 * and only then opens the stream. File keeps its own position and a past-the-end flag in atomics,
 * so tell, remaining and atEnd never call into the stream. The existence checks and absolutePath
 * rest on the same path conversion.
 */
#include "PlatformFile.h"

#include "PlatformDirectory.h"

#include <cstdio>
#include <filesystem>

#ifdef _WIN32
#include "windows/WidePath.h"
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace plat {

namespace {

#ifdef _WIN32

// File attributes by wide path; false when the path names nothing.
bool attributesOf(const std::string& utf8Path, WIN32_FILE_ATTRIBUTE_DATA& data)
{
    return ::GetFileAttributesExW(win::widePath(utf8Path).c_str(), GetFileExInfoStandard, &data) != 0;
}

bool isRegular(const WIN32_FILE_ATTRIBUTE_DATA& data)
{
    // Anything that is neither a folder nor a device counts as a regular file.
    return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

FILE* openStream(const std::string& utf8Path, const wchar_t* mode)
{
    return ::_wfopen(win::widePath(utf8Path).c_str(), mode);
}

bool seekStream(void* handle, int64_t pos)
{
    if (pos < 0)
        return false;
    return ::_fseeki64(static_cast<FILE*>(handle), pos, SEEK_SET) == 0;
}

int64_t streamPosition(void* handle)
{
    return static_cast<int64_t>(::_ftelli64(static_cast<FILE*>(handle)));
}

#else

FILE* openStream(const std::string& utf8Path, const wchar_t* mode)
{
    // Only the first character of the wide mode is looked at, and the stream is always opened in
    // binary mode.
    return std::fopen(nativePath(utf8Path).c_str(), mode[0] == L'w' ? "wb" : "rb");
}

// Both file kinds wrap a C stream; these are their shared positioning and closing.
bool seekStream(void* handle, int64_t pos)
{
    if (pos < 0)
        return false;
    return ::fseeko(static_cast<FILE*>(handle), static_cast<off_t>(pos), SEEK_SET) == 0;
}

int64_t streamPosition(void* handle)
{
    return static_cast<int64_t>(::ftello(static_cast<FILE*>(handle)));
}

#endif

// A null handle is skipped, so closing is harmless for a stream that was never opened.
void closeStream(void* handle)
{
    if (handle != nullptr)
        std::fclose(static_cast<FILE*>(handle));
}

} // namespace

std::string nativePath(const std::string& utf8Path)
{
#ifdef _WIN32
    const char from = '/';
    const char to = '\\';
#else
    const char from = '\\';
    const char to = '/';
#endif
    // On POSIX, "a\b/c" becomes "a/b/c"; on Windows the same input becomes "a\b\c".
    std::string p = utf8Path;
    for (char& c : p)
        if (c == from)
            c = to;
    return p;
}

File::File(void* h, int64_t size) : handle(h), byteSize(size) {}

File::~File()
{
    closeStream(handle);
}

std::unique_ptr<File> File::openRead(const std::string& utf8Path)
{
    // An embedded NUL would end the path early in the C calls, so such paths are refused along
    // with empty ones.
    if (utf8Path.empty() || utf8Path.find('\0') != std::string::npos)
        return nullptr;
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (!attributesOf(utf8Path, data) || !isRegular(data))
        return nullptr;
    // Joins the two 32-bit halves of the size.
    const int64_t size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
#else
    struct stat st {};
    if (::stat(nativePath(utf8Path).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const int64_t size = static_cast<int64_t>(st.st_size);
#endif
    FILE* f = openStream(utf8Path, L"rb");
    if (f == nullptr)
        return nullptr;
    // The size is taken before the stream opens and never refreshed, so a file that grows
    // afterwards keeps its earlier size here.
    return std::unique_ptr<File>(new File(f, size));
}

size_t File::read(void* dest, size_t bytes)
{
    if (bytes == 0)
        return 0;
    const size_t got = std::fread(dest, 1, bytes, static_cast<FILE*>(handle));
    // Only bytes actually read are counted, so the cached position stays exact after a short read.
    position.fetch_add(static_cast<int64_t>(got), std::memory_order_relaxed);
    if (got < bytes)
        pastEnd.store(true, std::memory_order_relaxed);
    return got;
}

bool File::seek(int64_t pos)
{
    // The flag is set before seeking, because a seek beyond the size can succeed and only later
    // reads come short.
    if (pos > byteSize)
        pastEnd.store(true, std::memory_order_relaxed);
    const bool moved = seekStream(handle, pos);
    // After a failed seek the stream is asked where it stands, so the cached position matches it
    // again. A negative target fails without moving.
    position.store(moved ? pos : streamPosition(handle), std::memory_order_relaxed);
    return moved;
}

bool File::skip(int64_t bytes)
{
    // The skip is counted from the cached position; a skip before the start fails inside
    // seekStream.
    return seek(tell() + bytes);
}

int64_t File::tell() const
{
    return position.load(std::memory_order_relaxed);
}

int64_t File::remaining() const
{
    const int64_t r = byteSize - tell();
    // Never negative, even after a seek past the end.
    return r > 0 ? r : 0;
}

bool File::atEnd() const
{
    return tell() >= byteSize;
}

OutputFile::OutputFile(void* h) : handle(h) {}

OutputFile::~OutputFile()
{
    closeStream(handle);
}

std::unique_ptr<OutputFile> OutputFile::create(const std::string& utf8Path)
{
    if (utf8Path.empty() || utf8Path.find('\0') != std::string::npos)
        return nullptr;
    FILE* f = openStream(utf8Path, L"wb");
    if (f == nullptr)
        return nullptr;
    return std::unique_ptr<OutputFile>(new OutputFile(f));
}

bool OutputFile::write(const void* source, size_t bytes)
{
    if (bytes == 0)
        return true;
    // A short count returns false; the bytes that were written stay in the file.
    return std::fwrite(source, 1, bytes, static_cast<FILE*>(handle)) == bytes;
}

bool OutputFile::seek(int64_t pos)
{
    return seekStream(handle, pos);
}

int64_t OutputFile::tell() const
{
    // Unlike File, the stream is asked every time, because no position is cached here.
    return streamPosition(handle);
}

bool OutputFile::flush()
{
    return std::fflush(static_cast<FILE*>(handle)) == 0;
}

std::string absolutePath(const std::string& utf8Path)
{
    // Empty paths and absolute paths come back unchanged.
    if (utf8Path.empty() || isAbsolutePath(utf8Path))
        return utf8Path;
#ifdef _WIN32
    // The system joins it to the current folder and takes out "." and "..".
    const std::wstring full = win::fullPath(win::widePath(utf8Path));
    return full.empty() ? utf8Path : win::toUtf8(win::withoutLongPrefix(full));
#else
    // A current folder longer than this buffer makes getcwd fail, and the path then comes back as
    // given.
    char here[4096];
    if (::getcwd(here, sizeof(here)) == nullptr)
        return utf8Path;
    std::string joined = here;
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    // In /home/u, "a\..\b" becomes /home/u/a/../b and then /home/u/b.
    joined += nativePath(utf8Path);
    // The current folder is free of links, so ".." can be taken out by name.
    return std::filesystem::path(joined).lexically_normal().string();
#endif
}

#ifdef _WIN32

bool fileExists(const std::string& utf8Path)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    return !utf8Path.empty() && attributesOf(utf8Path, data) && isRegular(data);
}

bool folderExists(const std::string& utf8Path)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    return !utf8Path.empty() && attributesOf(utf8Path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool pathExists(const std::string& utf8Path)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    return !utf8Path.empty() && attributesOf(utf8Path, data);
}

#else

bool fileExists(const std::string& utf8Path)
{
    struct stat st {};
    return ::stat(nativePath(utf8Path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folderExists(const std::string& utf8Path)
{
    struct stat st {};
    return ::stat(nativePath(utf8Path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& utf8Path)
{
    struct stat st {};
    return !utf8Path.empty() && ::stat(nativePath(utf8Path).c_str(), &st) == 0;
}

#endif

} // namespace plat
