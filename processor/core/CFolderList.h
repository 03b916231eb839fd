#pragma once
// Folder lists as the settings file stores them: folders separated by ";",
// a folder optionally in double quotes (a ";" inside quotes does not split).
#include <string>
#include <vector>

class CFolderList
{
public:
    // The folders of a list: split at ";" outside double quotes, each token
    // trimmed of white space, empty tokens dropped, then one quote character
    // (double or single) removed from either end.
    static std::vector<std::string> split(const std::string& list);
};
