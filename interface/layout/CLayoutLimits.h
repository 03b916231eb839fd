#pragma once
// Limits on what a layout document (untrusted, from an instrument file) may ask for.
namespace layout_limits
{
// Elements nested deeper than this refuse the document (the parser recurses).
constexpr int maxNestingDepth = 64;
// So do more elements or attributes than this (the parser keeps them all), or
// more distinct tag and attribute names (each new one costs the framework's
// sorted name pool a move of the names after it).
constexpr int maxElements = 65536;
constexpr int maxAttributes = 262144;
constexpr int maxDistinctNames = 8192;
// Panel width and height are clamped to 0..maxPanelSide.
constexpr int maxPanelSide = 4096;
// Control positions are clamped to +-maxControlPosition, sizes to 0..maxControlSide.
constexpr int maxControlPosition = 16384;
constexpr int maxControlSide = 8192;
// Control elements past this many are ignored.
constexpr int maxControls = 2048;
// Images whose header declares more are not decoded.
constexpr int maxImageSide = 16384;
constexpr long long maxImagePixels = 8LL * 1024 * 1024;
// All images of one layout together; images past it are skipped.
constexpr long long maxLayoutImagePixels = 12LL * 1024 * 1024;
// Decoding work of one layout's images, in pixels: each image counts once, a
// progressive JPEG once per scan. Images past it are skipped.
constexpr long long maxLayoutDecodeWork = 16 * maxLayoutImagePixels;
// A JPEG of more scans is refused (encoders write about ten).
constexpr int maxJpegScans = 100;
// A PNG whose image data (its IDAT chunks, 12 bytes of framing each included)
// needs more than pngDataPerByte bytes for each byte its rows inflate to (a
// filter byte a row, every interlace pass), plus pngDataPerRow a row and
// pngDataSlack, is refused. Honest encoders need about one byte a byte: stored
// blocks add 5 bytes per 65,535, a flush or a chunk after every row about 20
// a row, the zlib header and checksum 6, Huffman tables a few hundred.
constexpr long long pngDataPerByte = 4;
constexpr long long pngDataPerRow = 64;
constexpr long long pngDataSlack = 16 * 1024;
// A PNG's colour profile is inflated up to this many bytes; a longer one is
// refused as libpng refuses a damaged one, and the image still decodes. The
// longest profile that libpng recognises as sRGB has 60,988.
constexpr long long maxPngProfileBytes = 64 * 1024;
// PNG bytes of one layout's images: each byte read, each byte their rows
// inflate to, and maxPngProfileBytes for each colour profile. 16-bit RGBA
// rows of maxLayoutImagePixels inflate to 8 bytes a pixel and, stored
// without compression, read as many; this leaves half of that again. Images
// past it are skipped.
constexpr long long maxLayoutPngData = 24 * maxLayoutImagePixels;
// Image elements past this many in one layout are skipped.
constexpr int maxImages = 1024;
// Texts a control or the panel keeps (label and button texts, typefaces,
// codes, ranges, masks, the website) are cut to this many characters.
constexpr int maxTextLength = 1024;
// Label and button texts of one layout together; texts past it are cut.
constexpr int maxLayoutTextLength = 16384;
} // namespace layout_limits
