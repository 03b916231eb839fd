#pragma once
// Paths given relative to a current folder, for tests of how files are found.
#include <filesystem>
#include <string>

namespace fixtures
{

// A path as a user gives it from a current folder.
struct PathFromFolder
{
    std::string current;
    std::string path;
};

// Makes the folder current for its lifetime, then the previous one again.
class CurrentFolder
{
public:
    explicit CurrentFolder(const std::string& folder)
        : before(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(before); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path before;
};

} // namespace fixtures
