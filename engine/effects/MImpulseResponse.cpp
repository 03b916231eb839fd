/*
 * Decodes the embedded bytes into floats once, on the first call, into a function-local static;
 * every later call returns a view of that same array.
 */
#include "effects/MImpulseResponse.h"

#include "lumo_res.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace
{

struct DecodedResponse
{
    alignas(32) std::array<float, builtInImpulseResponseLength> values {};
    bool valid = false;
};

DecodedResponse decode()
{
    DecodedResponse decoded;
    // Data whose size is not four bytes per sample is refused, and the result stays invalid.
    if (lumo_res::BuiltInImpulseResponse_f32_size != builtInImpulseResponseLength * 4)
        return decoded;
    const unsigned char* bytes = lumo_res::BuiltInImpulseResponse_f32;
    for (std::size_t i = 0; i < builtInImpulseResponseLength; ++i)
    {
        const unsigned char* b = bytes + 4 * i;
        // Assembled least significant byte first, so the result does not depend on the host's byte
        // order.
        const std::uint32_t bits = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8)
            | (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        std::memcpy(&decoded.values[i], &bits, sizeof(float));
    }
    decoded.valid = true;
    return decoded;
}

} // namespace

std::span<const float> builtInImpulseResponse()
{
    static const DecodedResponse response = decode();
    // Refused data gives an empty span.
    if (!response.valid)
        return {};
    return { response.values.data(), response.values.size() };
}
