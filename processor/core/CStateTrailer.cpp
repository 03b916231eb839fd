#include "CStateTrailer.h"

#include "MLittleEndian.h"

#include <cstring>

size_t CStateTrailer::bytesToKeep(const uint8_t* data, size_t size)
{
    if (data == nullptr || size < kMagicBytes || std::memcmp(data + size - kMagicBytes, kMagic, kMagicBytes) != 0)
        return size;
    // size field, its data, and the int64 0 in front of it, all inside the state.
    const size_t framing = kMagicBytes + 8 + 8;
    if (size >= framing)
    {
        const uint64_t declared = loadLittleEndian<uint64_t>(data + size - kMagicBytes - 8);
        if (declared <= size - framing)
            return size;
    }
    return size - kMagicBytes;
}
