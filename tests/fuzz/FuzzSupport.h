#pragma once
// Shared by the fuzz targets: each run writes its input to a file of its own in a
// per-process folder that also holds two small WAVE files for external instruments.
#include "WaveWriter.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz_support
{

inline const std::string& workFolder()
{
    static const std::string* const dir = []
    {
        const auto d = std::filesystem::temp_directory_path() / ("lumo_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(d);
        fixtures::WaveDescription a;
        a.channels = 2;
        for (int i = 0; i < 64; ++i)
            a.samples.push_back(i * 500 - 16000);
        a.withSampler = true;
        a.loops = { { 8, 48 } };
        fixtures::writeWave((d / "a.wav").string(), a);
        fixtures::WaveDescription b;
        b.bits = 24;
        b.samples.assign(40, 12345);
        fixtures::writeWave((d / "b.wav").string(), b);
        std::atexit(
            []
            {
                std::error_code ec;
                std::filesystem::remove_all(workFolder(), ec);
            });
        return new std::string(d.string());
    }();
    return *dir;
}

inline std::string writeInput(const uint8_t* data, size_t size, const char* name)
{
    const std::string path = workFolder() + "/" + name;
    fixtures::writeFile(path, std::vector<uint8_t>(data, data + size));
    return path;
}

} // namespace fuzz_support
