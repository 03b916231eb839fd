/*
 * Turns a stored folder list into folder paths in two passes. First the text is cut at semicolons
 * that sit outside double quotes. Then each token is trimmed of white space and loses one quote
 * character at either end. Characters are tested byte by byte, so non-ASCII bytes pass through
 * unchanged.
 */
#include "CFolderList.h"

namespace
{

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

std::string trimmed(const std::string& s)
{
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.substr(begin, end - begin);
}

} // namespace

std::vector<std::string> CFolderList::split(const std::string& list)
{
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    for (const char c : list)
    {
        // Only double quotes switch the quoted state. Single quotes are stripped later but never
        // protect a ';'. An unclosed quote keeps the rest of the list in one token.
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted)
        {
            tokens.push_back(current);
            current.clear();
        }
        else
            current += c;
    }
    // The last token is pushed even when it is empty: "a;" gives "a" and "", and the empty one is
    // dropped below.
    tokens.push_back(current);

    std::vector<std::string> folders;
    for (const std::string& token : tokens)
    {
        std::string folder = trimmed(token);
        if (folder.empty())
            continue;
        const size_t dropFront = isQuote(folder.front()) ? 1 : 0;
        const size_t dropBack = isQuote(folder.back()) ? 1 : 0;
        // For example, a token that is just "" becomes empty once both quotes are dropped, so it
        // is skipped.
        if (dropFront + dropBack >= folder.size())
            continue; // nothing but quotes names no folder
        folders.push_back(folder.substr(dropFront, folder.size() - dropFront - dropBack));
    }
    return folders;
}
