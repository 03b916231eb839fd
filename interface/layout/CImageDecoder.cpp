#include "layout/CImageDecoder.h"

#include "layout/CLayoutLimits.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace image_decoder
{

Budget::Budget() : pixels(layout_limits::maxLayoutImagePixels), work(layout_limits::maxLayoutDecodeWork) {}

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

juce::Image decodePng(const void* data, size_t size, Budget& budget)
{
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, data, size) == 0)
        return {};
    const int w = static_cast<int>(juce::jmin(png.width, 0x7fffffffu)), h = static_cast<int>(juce::jmin(png.height, 0x7fffffffu));
    if (!budget.take(w, h))
    {
        png_image_free(&png);
        return {};
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) == 0)
    {
        png_image_free(&png);
        return {};
    }
    juce::Image image(juce::Image::ARGB, w, h, false);
    juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
    {
        const png_byte* src = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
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
