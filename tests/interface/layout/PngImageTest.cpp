// PNG images of a layout: decoded as libpng's own whole-image reader decodes
// them, read no further than their last row, and charged to the layout's
// budget for every byte read and inflated.
#include "CImageDecoder.h"
#include "CLayoutImage.h"
#include "CLayoutLimits.h"
#include "PngWriter.h"

#include <gtest/gtest.h>

#include <cstring>

#include <png.h>
#include <zlib.h>

namespace
{
struct PngSpec
{
    const char* name;
    int w, h;
    int colourType; // PNG_COLOR_TYPE_*
    int depth;
    bool interlace = false;
    bool transparency = false; // tRNS: alphas for half the palette, or the colour of pixel (0, 0)
    int compression = 6;       // zlib level: 0 stores the rows as they are
    bool flushEveryRow = false; // and a chunk of its own for each
    double gamma = 0.0;        // a gAMA chunk when not 0
    bool srgb = false;         // an sRGB chunk
};

int channelsOf(int colourType)
{
    switch (colourType)
    {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1; // palette indices
    }
}

// Sample c of pixel (x, y), within the bit depth: every value differs from its neighbours.
unsigned sampleAt(const PngSpec& s, int x, int y, int c)
{
    const unsigned v = static_cast<unsigned>(x * 7919 + y * 104729 + c * 31337 + x * y * 13);
    if (s.colourType == PNG_COLOR_TYPE_PALETTE)
        return v % (1u << s.depth);
    return s.depth == 16 ? v & 0xffffu : (v >> 3) & ((1u << s.depth) - 1);
}

png_color paletteEntry(int i)
{
    return { static_cast<png_byte>(i * 40 + 3), static_cast<png_byte>(255 - i * 17), static_cast<png_byte>(i * 91) };
}

png_byte paletteAlpha(int i)
{
    return static_cast<png_byte>(i * 29);
}

void appendTo(png_structp png, png_bytep data, size_t size)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// With libpng's writer, which aborts the test on an error of its own.
std::vector<uint8_t> writePng(const PngSpec& s)
{
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &file, appendTo, [](png_structp) {});
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.w), static_cast<png_uint_32>(s.h), s.depth, s.colourType,
                 s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const bool indexed = s.colourType == PNG_COLOR_TYPE_PALETTE;
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    for (int i = 0; indexed && i < 1 << s.depth; ++i)
    {
        palette.push_back(paletteEntry(i));
        alphas.push_back(paletteAlpha(i));
    }
    if (indexed)
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (s.transparency && indexed)
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size() / 2), nullptr);
    else if (s.transparency)
    {
        png_color_16 key {};
        key.gray = key.red = static_cast<png_uint_16>(sampleAt(s, 0, 0, 0));
        key.green = static_cast<png_uint_16>(sampleAt(s, 0, 0, 1));
        key.blue = static_cast<png_uint_16>(sampleAt(s, 0, 0, 2));
        png_set_tRNS(png, info, nullptr, 1, &key);
    }
    if (s.gamma != 0.0)
        png_set_gAMA(png, info, s.gamma);
    if (s.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_set_compression_level(png, s.compression);
    if (s.flushEveryRow)
        png_set_flush(png, 1);
    png_write_info(png, info);

    const int channels = channelsOf(s.colourType);
    const size_t rowBytes = (static_cast<size_t>(s.w) * channels * s.depth + 7) / 8;
    std::vector<std::vector<png_byte>> rows(static_cast<size_t>(s.h), std::vector<png_byte>(rowBytes, 0));
    std::vector<png_bytep> rowPointers;
    for (int y = 0; y < s.h; ++y)
    {
        auto& row = rows[static_cast<size_t>(y)];
        for (int x = 0; x < s.w; ++x)
            for (int c = 0; c < channels; ++c)
            {
                const unsigned v = sampleAt(s, x, y, c);
                const size_t bit = (static_cast<size_t>(x) * channels + c) * s.depth;
                if (s.depth == 16)
                {
                    row[bit / 8] = static_cast<png_byte>(v >> 8);
                    row[bit / 8 + 1] = static_cast<png_byte>(v);
                }
                else // most significant bits first
                    row[bit / 8] |= static_cast<png_byte>(v << (8 - s.depth - bit % 8));
            }
        rowPointers.push_back(row.data());
    }
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

juce::uint32 premultiplied(juce::uint8 r, juce::uint8 g, juce::uint8 b, juce::uint8 a)
{
    juce::PixelARGB p(a, r, g, b);
    p.premultiply();
    return p.getInARGBMaskOrder();
}

// The pixels of libpng's simplified reader for 8-bit RGBA, premultiplied.
std::vector<juce::uint32> libpngPixels(const std::vector<uint8_t>& file)
{
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0)
        return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0)
        return {};
    std::vector<juce::uint32> pixels;
    for (size_t i = 0; i < rgba.size(); i += 4)
        pixels.push_back(premultiplied(rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]));
    return pixels;
}

// The pixels as the file holds them, for the formats that need no conversion
// beyond expansion; empty for the others.
std::vector<juce::uint32> writtenPixels(const PngSpec& s)
{
    if (s.depth != 8 || s.gamma != 0.0 || (s.colourType != PNG_COLOR_TYPE_RGB_ALPHA && s.colourType != PNG_COLOR_TYPE_PALETTE))
        return {};
    std::vector<juce::uint32> pixels;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
        {
            if (s.colourType == PNG_COLOR_TYPE_PALETTE)
            {
                const int i = static_cast<int>(sampleAt(s, x, y, 0));
                const auto c = paletteEntry(i);
                pixels.push_back(premultiplied(c.red, c.green, c.blue, s.transparency && i < (1 << s.depth) / 2 ? paletteAlpha(i) : 255));
            }
            else
                pixels.push_back(premultiplied(static_cast<juce::uint8>(sampleAt(s, x, y, 0)), static_cast<juce::uint8>(sampleAt(s, x, y, 1)),
                                               static_cast<juce::uint8>(sampleAt(s, x, y, 2)), static_cast<juce::uint8>(sampleAt(s, x, y, 3))));
        }
    return pixels;
}

std::vector<juce::uint32> pixelsOf(const juce::Image& image)
{
    std::vector<juce::uint32> pixels;
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            pixels.push_back(reinterpret_cast<const juce::PixelARGB*>(data.getPixelPointer(x, y))->getInARGBMaskOrder());
    return pixels;
}

juce::Image decode(const std::vector<uint8_t>& file, image_decoder::Budget& budget)
{
    return image_decoder::decodePng(file.data(), file.size(), budget);
}

// The chunks of a file, each with its framing: the byte count of each.
std::vector<long long> chunkSizes(const std::vector<uint8_t>& file)
{
    std::vector<long long> sizes;
    for (size_t at = 8; at + 12 <= file.size();)
    {
        const long long length = (static_cast<long long>(file[at]) << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        sizes.push_back(length + 12);
        at += static_cast<size_t>(length) + 12;
    }
    return sizes;
}

// A chunk put in after the header chunk.
std::vector<uint8_t> withChunkAfterHeader(std::vector<uint8_t> file, const std::vector<uint8_t>& chunk)
{
    file.insert(file.begin() + 8 + 25, chunk.begin(), chunk.end());
    return file;
}

// An iCCP chunk whose profile says it is `length` bytes long and inflates to that many.
std::vector<uint8_t> profileChunk(uint32_t length)
{
    std::vector<uint8_t> profile(length, 0);
    for (int i = 0; i < 4; ++i)
        profile[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
    uLongf packedSize = compressBound(length);
    std::vector<uint8_t> data = { 'p', 0, 0 }; // name, end of name, deflate
    data.resize(3 + packedSize);
    compress2(data.data() + 3, &packedSize, profile.data(), length, 9);
    data.resize(3 + packedSize);
    return fixtures::pngChunk("iCCP", data);
}

const juce::uint32 dotColour = 0x336699ccu; // RGBA
} // namespace

TEST(PngImages, DecodeAsLibpngsSimplifiedReaderDoes)
{
    const PngSpec cases[] = {
        { "RGBA 1 x 1", 1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8 },
        { "RGBA 61 x 17", 61, 17, PNG_COLOR_TYPE_RGB_ALPHA, 8 },
        { "RGBA 13 x 11 interlaced", 13, 11, PNG_COLOR_TYPE_RGB_ALPHA, 8, true },
        { "RGBA 1 x 1 interlaced", 1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, true },
        { "RGBA 3 x 2 interlaced (empty passes)", 3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, true },
        { "RGBA 1 x 9 interlaced", 1, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8, true },
        { "RGB 9 x 9 with a transparent colour", 9, 9, PNG_COLOR_TYPE_RGB, 8, false, true },
        { "palette of 16 with transparency", 10, 7, PNG_COLOR_TYPE_PALETTE, 4, false, true },
        { "palette of 256 interlaced", 33, 21, PNG_COLOR_TYPE_PALETTE, 8, true, true },
        { "grey of 1 bit", 17, 3, PNG_COLOR_TYPE_GRAY, 1 },
        { "grey of 2 bits interlaced", 11, 13, PNG_COLOR_TYPE_GRAY, 2, true },
        { "grey with a transparent value", 8, 8, PNG_COLOR_TYPE_GRAY, 8, false, true },
        { "grey and alpha of 16 bits", 5, 6, PNG_COLOR_TYPE_GRAY_ALPHA, 16 },
        { "RGB of 16 bits", 6, 4, PNG_COLOR_TYPE_RGB, 16 },
        { "RGBA of 16 bits interlaced", 19, 9, PNG_COLOR_TYPE_RGB_ALPHA, 16, true },
        { "RGB of 16 bits marked sRGB", 7, 5, PNG_COLOR_TYPE_RGB, 16, false, false, 6, false, 0.0, true },
        { "RGB of 8 bits with linear gamma", 7, 5, PNG_COLOR_TYPE_RGB, 8, false, false, 6, false, 1.0 },
        // The most an honest encoder spends on its rows: stored, one chunk a row.
        { "stored, 1 bit a pixel", 1, 300, PNG_COLOR_TYPE_GRAY, 1, false, false, 0, true },
        { "stored RGBA interlaced", 40, 30, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = writePng(c);
        // An interlaced image as the same image without interlacing: the
        // simplified reader of Debian 12's libpng fills 16-bit ones with
        // pixels of other rows.
        PngSpec progressive = c;
        progressive.interlace = false;
        const auto expected = libpngPixels(c.interlace ? writePng(progressive) : file);
        if (c.interlace && c.depth != 16)
        {
            EXPECT_EQ(libpngPixels(file), expected);
        }
        ASSERT_EQ(expected.size(), static_cast<size_t>(c.w * c.h));
        const auto written = writtenPixels(c);
        if (!written.empty())
        {
            EXPECT_EQ(expected, written);
        }
        const auto image = layout_image::load(file.data(), file.size());
        ASSERT_EQ(image.getWidth(), c.w);
        ASSERT_EQ(image.getHeight(), c.h);
        EXPECT_EQ(pixelsOf(image), expected);
    }
}

// Every PNG byte libpng is given, and every byte inflated, is charged to the
// layout's budget; image data past the last row is never read, let alone
// inflated, however much of it there is.
TEST(PngImages, ReadingEndsAtTheLastRow)
{
    using fixtures::pngInflatingPastItsRow;
    const long long rowBytes = 5; // the filter byte and one RGBA pixel
    const auto profile = profileChunk(4 << 20);
    const struct
    {
        const char* name;
        std::vector<uint8_t> file;
        bool decodes;
        size_t chunksRead; // after the signature
        long long extra;   // charged besides the bytes read and the row
    } cases[] = {
        { "the row alone", pngInflatingPastItsRow(dotColour, 0, true), true, 2, 0 },
        { "the row, then a GB of zeros in chunks of a MB", pngInflatingPastItsRow(dotColour, 1024, true), true, 2, 0 },
        { "the row, then zeros whose last chunk is damaged", [] {
              auto file = pngInflatingPastItsRow(dotColour, 16, true);
              file[file.size() - 12 - 5] ^= 0x40; // the stream's checksum, in the chunk before IEND
              return file;
          }(), true, 2, 0 },
        { "the row and 8 MB of zeros in one chunk", pngInflatingPastItsRow(dotColour, 8, false), true, 2, 0 },
        // Its data outruns the image by far: refused before it is read.
        { "the row and 100 MB of zeros in one chunk", pngInflatingPastItsRow(dotColour, 100, false), false, 1, 0 },
        // A profile that says it is 4 MB long is refused unread; it costs its limit.
        { "a colour profile of 4 MB", withChunkAfterHeader(pngInflatingPastItsRow(dotColour, 0, true), profile), true, 3,
          layout_limits::maxPngProfileBytes },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        image_decoder::Budget budget;
        const long long before = budget.data;
        const auto image = decode(c.file, budget);
        const auto sizes = chunkSizes(c.file);
        ASSERT_GE(sizes.size(), c.chunksRead);
        long long read = 8;
        for (size_t i = 0; i < c.chunksRead; ++i)
            read += sizes[i];
        EXPECT_EQ(before - budget.data, read + rowBytes + c.extra);
        EXPECT_EQ(image.isValid(), c.decodes);
        if (c.decodes)
        {
            ASSERT_EQ(image.getWidth(), 1);
            ASSERT_EQ(image.getHeight(), 1);
            EXPECT_EQ(pixelsOf(image)[0], premultiplied(0x33, 0x66, 0x99, 0xcc));
        }
    }
}

TEST(PngImages, DecodingStopsWhenTheLayoutsDataBudgetRunsOut)
{
    const auto dot = fixtures::pngInflatingPastItsRow(dotColour, 0, true);
    image_decoder::Budget budget;
    const long long start = budget.data;
    ASSERT_TRUE(decode(dot, budget).isValid());
    const long long cost = start - budget.data;
    budget.data = 3 * cost + cost / 2;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(decode(dot, budget).isValid()) << i;
    EXPECT_FALSE(decode(dot, budget).isValid());
    EXPECT_GE(budget.data, 0);
    // Pixels are left, yet a larger image does not fit what is left of the data.
    PngSpec big { "big", 64, 64, PNG_COLOR_TYPE_RGB_ALPHA, 8 };
    EXPECT_FALSE(decode(writePng(big), budget).isValid());
    image_decoder::Budget fresh;
    EXPECT_TRUE(decode(writePng(big), fresh).isValid());
}
