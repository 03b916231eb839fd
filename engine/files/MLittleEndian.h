#pragma once
// Values in the little-endian images of files and host state. The engine is
// built for little-endian machines only, where a copy of the bytes is the value.
#include <bit>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "file images are read in place");

// The value of type T stored at p, which need not be aligned.
template<typename T> inline T loadLittleEndian(const void* p)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}
