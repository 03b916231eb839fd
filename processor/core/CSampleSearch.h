#pragma once
// The search for a sample file that an instrument names but that is not where
// it says: by its file name (exact, else case aside), below a list of folders.
#include <atomic>
#include <string>

class CSampleSearch
{
public:
    // Bytes of the engine's answer buffer, its terminating NUL included.
    static constexpr size_t kAnswerBytes = 512;

    // The folder and the file name of a sample path as the engine gives it
    // ('\' and '/' both separate).
    struct Place
    {
        std::string folder;
        std::string fileName;
    };
    static Place placeOf(const std::string& samplePath);

    // Full path of the first file whose name equals fileName exactly (no
    // wildcards), below the folders of the list (CFolderList), each walked with
    // all its sub-folders; when a folder's tree holds no exact match, the first
    // whose name differs only in case; "" when none holds it. Only absolute folders are
    // walked, and never the root of a file system: that would be the whole disk.
    // Once stop (when given) is set, the search ends at once with "".
    static std::string findFileInFolders(
        const std::string& folders, const std::string& fileName, const std::atomic<bool>* stop = nullptr);
    // The same below one folder, taken whole (a ";" in its name does not split it).
    static std::string findFileInFolder(
        const std::string& folder, const std::string& fileName, const std::atomic<bool>* stop = nullptr);

    // Writes the answer with its NUL into the engine's buffer when it fits;
    // otherwise (or for "") the buffer holds the empty answer: a path cut short
    // would name another file. Returns whether the answer was written.
    static bool copyAnswer(const std::string& answer, char buffer[kAnswerBytes]);
};
