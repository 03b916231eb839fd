#include "layout/CImageDecoder.h"

#include "layout/CLayoutLimits.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace image_decoder
{

Budget::Budget()
    : pixels(layout_limits::maxLayoutImagePixels)
    , work(layout_limits::maxLayoutDecodeWork)
    , data(layout_limits::maxLayoutPngData)
{
}

bool Budget::take(long long w, long long h)
{
    using namespace layout_limits;
    if (w <= 0 || h <= 0 || w > maxImageSide || h > maxImageSide || w * h > maxImagePixels || w * h > pixels || w * h > work)
        return false;
    pixels -= w * h;
    work -= w * h;
    return true;
}

bool Budget::takeWork(long long amount)
{
    if (amount > work)
        return false;
    work -= amount;
    return true;
}

bool Budget::takeData(long long bytes)
{
    if (bytes > data)
        return false;
    data -= bytes;
    return true;
}

namespace
{
// What one PNG read keeps between libpng's callbacks. Plain C data: libpng
// leaves its calls by longjmp.
struct PngRead
{
    Budget* budget;
    bool sized;               // the header's share of the budget is taken
    png_uint_32 width, height;
    bool interlaced;
    long long rowsLeft;       // rows of all passes still to come
    long long idatAllowed;    // what the IDAT chunks may take
    unsigned char* pixels;    // RGBA rows, malloc'd
    bool finished;            // every row is in pixels
};

void pngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngQuiet(png_structp, png_const_charp) {}

PngRead& readOf(png_structp png)
{
    return *static_cast<PngRead*>(png_get_progressive_ptr(png));
}

// Once libpng has read the header: the image's pixels and the bytes its rows
// inflate to (a filter byte each, every interlace pass), from the budget, and
// what its compressed data may take.
bool takePngHeader(png_structp png, png_infop info, PngRead& read)
{
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    if (png_get_IHDR(png, info, &w, &h, &depth, &type, &interlace, nullptr, nullptr) == 0 || !read.budget->take(w, h))
        return false;
    const bool adam7 = interlace == PNG_INTERLACE_ADAM7;
    const long long pixelBits = static_cast<long long>(png_get_channels(png, info)) * depth;
    long long rows = 0, rowBytes = 0;
    for (int pass = 0; pass < (adam7 ? 7 : 1); ++pass)
    {
        const long long passWidth = adam7 ? PNG_PASS_COLS(w, pass) : w;
        const long long passRows = adam7 ? PNG_PASS_ROWS(h, pass) : h;
        if (passWidth == 0 || passRows == 0)
            continue; // libpng skips an empty pass
        rows += passRows;
        rowBytes += passRows * (1 + (passWidth * pixelBits + 7) / 8);
    }
    if (!read.budget->takeData(rowBytes))
        return false;
    using namespace layout_limits;
    read.sized = true;
    read.width = w;
    read.height = h;
    read.interlaced = adam7;
    read.rowsLeft = rows;
    read.idatAllowed = rowBytes * pngDataPerByte + rows * pngDataPerRow + pngDataSlack;
    return true;
}

// Before the first row: the conversions libpng's simplified reader makes for
// 8-bit RGBA, in its order (16-bit samples taken as linear unless the file
// says otherwise), and the pixels.
void pngInfo(png_structp png, png_infop info)
{
    PngRead& read = readOf(png);
    if (!read.sized)
        png_error(png, "image data before the header");
    const int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);
    if ((type & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, depth == 16 ? PNG_GAMMA_LINEAR : PNG_DEFAULT_sRGB);
    if (depth == 16)
        png_set_scale_16(png);
    if (!alpha)
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_alpha_mode_fixed(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8
        || png_get_rowbytes(png, info) != static_cast<size_t>(read.width) * 4)
        png_error(png, "unexpected row format");
    read.pixels = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(read.width) * read.height * 4));
    if (read.pixels == nullptr)
        png_error(png, "out of memory");
}

// Each row as it is inflated (a row of an interlace pass holds that pass's
// pixels only). After the last one the read ends at once, so nothing that
// follows it in the image data is inflated.
void pngRow(png_structp png, png_bytep row, png_uint_32 rowInPass, int pass)
{
    PngRead& read = readOf(png);
    if (row == nullptr || read.pixels == nullptr || read.rowsLeft <= 0)
        return;
    png_uint_32 y = rowInPass, x = 0, step = 1, count = read.width;
    if (read.interlaced)
    {
        if (pass < 0 || pass > 6)
            png_error(png, "bad pass");
        y = PNG_ROW_FROM_PASS_ROW(rowInPass, pass);
        x = PNG_PASS_START_COL(pass);
        step = 1u << PNG_PASS_COL_SHIFT(pass);
        count = PNG_PASS_COLS(read.width, pass);
    }
    if (y >= read.height)
        png_error(png, "row out of range");
    unsigned char* out = read.pixels + (static_cast<size_t>(y) * read.width + x) * 4;
    for (png_uint_32 i = 0; i < count; ++i, out += step * 4)
        std::memcpy(out, row + static_cast<size_t>(i) * 4, 4);
    if (--read.rowsLeft == 0)
    {
        read.finished = true;
        png_longjmp(png, 1);
    }
}

bool isChunk(const png_byte* type, const char* name)
{
    return std::memcmp(type, name, 4) == 0;
}

// Plain C objects only between setjmp and longjmp. Feeds libpng one whole
// chunk at a time, each charged to the budget first, and stops after the last
// row. True when read.pixels holds every row.
bool readPng(const png_byte* data, size_t size, PngRead& read)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, pngFail, pngQuiet);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr)
    {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0)
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return read.finished;
    }
    png_set_progressive_read_fn(png, &read, pngInfo, pngRow, nullptr);
    png_set_benign_errors(png, 1);
    // The chunks libpng's simplified reader uses; text and the rest are
    // skipped without being inflated or kept.
    static const png_byte used[] = { 'b', 'K', 'G', 'D', 0, 'c', 'H', 'R', 'M', 0, 'g', 'A', 'M', 'A', 0,
                                     'i', 'C', 'C', 'P', 0, 's', 'B', 'I', 'T', 0, 's', 'R', 'G', 'B', 0 };
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, used, static_cast<int>(sizeof(used) / 5));
    png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(layout_limits::maxPngProfileBytes));

    const size_t signature = 8;
    if (size < signature || !read.budget->takeData(signature))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_process_data(png, info, const_cast<png_bytep>(data), signature);
    long long idatBytes = 0;
    for (size_t at = signature; size - at >= 12;)
    {
        const png_uint_32 length = png_get_uint_32(data + at);
        if (length > PNG_UINT_31_MAX || length > size - at - 12)
            break;
        const png_byte* type = data + at + 4;
        const long long bytes = static_cast<long long>(length) + 12;
        if (isChunk(type, "IDAT"))
        {
            // Its checksum too: libpng checks it at the chunk's end, which the
            // chunk that holds the last row never reaches.
            idatBytes += bytes;
            if (idatBytes > read.idatAllowed || crc32(0, type, length + 4) != png_get_uint_32(type + 4 + length))
                break;
        }
        // A colour profile costs what it may inflate to as well.
        if (!read.budget->takeData(bytes + (isChunk(type, "iCCP") ? layout_limits::maxPngProfileBytes : 0)))
            break;
        png_process_data(png, info, const_cast<png_bytep>(data + at), static_cast<size_t>(bytes));
        at += static_cast<size_t>(bytes);
        if (!read.sized && !takePngHeader(png, info, read))
            break;
    }
    // The data ended, or was refused, before the last row.
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
}
} // namespace

juce::Image decodePng(const void* data, size_t size, Budget& budget)
{
    PngRead read {};
    read.budget = &budget;
    const bool complete = readPng(static_cast<const png_byte*>(data), size, read);
    const std::unique_ptr<unsigned char, decltype(&std::free)> pixels(read.pixels, &std::free);
    if (!complete)
        return {};
    const int w = static_cast<int>(read.width), h = static_cast<int>(read.height);
    juce::Image image(juce::Image::ARGB, w, h, false);
    juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
    {
        const unsigned char* src = pixels.get() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
        for (int x = 0; x < w; ++x, src += 4)
        {
            juce::PixelARGB p(src[3], src[0], src[1], src[2]);
            p.premultiply();
            *reinterpret_cast<juce::PixelARGB*>(out.getPixelPointer(x, y)) = p;
        }
    }
    return image;
}

namespace
{
struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr) {}
void jpegQuietLevel(j_common_ptr, int) {}

// Called before each step of reading the input: every new scan costs one pass
// over the image, so a file of endless scans ends at the scan limit or when
// the layout's work budget runs out.
struct JpegProgress
{
    jpeg_progress_mgr manager;
    Budget* budget;
    long long pixelsPerScan;
    int scansPaid;
};

void jpegProgress(j_common_ptr info)
{
    auto* progress = reinterpret_cast<JpegProgress*>(info->progress);
    const int scan = reinterpret_cast<j_decompress_ptr>(info)->input_scan_number;
    while (progress->scansPaid < scan)
    {
        ++progress->scansPaid;
        if (progress->scansPaid > layout_limits::maxJpegScans || !progress->budget->takeWork(progress->pixelsPerScan))
            jpegFail(info);
    }
}

// Plain C objects only between setjmp and longjmp. Returns the RGB rows in a
// malloc'd block (the caller frees it), or null.
unsigned char* readJpeg(const unsigned char* data, unsigned long size, Budget& budget, int& width, int& height)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    JpegProgress progress;
    unsigned char* volatile pixels = nullptr;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFail;
    errors.manager.output_message = jpegQuiet;
    errors.manager.emit_message = jpegQuietLevel;
    if (setjmp(errors.jump) != 0)
    {
        jpeg_destroy_decompress(&info);
        std::free(pixels);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    jpeg_read_header(&info, TRUE);
    // The frame header as the decoder itself read it: the size it will decode.
    if (!budget.take(info.image_width, info.image_height))
    {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    info.out_color_space = JCS_RGB;
    progress.manager.progress_monitor = jpegProgress;
    progress.budget = &budget;
    progress.pixelsPerScan = static_cast<long long>(info.image_width) * info.image_height;
    progress.scansPaid = 1; // the first scan was paid with the image
    info.progress = &progress.manager;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    if (info.output_components != 3 || width != static_cast<int>(info.image_width) || height != static_cast<int>(info.image_height))
    {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    const size_t stride = static_cast<size_t>(width) * 3;
    pixels = static_cast<unsigned char*>(std::malloc(stride * static_cast<size_t>(height)));
    if (pixels == nullptr)
    {
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = pixels + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}
} // namespace

juce::Image decodeJpeg(const void* data, size_t size, Budget& budget)
{
    int w = 0, h = 0;
    unsigned char* pixels = readJpeg(static_cast<const unsigned char*>(data), static_cast<unsigned long>(size), budget, w, h);
    if (pixels == nullptr)
        return {};
    juce::Image image(juce::Image::RGB, w, h, false);
    {
        juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < h; ++y)
        {
            const unsigned char* src = pixels + static_cast<size_t>(y) * static_cast<size_t>(w) * 3;
            for (int x = 0; x < w; ++x, src += 3)
                out.setPixelColour(x, y, juce::Colour(src[0], src[1], src[2]));
        }
    }
    std::free(pixels);
    return image;
}

namespace
{
struct GifSource
{
    const GifByteType* data;
    size_t size, position;
};

int readGifBytes(GifFileType* gif, GifByteType* to, int count)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(juce::jmax(0, count)), source->size - source->position);
    std::memcpy(to, source->data + source->position, n);
    source->position += n;
    return static_cast<int>(n);
}

struct GifCloser
{
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The first image of the file (its own size, placed at the origin), with the
// transparent colour of the control block that comes before it.
juce::Image readFirstGifImage(GifFileType* gif, Budget& budget)
{
    int transparent = -1;
    for (;;)
    {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return {};
        if (record == EXTENSION_RECORD_TYPE)
        {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return {};
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4)
                transparent = (block[1] & 1) != 0 ? block[4] : -1;
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return {};
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return {};
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return {};
        const int w = gif->Image.Width, h = gif->Image.Height;
        if (!budget.take(w, h))
            return {};
        const ColorMapObject* map = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
        juce::PixelARGB palette[256] = {};
        for (int i = 0; map != nullptr && i < juce::jmin(256, map->ColorCount); ++i)
            if (i != transparent)
                palette[i] = juce::PixelARGB(255, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);

        std::vector<GifPixelType> line(static_cast<size_t>(w));
        juce::Image image(juce::Image::ARGB, w, h, true);
        juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
        auto readRow = [&](int y) {
            if (DGifGetLine(gif, line.data(), w) == GIF_ERROR)
                return false;
            auto* row = reinterpret_cast<juce::PixelARGB*>(out.getLinePointer(y));
            for (int x = 0; x < w; ++x)
                row[x] = palette[line[static_cast<size_t>(x)]];
            return true;
        };
        if (gif->Image.Interlace)
        {
            static const int start[] = { 0, 4, 2, 1 }, step[] = { 8, 8, 4, 2 };
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < h; y += step[pass])
                    if (!readRow(y))
                        return {};
        }
        else
        {
            for (int y = 0; y < h; ++y)
                if (!readRow(y))
                    return {};
        }
        return image;
    }
}
} // namespace

juce::Image decodeGif(const void* data, size_t size, Budget& budget)
{
    GifSource source { static_cast<const GifByteType*>(data), size, 0 };
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, readGifBytes, &error));
    if (gif == nullptr)
        return {};
    return readFirstGifImage(gif.get(), budget);
}

} // namespace image_decoder
