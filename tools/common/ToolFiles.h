#pragma once
// The files a tool is told to read or write, checked before they are opened:
// a folder, a FIFO or a device is named as such instead of blocking or failing
// obscurely.
#include <cstdint>
#include <string>
#include <vector>

namespace tools
{

// Why the path cannot be read as a file, in a few words ("not found", "a
// folder", "not a regular file", "cannot be opened"); empty when it can.
std::string whyNotReadable(const std::string& path);

// The whole file, at most limit bytes. Throws Failure ("cannot read WHAT PATH: REASON").
std::vector<uint8_t> readWholeFile(const std::string& path, const std::string& what, uint64_t limit);

// Throws Failure when the path names something no file can be written over
// (a folder, a FIFO, a device).
void requireFileToWrite(const std::string& path, const std::string& what);

} // namespace tools
