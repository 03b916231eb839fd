#pragma once
// Routines the instrument and sample readers share.
#include "PlatformFile.h"

#include <cstdint>
#include <memory>
#include <string>

// Reads one NUL-terminated string field. The text keeps at most limit - 1 bytes;
// a longer run is read on to its NUL (or the end of the file) and the excess
// dropped. length, when given, gets the bytes the field held, kept or not.
std::string readCString(plat::File& file, int32_t limit, int64_t* length = nullptr);

// Opens a UTF-8 path read-only in binary mode. A path of more than 255 UTF-16 units
// fails to open; it is never shortened.
std::unique_ptr<plat::File> openFileUtf8(const std::string& utf8Path);
// Whether openFileUtf8 refuses the path for its length alone.
bool pathTooLongToOpen(const std::string& utf8Path);

// The path a sample is opened under: absolute names stay, relative ones are joined
// to the instrument file's folder ("..\" steps climb it; an instrument path
// without a folder is in the current one). '\' and '/' both separate; the
// joined path uses the platform's separator.
std::string resolveSamplePath(const std::string& sampleName, const std::string& instrumentPath);

// Number of UTF-16 units the UTF-8 text converts to (an invalid byte counts as one unit).
size_t utf16Length(const std::string& utf8);

// A little-endian read; one that the file cannot complete yields 0 and false.
bool readInt32(plat::File& file, int32_t& value);
// Reads exactly bytes into dest; false (dest untouched) when the file ends first.
bool readExact(plat::File& file, void* dest, size_t bytes);
