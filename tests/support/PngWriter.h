#pragma once
// Writes PNG files chunk by chunk, for what an encoder never writes: image data
// that goes on inflating after the last row.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixtures
{

// One chunk: its length, type (four characters), data and CRC.
std::vector<uint8_t> pngChunk(const char* type, const std::vector<uint8_t>& data);

// A 1 x 1 RGBA PNG of the pixel 0xRRGGBBAA whose zlib stream, after the one
// row, inflates to zeroMegabytes MB of zeros before it ends (with its
// checksum right). Its image data is one IDAT chunk, or with zerosInOwnChunks
// an IDAT chunk of the row alone (the same for any count of zeros), one of
// each megabyte of zeros and one that ends the stream.
std::vector<uint8_t> pngInflatingPastItsRow(uint32_t rgba, size_t zeroMegabytes, bool zerosInOwnChunks);

} // namespace fixtures
