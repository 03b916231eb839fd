#pragma once
// The block the plug-in framework's VST3 wrapper appends to a saved state: an
// int64 0, its own data, the int64 size of that data and the text
// "JUCEPrivateData" at the very end. The wrapper trusts that size when a state
// comes back; a state whose size does not fit is cut before the wrapper sees
// it, so that it takes the whole state as the plug-in's own.
#include <cstddef>
#include <cstdint>

class CStateTrailer
{
public:
    static constexpr char kMagic[] = "JUCEPrivateData";
    static constexpr size_t kMagicBytes = sizeof(kMagic) - 1;

    // How many bytes of a state to hand to the wrapper: all of them, unless it
    // ends in the trailer's text with a size that reaches before the start
    // (then all but the text).
    static size_t bytesToKeep(const uint8_t* data, size_t size);
};
