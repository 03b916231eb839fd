/*
 * Decodes PNG and JPEG bytes held in memory into framework images and turns any decoder failure
 * into a null image. PNG goes through libpng's simplified read API as 8-bit RGBA and is
 * premultiplied into an ARGB image. For JPEG, readJpeg routes libjpeg's fatal errors through a
 * longjmp back into itself and returns a malloc'd block of RGB rows, which decodeJpeg copies into
 * an image and then frees.
 */
#include "CImageDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace image_decoder
{

juce::Image decodePng(const void* data, size_t size)
{
    png_image png;
    std::memset(&png, 0, sizeof(png));
    // The simplified API needs the version field set and every other field zeroed, which the
    // memset above does.
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, data, size) == 0)
        return {};
    // The format is chosen after the header read and before PNG_IMAGE_SIZE, because that macro
    // sizes the buffer from it: four bytes per pixel here.
    png.format = PNG_FORMAT_RGBA;
    const int w = static_cast<int>(png.width), h = static_cast<int>(png.height);
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(png));
    // A row stride of 0 asks for tightly packed rows of width * 4 bytes each, which is the layout
    // the copy loop below assumes.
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
            // libpng gives R, G, B, A in that order, and the framework's ARGB images hold
            // premultiplied pixels, so each pixel is premultiplied before it is stored.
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
    // Takes the place of libjpeg's default fatal-error handler, which exits the process, and jumps
    // back to the setjmp in readJpeg instead.
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr) {}
void jpegQuietLevel(j_common_ptr, int) {}

// Plain C objects only between setjmp and longjmp. Returns the RGB rows in a
// malloc'd block (the caller frees it), or null.
unsigned char* readJpeg(const unsigned char* data, unsigned long size, int& width, int& height)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    // The pointer is volatile so that a value set after setjmp is still reliable when longjmp
    // returns there, and the error path can free it.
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
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    // Output that is not three-component or has no positive size is refused here, without a
    // longjmp.
    if (info.output_components != 3 || width <= 0 || height <= 0)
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
        // Each scanline lands in its own row, found from output_scanline, which libjpeg advances
        // after each row it reads.
        JSAMPROW row = pixels + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}
} // namespace

juce::Image decodeJpeg(const void* data, size_t size)
{
    int w = 0, h = 0;
    unsigned char* pixels = readJpeg(static_cast<const unsigned char*>(data), static_cast<unsigned long>(size), w, h);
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

} // namespace image_decoder
