#pragma once
// Large test inputs that cost next to nothing: sparse sample files, and a way
// to see how much of them a load read.
#include <cstdint>
#include <string>

namespace fixtures
{

// A 16-bit mono 44.1 kHz WAVE file with dataBytes of sample data that is a
// hole in the file: no space on disk, read as silence.
bool writeSparseWave16(const std::string& path, uint32_t dataBytes);

// Bytes this process has read through read calls so far; 0 where the system
// does not tell.
long long bytesReadByProcess();

// A folder for large fixtures: memory-backed storage when there is some (tens
// of thousands of folders are made and removed there in moments), else the
// temporary folder. Created fresh; the caller removes it.
std::string largeFixtureFolder(const std::string& prefix);

} // namespace fixtures
