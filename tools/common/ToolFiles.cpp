/*
 * Checks paths before a tool reads or writes them, so a folder, missing path or non-regular file
 * gets a short reason instead of a failed or blocking open. readWholeFile uses whyNotReadable's
 * reason, then reads the whole file under a byte limit, and all failures throw Failure as "cannot
 * read/write WHAT PATH: REASON".
 */
#include "ToolFiles.h"

#include "PlatformFile.h"
#include "ToolArguments.h"

namespace tools
{

std::string whyNotReadable(const std::string& path)
{
    // Folder is tested before the regular-file check, so a folder reports "a folder", not "not a
    // regular file".
    if (plat::folderExists(path))
        return "a folder";
    if (!plat::pathExists(path))
        return "not found";
    if (!plat::fileExists(path))
        return "not a regular file";
    if (!plat::File::openRead(path))
        return "cannot be opened";
    return {};
}

std::vector<uint8_t> readWholeFile(const std::string& path, const std::string& what, uint64_t limit)
{
    const std::string why = whyNotReadable(path);
    if (!why.empty())
        throw Failure("cannot read " + what + " " + path + ": " + why);
    const auto file = plat::File::openRead(path);
    // The file is opened again after the check, so this open can still fail.
    if (!file)
        throw Failure("cannot read " + what + " " + path + ": cannot be opened");
    if (static_cast<uint64_t>(file->size()) > limit)
        throw Failure("cannot read " + what + " " + path + ": larger than " + std::to_string(limit >> 20) + " MB");
    std::vector<uint8_t> bytes(static_cast<size_t>(file->size()));
    if (file->read(bytes.data(), bytes.size()) != bytes.size())
        throw Failure("cannot read " + what + " " + path + ": the read failed");
    return bytes;
}

void requireFileToWrite(const std::string& path, const std::string& what)
{
    if (plat::folderExists(path))
        throw Failure("cannot write " + what + " " + path + ": it is a folder");
    // A path that does not exist yet passes; only existing non-folder, non-regular paths are
    // refused.
    if (plat::pathExists(path) && !plat::fileExists(path))
        throw Failure("cannot write " + what + " " + path + ": not a regular file");
}

} // namespace tools
