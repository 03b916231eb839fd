#pragma once
// Read-only binary files addressed by UTF-8 paths, with 64-bit positions.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class File {
public:
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens the UTF-8 path read-only in binary mode. Both '\' and '/' separate
    // folders (instrument files made on Windows name samples with backslashes).
    // Returns null when the file cannot be opened.
    static std::unique_ptr<File> openRead(const std::string& utf8Path);

    // Returns the number of bytes read (short at the end of the file).
    size_t read(void* dest, size_t bytes);
    bool seek(int64_t absolutePosition);
    bool skip(int64_t bytes);
    int64_t tell() const;
    int64_t size() const { return byteSize; }
    int64_t remaining() const;
    bool atEnd() const;
    // True once a read came short or a seek went past the end.
    bool wentPastEnd() const { return pastEnd.load(std::memory_order_relaxed); }

private:
    explicit File(void* handle, int64_t size);
    void* handle;
    int64_t byteSize;
    // Kept here: asking the stream costs a system call, and loads ask at every
    // block whether the file has ended.
    std::atomic<int64_t> position { 0 };
    std::atomic<bool> pastEnd { false }; // streaming threads read the file too
};

// A binary file created (or emptied) for writing, addressed by a UTF-8 path.
class OutputFile {
public:
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Returns null when the file cannot be created.
    static std::unique_ptr<OutputFile> create(const std::string& utf8Path);

    // False when not every byte was written.
    bool write(const void* source, size_t bytes);
    bool seek(int64_t absolutePosition);
    int64_t tell() const;
    // Writes what is buffered; false when that fails.
    bool flush();

private:
    explicit OutputFile(void* handle);
    void* handle;
};

// The path as the host OS spells it: '\' turned into '/' on POSIX systems,
// '/' into '\' on Windows.
std::string nativePath(const std::string& utf8Path);

// The separator of folders in the paths this system builds.
#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// A relative path joined to the current folder, its "." and ".." steps taken
// out; an absolute path (or one the current folder cannot be found for) as it
// is. Files read later then no longer depend on the current folder.
std::string absolutePath(const std::string& utf8Path);

// True when the path names an existing regular file / folder.
bool fileExists(const std::string& utf8Path);
bool folderExists(const std::string& utf8Path);
// True when the path names anything at all (a FIFO or a device too).
bool pathExists(const std::string& utf8Path);

} // namespace plat
