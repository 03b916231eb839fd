/*
 * Finds sample files by name. placeOf splits an engine path into folder and file name.
 * findFileInFolders tries the listed folders in order through findFileInFolder. copyAnswer writes
 * the result into the engine's fixed-size buffer. The first folder that yields any match wins, so
 * a case-only match in an earlier folder beats an exact match in a later one.
 */
#include "CSampleSearch.h"

#include "CFolderList.h"
#include "CNameCase.h"
#include "PlatformDirectory.h"
#include "PlatformFile.h"

#include <cstring>

CSampleSearch::Place CSampleSearch::placeOf(const std::string& samplePath)
{
    const std::string path = plat::nativePath(samplePath);
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return { std::string(), path };
    // A sample directly under the root, such as "/a.wav", keeps "/" as its folder instead of an
    // empty string.
    return { cut == 0 ? std::string("/") : path.substr(0, cut), path.substr(cut + 1) };
}

std::string CSampleSearch::findFileInFolders(
    const std::string& folders, const std::string& fileName, const std::atomic<bool>* stop)
{
    for (const std::string& folder : CFolderList::split(folders))
    {
        std::string found = findFileInFolder(folder, fileName, stop);
        if (!found.empty())
            return found;
    }
    return {};
}

std::string CSampleSearch::findFileInFolder(
    const std::string& folder, const std::string& fileName, const std::atomic<bool>* stop)
{
    // A relative folder would depend on the host's current folder.
    if (fileName.empty() || !plat::isAbsolutePath(folder) || plat::isFileSystemRoot(folder))
        return {};
    // Instrument files made on Windows name samples in any case: without an
    // exact match in this folder's tree, the first name that differs only in
    // case is taken.
    std::string found;
    std::string foundIgnoringCase;
    plat::walkFiles(folder,
        [&](const std::string& path, const std::string& name)
        {
            if (name == fileName)
            {
                found = path;
                // An exact name ends the callback's work with false; every other name returns
                // true. Below, an exact result always takes precedence over foundIgnoringCase.
                return false;
            }
            // Only the first case-only match met during the walk is kept.
            if (foundIgnoringCase.empty() && CNameCase::equalIgnoringCase(name, fileName))
                foundIgnoringCase = path;
            return true;
        },
        stop);
    return found.empty() ? foundIgnoringCase : found;
}

bool CSampleSearch::copyAnswer(const std::string& answer, char buffer[kAnswerBytes])
{
    std::memset(buffer, 0, kAnswerBytes);
    // A NUL inside the answer would end the path early in the buffer, and a 512-byte answer leaves
    // no room for the terminator. In both cases the buffer stays zeroed, which is the empty
    // answer.
    if (answer.empty() || answer.size() >= kAnswerBytes || answer.find('\0') != std::string::npos)
        return false;
    std::memcpy(buffer, answer.data(), answer.size());
    return true;
}
