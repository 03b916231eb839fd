#include "CSampleSearch.h"

#include "CFolderList.h"
#include "PlatformDirectory.h"
#include "PlatformFile.h"

#include <cstring>

CSampleSearch::Place CSampleSearch::placeOf(const std::string& samplePath)
{
    const std::string path = plat::nativePath(samplePath);
    const size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        return { std::string(), path };
    return { cut == 0 ? path.substr(0, 1) : path.substr(0, cut), path.substr(cut + 1) };
}

std::string CSampleSearch::findFileInFolders(const std::string& folders, const std::string& fileName)
{
    for (const std::string& folder : CFolderList::split(folders))
    {
        std::string found = findFileInFolder(folder, fileName);
        if (!found.empty())
            return found;
    }
    return {};
}

std::string CSampleSearch::findFileInFolder(const std::string& folder, const std::string& fileName)
{
    // A relative folder would depend on the host's current folder.
    if (fileName.empty() || !plat::isAbsolutePath(folder) || plat::isFileSystemRoot(folder))
        return {};
    std::string found;
    plat::walkFiles(folder,
        [&](const std::string& path, const std::string& name)
        {
            if (name != fileName)
                return true;
            found = path;
            return false;
        });
    return found;
}

bool CSampleSearch::copyAnswer(const std::string& answer, char buffer[kAnswerBytes])
{
    std::memset(buffer, 0, kAnswerBytes);
    if (answer.empty() || answer.size() >= kAnswerBytes || answer.find('\0') != std::string::npos)
        return false;
    std::memcpy(buffer, answer.data(), answer.size());
    return true;
}
