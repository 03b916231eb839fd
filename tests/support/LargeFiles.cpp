/*
 * Writes a 16-bit mono WAVE header and then lengthens the file to its full size without writing
 * the data. Also reads this process's read counter from /proc and makes a uniquely named folder,
 * preferring /dev/shm.
 */
#include "LargeFiles.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace fixtures
{
namespace
{

void put32(std::ofstream& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void put16(std::ofstream& out, uint16_t v)
{
    out.put(static_cast<char>(v & 0xFF));
    out.put(static_cast<char>(v >> 8));
}

} // namespace

bool writeSparseWave16(const std::string& path, uint32_t dataBytes)
{
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write("RIFF", 4);
        // The RIFF size counts everything after its own 8 bytes: the remaining 36 header bytes
        // plus the data.
        put32(out, 36 + dataBytes);
        out.write("WAVEfmt ", 8);
        put32(out, 16);
        put16(out, 1); // integer PCM
        put16(out, 1); // mono
        put32(out, 44100);
        // Byte rate and block align for 16-bit mono: 2 bytes per frame, 88200 bytes per second.
        put32(out, 44100 * 2);
        put16(out, 2);
        put16(out, 16);
        out.write("data", 4);
        put32(out, dataBytes);
        if (!out)
            return false;
    }
    std::error_code error;
    // Growing the file past its 44 written bytes leaves a hole that reads back as zeros.
    fs::resize_file(path, 44 + static_cast<uintmax_t>(dataBytes), error);
    return !error;
}

long long bytesReadByProcess()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    // The file is read as key and value pairs, and only rchar is returned; a missing file or key
    // gives 0.
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

std::string largeFixtureFolder(const std::string& prefix)
{
    std::error_code error;
    const fs::path shm = "/dev/shm";
    const fs::path base = fs::is_directory(shm, error) ? shm : fs::temp_directory_path();
    std::random_device random;
    for (;;)
    {
        const fs::path folder = base / (prefix + "-" + std::to_string(random()));
        // create_directory returns false without an error when the name already exists, so another
        // random name is tried; any real error returns an empty string.
        if (fs::create_directory(folder, error))
            return folder.string();
        if (error)
            return {};
    }
}

} // namespace fixtures
