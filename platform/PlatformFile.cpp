#include "PlatformFile.h"

#include "PlatformDirectory.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <sys/stat.h>

namespace plat {

namespace {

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

void closeStream(void* handle)
{
    if (handle != nullptr)
        std::fclose(static_cast<FILE*>(handle));
}

} // namespace

std::string nativePath(const std::string& utf8Path)
{
    std::string p = utf8Path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    return p;
}

File::File(void* h, int64_t size) : handle(h), byteSize(size) {}

File::~File()
{
    closeStream(handle);
}

std::unique_ptr<File> File::openRead(const std::string& utf8Path)
{
    if (utf8Path.empty() || utf8Path.find('\0') != std::string::npos)
        return nullptr;
    const std::string p = nativePath(utf8Path);
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr)
        return nullptr;
    return std::unique_ptr<File>(new File(f, static_cast<int64_t>(st.st_size)));
}

size_t File::read(void* dest, size_t bytes)
{
    if (bytes == 0)
        return 0;
    return std::fread(dest, 1, bytes, static_cast<FILE*>(handle));
}

bool File::seek(int64_t pos)
{
    return seekStream(handle, pos);
}

bool File::skip(int64_t bytes)
{
    return seek(tell() + bytes);
}

int64_t File::tell() const
{
    return streamPosition(handle);
}

int64_t File::remaining() const
{
    const int64_t r = byteSize - tell();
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
    FILE* f = std::fopen(nativePath(utf8Path).c_str(), "wb");
    if (f == nullptr)
        return nullptr;
    return std::unique_ptr<OutputFile>(new OutputFile(f));
}

bool OutputFile::write(const void* source, size_t bytes)
{
    if (bytes == 0)
        return true;
    return std::fwrite(source, 1, bytes, static_cast<FILE*>(handle)) == bytes;
}

bool OutputFile::seek(int64_t pos)
{
    return seekStream(handle, pos);
}

int64_t OutputFile::tell() const
{
    return streamPosition(handle);
}

bool OutputFile::flush()
{
    return std::fflush(static_cast<FILE*>(handle)) == 0;
}

std::string absolutePath(const std::string& utf8Path)
{
    if (utf8Path.empty() || isAbsolutePath(utf8Path))
        return utf8Path;
    char here[4096];
    if (::getcwd(here, sizeof(here)) == nullptr)
        return utf8Path;
    std::string joined = here;
    if (joined.empty() || joined.back() != '/')
        joined += '/';
    joined += nativePath(utf8Path);
    // The current folder is free of links, so ".." can be taken out by name.
    return std::filesystem::path(joined).lexically_normal().string();
}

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

} // namespace plat
