#pragma once
// A fresh folder under the system's temporary folder, removed with its contents.
#include <string>

namespace fixtures
{

class TempDir
{
public:
    explicit TempDir(const std::string& prefix = "lumo");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }
    // A file name of `fill` characters in folders made below this one, the whole
    // path `length` characters long (for path length limits).
    std::string fileOfLength(size_t length, char fill) const;

private:
    std::string dir;
};

// Number of file descriptors this process has open (for leak checks).
int openFileDescriptorCount();

} // namespace fixtures
