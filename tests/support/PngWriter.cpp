/*
 * Builds PNG files from hand-made chunks. pngChunk frames data with its length, type and CRC.
 * pngInflatingPastItsRow assembles a zlib stream from separately deflated pieces: the row, one
 * compressed megabyte of zeros reused as often as asked, and an empty final block. It adds a
 * hand-written zlib header and an Adler-32 computed by combining, so many megabytes of inflated
 * output cost one compression.
 */
#include "PngWriter.h"

#include <cstring>

#include <zlib.h>

namespace fixtures
{
namespace
{
void putBigEndian32(std::vector<uint8_t>& bytes, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(v >> shift));
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Raw deflate blocks of the bytes, from a fresh stream: with Z_FULL_FLUSH they
// end on a byte and refer to nothing before them, so they may follow any such
// piece; with Z_FINISH they end the stream.
std::vector<uint8_t> deflatePiece(const uint8_t* bytes, size_t size, int flush)
{
    z_stream z {};
    // Window bits of -15 give raw deflate, with no zlib header or checksum of its own; level 9,
    // memory level 9.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    // deflateBound covers the compressed data; the extra 64 bytes leave room for the flush marker
    // or the final block.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(size)) + 64);
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    // Keeps only the bytes deflate actually wrote.
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}
} // namespace

std::vector<uint8_t> pngChunk(const char* type, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> chunk;
    chunk.reserve(data.size() + 12);
    putBigEndian32(chunk, static_cast<uint32_t>(data.size()));
    for (int i = 0; i < 4; ++i)
        chunk.push_back(static_cast<uint8_t>(type[i]));
    append(chunk, data);
    // The CRC covers the type and the data, not the length.
    putBigEndian32(chunk, static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4))));
    return chunk;
}

std::vector<uint8_t> pngInflatingPastItsRow(uint32_t rgba, size_t zeroMegabytes, bool zerosInOwnChunks)
{
    // Filter byte 0, then the pixel's four bytes from most to least significant.
    const uint8_t row[] = { 0, static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
                            static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba) };
    std::vector<uint8_t> first = { 0x78, 0xda }; // zlib: deflate, 32 KB window
    append(first, deflatePiece(row, sizeof(row), Z_FULL_FLUSH));
    const size_t megabyte = size_t { 1 } << 20;
    const std::vector<uint8_t> zeros(megabyte, 0);
    const auto zeroPiece = deflatePiece(zeros.data(), zeros.size(), Z_FULL_FLUSH);
    auto last = deflatePiece(nullptr, 0, Z_FINISH);
    // The checksum must cover the whole inflated stream: the row, then each zero megabyte folded
    // in without recomputing it.
    uLong adler = adler32(1, row, sizeof(row));
    const uLong zerosAdler = adler32(1, zeros.data(), static_cast<uInt>(megabyte));
    for (size_t i = 0; i < zeroMegabytes; ++i)
        adler = adler32_combine(adler, zerosAdler, static_cast<z_off_t>(megabyte));
    // The Adler-32 is written big-endian after the final block, ending the zlib stream.
    putBigEndian32(last, static_cast<uint32_t>(adler));

    std::vector<uint8_t> png = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    // Width 1, height 1, bit depth 8, colour type 6 (RGBA), with the default compression, filter
    // and interlace methods.
    append(png, pngChunk("IHDR", { 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0 }));
    if (zerosInOwnChunks)
    {
        append(png, pngChunk("IDAT", first));
        for (size_t i = 0; i < zeroMegabytes; ++i)
            append(png, pngChunk("IDAT", zeroPiece));
        append(png, pngChunk("IDAT", last));
    }
    else
    {
        std::vector<uint8_t> data = first;
        for (size_t i = 0; i < zeroMegabytes; ++i)
            append(data, zeroPiece);
        append(data, last);
        append(png, pngChunk("IDAT", data));
    }
    append(png, pngChunk("IEND", {}));
    return png;
}

} // namespace fixtures
