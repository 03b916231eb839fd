#pragma once
// The whole samples that zones hold in memory, by what was read and how, so
// that zones naming the same sample read the same way hold one buffer. The
// cache keeps no buffer alive: the last zone holding one frees it.
//
// Threads: used by whoever makes zones (the loader, under the instrument's
// structure lock). Buffers are freed where zones are destroyed, under that
// lock too, never on the audio thread.
#include "data/MSampleData.h"

#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class MSampleCache
{
public:
    // What a whole read depends on: the source (a WAVE file by its resolved
    // path, or an audio block by its file and position), the storage width, and
    // the shape the source had when opened.
    struct Key
    {
        uintptr_t container = 0; // the instrument file of an embedded block, by its address
        int64_t blockPosition = 0;
        std::string path; // a WAVE file
        bool use16Bit = false;
        int32_t channels = 0;
        int32_t bytesPerSample = 0;
        int32_t sampleRate = 0;
        int64_t frames = 0;

        auto operator<=>(const Key&) const = default;
    };

    // The buffer a live zone holds for this read; none when no zone holds one.
    std::shared_ptr<const MSampleData> find(const Key& key);
    // Offers a buffer just read in full to the zones that follow.
    void add(const Key& key, const std::shared_ptr<const MSampleData>& data);
    void clear() { entries.clear(); }

private:
    std::map<Key, std::weak_ptr<const MSampleData>> entries;
};
