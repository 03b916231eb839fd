// Layouts are untrusted input from instrument files: none of these may crash,
// hang or allocate without bound. Each gives a format error, no image, or a
// clamped value.
#include "InterfaceTestSupport.h"
#include "CLayoutImage.h"
#include "CLayoutLimits.h"
#include "PlatformMemory.h"
#include "PngWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <gif_lib.h>
#include <jpeglib.h>

using namespace interface_test;

namespace
{
// Bitwise CRC-32 over the reflected polynomial, starting from all ones and inverting the result,
// as PNG chunk checksums are computed. The mask term is all ones when the low bit is set and zero
// otherwise, so each step needs no branch.
juce::uint32 crc32(const juce::uint8* data, size_t size)
{
    juce::uint32 crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Stores v most significant byte first, the byte order of PNG header fields.
void putBE32(juce::uint8* p, juce::uint32 v)
{
    p[0] = juce::uint8(v >> 24); p[1] = juce::uint8(v >> 16); p[2] = juce::uint8(v >> 8); p[3] = juce::uint8(v);
}

// Encodes a blank RGB image of w x h with the given JUCE format and returns the file's bytes.
juce::MemoryBlock encoded(juce::ImageFileFormat& format, int w, int h)
{
    juce::Image image(juce::Image::RGB, w, h, true);
    juce::MemoryOutputStream out;
    format.writeImageToStream(image, out);
    return out.getMemoryBlock();
}

juce::MemoryBlock pngOf(int w, int h)
{
    juce::PNGImageFormat png;
    return encoded(png, w, h);
}

// A real PNG whose header (with a correct checksum) declares w x h.
juce::MemoryBlock pngDeclaring(juce::uint32 w, juce::uint32 h)
{
    juce::PNGImageFormat png;
    auto block = encoded(png, 2, 2);
    auto* d = static_cast<juce::uint8*>(block.getData());
    // In a PNG the IHDR type sits at 12, after the 8-byte signature and 4-byte length, with the
    // width at 16 and the height at 20. Its checksum at 29 covers the 17 bytes of type and data
    // from 12. It is recomputed after the patch so the header passes its own check while the pixel
    // data stays 2 x 2.
    putBE32(d + 16, w);
    putBE32(d + 20, h);
    putBE32(d + 29, crc32(d + 12, 17));
    return block;
}

juce::MemoryBlock jpegDeclaring(int w, int h)
{
    juce::JPEGImageFormat jpeg;
    auto block = encoded(jpeg, 16, 16);
    auto* d = static_cast<juce::uint8*>(block.getData());
    // Patches the first baseline frame header (FF C0). Height sits 5 bytes past the marker and
    // width 7 past it, each two bytes high first. If no such marker is found, the file is returned
    // unchanged.
    for (size_t i = 2; i + 9 < block.getSize(); ++i)
        if (d[i] == 0xff && d[i + 1] == 0xc0)
        {
            d[i + 5] = juce::uint8(h >> 8); d[i + 6] = juce::uint8(h);
            d[i + 7] = juce::uint8(w >> 8); d[i + 8] = juce::uint8(w);
            break;
        }
    return block;
}

juce::MemoryBlock gifDeclaring(int w, int h)
{
    // Whatever w and h are, the bytes after the image descriptor stay the same, so a large
    // declared size comes with a tiny payload.
    const juce::uint8 bytes[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
                                  0, 0, 0, 255, 255, 255,                          // palette
                                  '!', 0xf9, 4, 1, 0, 0, 0, 0,                      // transparency
                                  ',', 0, 0, 0, 0, juce::uint8(w), juce::uint8(w >> 8), juce::uint8(h), juce::uint8(h >> 8), 0,
                                  2, 2, 0x44, 0x01, 0, ';' };
    return juce::MemoryBlock(bytes, sizeof(bytes));
}

// A JPEG whose frame header says w x h, behind an "FF 00" pair (which the
// decoder skips) and a comment holding a frame header for 16 x 16.
juce::MemoryBlock jpegDisguised(int w, int h)
{
    const auto real = jpegDeclaring(w, h);
    const juce::uint8 head[] = { 0xff, 0xd8, 0xff, 0x00, 0x00, 0x06, 0xff, 0xfe, 0x00, 0x0f,
                                 0xff, 0xc0, 0x00, 0x0b, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00 };
    juce::MemoryBlock block(head, sizeof(head));
    // Drops the real file's first two bytes, its start-of-image marker, so the spliced file opens
    // with head alone.
    block.append(static_cast<const char*>(real.getData()) + 2, real.getSize() - 2);
    return block;
}

// A progressive JPEG of a flat w x h picture (grey, or colour with 3
// components) whose last scan is repeated until the file has `scans` scans.
juce::MemoryBlock progressiveJpeg(int w, int h, int components, int scans)
{
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = components;
    c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    // Number of scans the simple progression script writes. A requested count at or below this
    // adds nothing, as the decode test's 0 relies on.
    const int written = c.num_scans;
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w * components), 128);
    // Every row is the same, so the picture is flat. In colour, each pixel's bytes are 40, 100 and
    // 160, that is 40 + 60 × channel.
    for (size_t i = 0; components == 3 && i < row.size(); ++i)
        row[i] = static_cast<unsigned char>(40 + i % 3 * 60); // one colour throughout
    while (c.next_scanline < c.image_height)
    {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Copied out before the libjpeg buffer is freed.
    const std::string file(reinterpret_cast<const char*>(out), outSize);
    std::free(out);
    // lastScan is where the last start-of-scan marker begins, and end stops before the two-byte
    // end-of-image marker. Each copy of [lastScan, end) is therefore a whole scan, re-inserted
    // ahead of that marker.
    const size_t lastScan = file.rfind("\xff\xda"), end = file.size() - 2; // before the closing marker
    std::string bytes = file.substr(0, end);
    for (int i = written; i < scans; ++i)
        bytes += file.substr(lastScan, end - lastScan);
    bytes += file.substr(end);
    return juce::MemoryBlock(bytes.data(), bytes.size());
}

// giflib's output callback: it appends to the MemoryBlock given to EGifOpen, and returning count
// reports that every byte was taken.
int writeToBlock(GifFileType* gif, const GifByteType* bytes, int count)
{
    static_cast<juce::MemoryBlock*>(gif->UserData)->append(bytes, static_cast<size_t>(count));
    return count;
}

// A GIF of w x h palette indices (row by row) over the given colours, with the
// given transparent index (-1: none), written in interlaced order when asked.
juce::MemoryBlock gifOf(int w, int h, const std::vector<GifByteType>& indices, const std::vector<juce::Colour>& colours,
                        int transparent = -1, bool interlace = false)
{
    juce::MemoryBlock block;
    int error = 0;
    GifFileType* gif = EGifOpen(&block, writeToBlock, &error);
    // Eight entries to match the 3-bit colour resolution given below; entries past the given
    // colours stay zero.
    std::vector<GifColorType> entries(8);
    for (size_t i = 0; i < colours.size(); ++i)
        entries[i] = { colours[i].getRed(), colours[i].getGreen(), colours[i].getBlue() };
    ColorMapObject* map = GifMakeMapObject(8, entries.data());
    // Selects GIF89, the version the graphics-control extension belongs to.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, w, h, 3, 0, map);
    if (transparent >= 0)
    {
        // Graphics-control block with its transparency flag set and the transparent index in its
        // last byte.
        const GifByteType control[] = { 1, 0, 0, static_cast<GifByteType>(transparent) };
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, sizeof(control), control);
    }
    EGifPutImageDesc(gif, 0, 0, w, h, interlace, nullptr);
    std::vector<int> rows;
    if (interlace)
    {
        // GIF's four interlace passes. For h = 10 the rows go out as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9,
        // so the decoder must put each line back in its place.
        for (const auto& [start, step] : { std::pair { 0, 8 }, { 4, 8 }, { 2, 4 }, { 1, 2 } })
            for (int y = start; y < h; y += step)
                rows.push_back(y);
    }
    else
        for (int y = 0; y < h; ++y)
            rows.push_back(y);
    for (int y : rows)
        EGifPutLine(gif, const_cast<GifByteType*>(indices.data()) + y * w, w);
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return block;
}

std::string textOf(const juce::MemoryBlock& block)
{
    return layout_image::encodeText(block.getData(), block.getSize()).toStdString();
}

// The id becomes the element's name, so 3 gives <3>text</3>.
std::string imageElement(int id, const std::string& text)
{
    const auto tag = std::to_string(id);
    return std::string("<").append(tag).append(">").append(text).append("</").append(tag).append(">");
}

// Puts the block in as image 1. The default meter names that id through its attribute 1, so the
// image is referenced as well as listed.
std::string imagesWith(const juce::MemoryBlock& block, const std::string& controls = "<meter 1=\"1\"/>")
{
    return layoutWith("<Images><1>" + textOf(block) + "</1></Images>" + controls);
}

// A root holding `count` empty elements.
std::string manyElements(int count)
{
    // With the root this makes count + 1 elements, which the exact-limit test below accounts for.
    std::string s = "<Player>";
    for (int i = 0; i < count; ++i)
        s += "<a/>";
    return s + "</Player>";
}

// One element with `count` attributes of one name, or of distinct names (the
// last in sort order first).
std::string manyAttributes(int count, bool distinct)
{
    // With distinct names, count 3 gives <a n3="" n2="" n1=""/>. Without them, the one name n
    // repeats count times.
    std::string s = "<Player><a";
    for (int i = count; i > 0; --i)
        s.append(" n").append(distinct ? std::to_string(i) : "").append("=\"\"");
    return s + "/></Player>";
}

std::string nested(int depth)
{
    // With the root this makes depth + 1 levels of nesting.
    std::string s = "<Player>";
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s + "</Player>";
}

// What loading must end in: the format-error fallback, a layout that loaded with no image kept, or
// a clean load with no errors.
enum class Outcome { formatError, noImage, loads };

struct HostileCase
{
    const char* name;
    std::string layout;
    Outcome outcome;
    // Run on the GUI after the outcome checks, for cases that pin a clamped or cut value.
    std::function<void(CPlayerGUI&)> check;
    juce::MemoryBlock background = {}; // the instrument's own image, none when empty
};

// Texts a control keeps, cut to the limit.
void expectCut(const juce::String& text)
{
    // Exactly the limit, so a longer text was cut rather than dropped.
    EXPECT_EQ(text.length(), layout_limits::maxTextLength);
}

std::vector<HostileCase> hostileCases()
{
    std::vector<HostileCase> cases;
    // The first three cases write image texts directly instead of encoding a file. This reaches
    // the count parsing with a value that is negative, one larger than its text, and one past any
    // 64-bit integer.
    cases.push_back({ "negative image count", layoutWith("<Images><1>-5.AAAAAAAA</1></Images><meter 1=\"1\"/>"), Outcome::noImage, {} });
    cases.push_back({ "image count beyond its text", layoutWith("<Images><1>2000000000.AAAA</1></Images><meter 1=\"1\"/>"), Outcome::noImage, {} });
    cases.push_back({ "image count overflowing", layoutWith("<Images><1>999999999999999999999.AA</1></Images>"), Outcome::noImage, {} });
    cases.push_back({ "PNG declaring 60000 x 60000", imagesWith(pngDeclaring(60000, 60000)), Outcome::noImage, {} });
    // 0x80000000 is 2^31, one past the largest signed 32-bit int.
    cases.push_back({ "PNG declaring 2^31 wide", imagesWith(pngDeclaring(0x80000000u, 1)), Outcome::noImage, {} });
    cases.push_back({ "JPEG declaring 60000 x 60000", imagesWith(jpegDeclaring(60000, 60000)), Outcome::noImage, {} });
    cases.push_back({ "GIF declaring 65535 x 65535", imagesWith(gifDeclaring(65535, 65535)), Outcome::noImage, {} });
    // 30 bytes stop one byte into the IHDR checksum: signature 8, length 4, type 4 and data 13
    // make 29.
    cases.push_back({ "truncated PNG", imagesWith(juce::MemoryBlock(pngDeclaring(2, 2).getData(), 30)), Outcome::noImage, {} });
    {
        auto damaged = pngOf(16, 16);
        static_cast<juce::uint8*>(damaged.getData())[damaged.getSize() - 20] ^= 0x5a; // inside IDAT: checksum fails
        cases.push_back({ "PNG with a damaged chunk", imagesWith(damaged), Outcome::noImage, {} });
        juce::JPEGImageFormat jpeg;
        auto cut = encoded(jpeg, 64, 64);
        // A JPEG cut in half is still expected to load without error, unlike the damaged PNG.
        cases.push_back({ "JPEG cut short", imagesWith(juce::MemoryBlock(cut.getData(), cut.getSize() / 2)), Outcome::loads, {} });
        auto scrambled = encoded(jpeg, 64, 64);
        // Overwrites every byte from 2 to 39, right after the start marker, with a fixed pattern.
        for (size_t i = 2; i < 40; ++i)
            static_cast<juce::uint8*>(scrambled.getData())[i] = static_cast<juce::uint8>(i * 37);
        cases.push_back({ "JPEG with scrambled tables", imagesWith(scrambled), Outcome::noImage, {} });
    }
    {
        // Image data that goes on inflating after the one row: refused when it
        // outruns the image by far, never read past the row otherwise (the
        // damaged chunk at its end would refuse the image).
        const auto block = [](const std::vector<uint8_t>& bytes) { return juce::MemoryBlock(bytes.data(), bytes.size()); };
        cases.push_back({ "1 x 1 PNG whose IDAT chunk inflates to 100 MB of zeros after the row",
                          imagesWith(block(fixtures::pngInflatingPastItsRow(0x336699ccu, 100, false))), Outcome::noImage, {} });
        auto tail = fixtures::pngInflatingPastItsRow(0x336699ccu, 1024, true);
        tail[tail.size() - 17] ^= 0x40; // in the last IDAT chunk
        cases.push_back({ "1 x 1 PNG whose row is followed by IDAT chunks of a GB of zeros, the last damaged",
                          imagesWith(block(tail)), Outcome::loads, [](CPlayerGUI& gui) {
                              ASSERT_EQ(gui.images.size(), 1);
                              EXPECT_EQ(gui.images[0].getWidth(), 1);
                              // 0xcc is the last byte of the 0x336699cc given to the fixture, so
                              // the one row must have decoded intact despite the damage further
                              // on.
                              EXPECT_EQ(gui.images[0].getPixelAt(0, 0).getAlpha(), 0xcc);
                          } });
    }
    cases.push_back({ "deep nesting", nested(200000), Outcome::formatError, {} });
    // Each entity repeats the one before ten times, so d is 10,000 characters. The attribute would
    // grow to 80,000 from a few hundred bytes of input, and the layout is expected to end in a
    // format error.
    cases.push_back({ "DOCTYPE with entities",
                      "<!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                      "<Player website=\"&d;&d;&d;&d;&d;&d;&d;&d;\"/>",
                      Outcome::formatError, {} });
    cases.push_back({ "processing instruction before text in an element", layoutWith("<label/><?pi?>text"), Outcome::formatError, {} });
    cases.push_back({ "processing instruction among attributes",
                      "<Player><label x=\"1\" w<?xml version=\"1.0\"?>\n<player/></Player>", Outcome::formatError, {} });
    // Found by the fuzzer: a stray quote in a broken tag hides the instruction
    // from anything that follows the quoting, and the parser then never ends.
    cases.push_back({ "processing instruction behind an unbalanced quote",
                      "<player>\n<l\x9b\x9d 173\" y=\"62\" wi<?xml version=\"1.0\"?>dth=\"286\" 8=\"\"/>\n"
                      "<label x=\"149\"\n<player>\n<label x=\"173\" height=\"21 width=\"317\"/>\n",
                      Outcome::formatError, {} });
    {
        std::string many;
        for (int i = 0; i < 3000; ++i)
            many += "<vu/>";
        // 3,000 meters are asked for and 2,048 are expected to be kept.
        cases.push_back({ "thousands of VU meters", layoutWith(many), Outcome::loads, [](CPlayerGUI& gui) {
                             EXPECT_EQ(gui.meters.size(), 2048);
                             // One decoded filmstrip serves them all.
                             EXPECT_EQ(gui.meters[0]->getImage().getPixelData(), gui.meters[2047]->getImage().getPixelData());
                         } });
    }
    {
        // Each image is within the cap, but together they are not: 3.24M pixels each, 12M in all.
        const auto bigPng = pngOf(1800, 1800);
        const auto big = textOf(bigPng);
        std::string images = "<Images>";
        for (int id = 1; id <= 4; ++id)
            images += imageElement(id, big);
        // Three images make 9.72M pixels and load. The fourth would bring the total to 12.96M, so
        // the budget lies between these, and the fourth meter falls back.
        cases.push_back({ "images over the layout's pixel budget",
                          layoutWith(images + "</Images><meter 1=\"1\"/><meter 1=\"2\"/><meter 1=\"3\"/><meter 1=\"4\"/>"),
                          Outcome::loads, [](CPlayerGUI& gui) {
                              EXPECT_EQ(gui.images.size(), 3);
                              EXPECT_EQ(gui.meters[2]->getImage().getWidth(), 1800);
                              EXPECT_EQ(gui.meters[3]->getImage().getWidth(), 2); // the built-in bar
                          } });
    }
    // The size the decoder reads is the one checked: a disguised frame header changes nothing.
    cases.push_back({ "JPEG whose size hides behind a skipped byte pair", imagesWith(jpegDisguised(16000, 16000)), Outcome::noImage, {} });
    // The fifth field passes the disguised file as the instrument's own background instead of a
    // layout image; the layout itself is empty.
    cases.push_back({ "background JPEG whose size hides behind a skipped byte pair", layoutWith(""), Outcome::loads,
                      [](CPlayerGUI& gui) { EXPECT_FALSE(gui.background.isValid()); }, jpegDisguised(16000, 16000) });
    // A large grey picture with 25,000 scans must give no image within the deadline and memory
    // bound below.
    cases.push_back({ "progressive JPEG of 25,000 scans", imagesWith(progressiveJpeg(2800, 2800, 1, 25000)), Outcome::noImage, {} });
    cases.push_back({ "small JPEG of more scans than encoders write",
                      imagesWith(progressiveJpeg(16, 16, 1, layout_limits::maxJpegScans + 1)), Outcome::noImage, {} });
    {
        // Each within the scan limit and the pixel budget; the third passes the decoding budget.
        const auto scans = textOf(progressiveJpeg(1000, 1000, 1, 90));
        cases.push_back({ "progressive JPEGs over the layout's decoding budget",
                          layoutWith("<Images><1>" + scans + "</1><2>" + scans + "</2><3>" + scans
                                     + "</3></Images><meter 1=\"1\"/><meter 1=\"2\"/><meter 1=\"3\"/>"),
                          Outcome::loads, [](CPlayerGUI& gui) {
                              EXPECT_EQ(gui.images.size(), 2);
                              EXPECT_EQ(gui.meters[1]->getImage().getWidth(), 1000);
                              EXPECT_EQ(gui.meters[2]->getImage().getWidth(), 2); // the built-in bar
                          } });
    }
    {
        // Many tiny images (of 6,000 ids, repeated): only so many are decoded,
        // and finding and pruning them stays linear.
        const auto dot = textOf(pngOf(1, 1));
        std::string body = "<Images>";
        for (int i = 0; i < 20000; ++i)
            body += imageElement(i % 6000 + 1, dot);
        body += "</Images>";
        // Meters name ids 1 to maxControls - 1 and then 6000, making maxControls meters. The check
        // expects the last one on the built-in bar.
        for (int id = 1; id < layout_limits::maxControls; ++id)
            body += "<meter 1=\"" + std::to_string(id) + "\"/>";
        body += "<meter 1=\"6000\"/>";
        cases.push_back({ "20,000 images and 2,048 meters", layoutWith(body), Outcome::loads, [](CPlayerGUI& gui) {
                             // Every image read is named; those past the limit are never read.
                             EXPECT_EQ(gui.images.size(), layout_limits::maxImages);
                             EXPECT_EQ(gui.meters[0]->getImage().getWidth(), 1);
                             EXPECT_EQ(gui.meters[layout_limits::maxImages - 1]->getImage().getWidth(), 1);
                             EXPECT_EQ(gui.meters[layout_limits::maxImages]->getImage().getWidth(), 2);
                             EXPECT_EQ(gui.meters[layout_limits::maxControls - 1]->getImage().getWidth(), 2);
                         } });
    }
    {
        // 10 << 20 is 10,485,760 characters, 4 << 20 is 4,194,304 and 1 << 20 is 1,048,576.
        const std::string tenMb(10 << 20, 'W'), fourMb(4 << 20, 'W'), oneMb(1 << 20, '7');
        cases.push_back({ "label text of 10 MB", layoutWith("<label width=\"300\" height=\"60\" 8=\"" + tenMb + "\"/>"),
                          Outcome::loads, [](CPlayerGUI& gui) {
                              expectCut(gui.labels[0]->getText());
                              expectCut(gui.labels[0]->getProperties()["8"].toString());
                          } });
        cases.push_back({ "button text of 4 MB", layoutWith("<Button width=\"300\" height=\"60\" 8=\"" + fourMb + "\"/>"),
                          Outcome::loads, [](CPlayerGUI& gui) { expectCut(gui.buttons[0]->getButtonText()); } });
        cases.push_back({ "typeface, range, mask, code and website texts of 1 MB",
                          layoutWith("<label 6=\"" + oneMb + "\" 4=\"" + oneMb + "\" 9=\"" + oneMb + "\" 2=\"-" + oneMb + "\"/>",
                                     "<Player width=\"300\" height=\"200\" website=\"" + oneMb + "\">"),
                          Outcome::loads, [](CPlayerGUI& gui) {
                              expectCut(gui.website);
                              auto& properties = gui.labels[0]->getProperties();
                              for (const char* name : { "6", "4", "9", "2" })
                              {
                                  SCOPED_TRACE(name);
                                  expectCut(properties[name].toString());
                              }
                              EXPECT_EQ(gui.labels[0]->getFont().getTypefaceName().length(), layout_limits::maxTextLength);
                          } });
        std::string labels;
        // 2,048 labels of 1,024 characters ask for 2,097,152 characters in all. The sum is
        // expected to stop at maxLayoutTextLength, with the first label whole and the last one
        // empty.
        for (int i = 0; i < layout_limits::maxControls; ++i)
            labels += "<label width=\"300\" height=\"200\" 8=\"" + std::string(1024, 'W') + "\"/>";
        cases.push_back({ "2,048 labels of 1,024 characters", layoutWith(labels), Outcome::loads, [](CPlayerGUI& gui) {
                             int total = 0;
                             for (auto* label : gui.labels)
                                 total += label->getText().length();
                             EXPECT_EQ(total, layout_limits::maxLayoutTextLength);
                             EXPECT_EQ(gui.labels[0]->getText().length(), 1024);
                             EXPECT_TRUE(gui.labels[layout_limits::maxControls - 1]->getText().isEmpty());
                         } });
    }
    // Every element is kept, and every distinct name costs the name pool a move of those after it.
    cases.push_back({ "eight million elements", manyElements(8000000), Outcome::formatError, {} });
    cases.push_back({ "a million distinct attribute names", manyAttributes(1000000, true), Outcome::formatError, {} });
    // Sizes clamp to 4096 above and 0 below, including values that do not fit 32 bits.
    cases.push_back({ "huge panel", "<Player width=\"2000000000\" height=\"99999999999\"/>", Outcome::loads,
                      [](CPlayerGUI& gui) { EXPECT_EQ(gui.getWidth(), 4096); EXPECT_EQ(gui.getHeight(), 4096); } });
    cases.push_back({ "negative panel", "<Player width=\"-20\" height=\"-2147483648\"/>", Outcome::loads,
                      [](CPlayerGUI& gui) { EXPECT_EQ(gui.getWidth(), 0); EXPECT_EQ(gui.getHeight(), 0); } });
    // Offsets at the int extremes plus such sizes must neither overflow nor give a control larger
    // than 8192.
    cases.push_back({ "huge control", layoutWith("<label x=\"-2147483648\" y=\"2147483647\" width=\"2147483647\" height=\"99999999999\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) { EXPECT_LE(gui.labels[0]->getWidth(), 8192); EXPECT_LE(gui.labels[0]->getHeight(), 8192); } });
    cases.push_back({ "VU image wider than tall", imagesWith(pngOf(40, 10), "<vu 1=\"1\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) { EXPECT_EQ(dynamic_cast<RVUMeter*>(gui.meters[0])->getFrameCount(), 1); } });
    // Both an oversized and a negative frame count end up at 60.
    cases.push_back({ "VU frame count above its height", layoutWith("<vu 11=\"100000\"/><vu 11=\"-3\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) {
                          EXPECT_EQ(dynamic_cast<RVUMeter*>(gui.meters[0])->getFrameCount(), 60);
                          EXPECT_EQ(dynamic_cast<RVUMeter*>(gui.meters[1])->getFrameCount(), 60);
                      } });
    cases.push_back({ "meter range without span", layoutWith("<vu 4=\"5,5\"/><vu 4=\"10,-10\"/><vu 4=\"-2147483648,2147483647\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) {
                          for (auto* m : gui.meters)
                              EXPECT_GT(m->getMaximum(), m->getMinimum());
                      } });
    // 90,10 is swapped to 10 to 90, 200,-5 ends up as 0 to 127, and channels clamp into 1 to 16.
    cases.push_back({ "keyboard range reversed, channel out of range", layoutWith("<keyboard 4=\"200,-5\" 2=\"300\"/><keyboard 4=\"90,10\" 2=\"-4\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) {
                          EXPECT_EQ(gui.keyboards[0]->getRangeStart(), 0);
                          EXPECT_EQ(gui.keyboards[0]->getRangeEnd(), 127);
                          EXPECT_EQ(gui.keyboards[0]->getMidiChannel(), 16);
                          EXPECT_EQ(gui.keyboards[1]->getRangeStart(), 10);
                          EXPECT_EQ(gui.keyboards[1]->getRangeEnd(), 90);
                          EXPECT_EQ(gui.keyboards[1]->getMidiChannel(), 1);
                      } });
    // Tracks too short or too narrow for the handle must still map positions into 0 to 1.
    cases.push_back({ "fader shorter than its handle", layoutWith("<fader height=\"10\"/><fader height=\"34\" width=\"31\"/><fader 3=\"1\" width=\"0\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) {
                          for (auto* f : gui.faders)
                          {
                              EXPECT_GE(f->positionToValueVertical(5), 0.0f);
                              EXPECT_LE(f->positionToValueHorizontal(5), 1.0f);
                          }
                      } });
    // The second knob names image 7, which is not defined; its frame count of 3 is kept as given.
    cases.push_back({ "knob frame count beyond its image", imagesWith(pngOf(4, 4), "<knob 1=\"1\" 11=\"1000\"/><knob 1=\"7\" 11=\"3\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) { EXPECT_EQ(dynamic_cast<CKnob*>(gui.knobs[1])->frameCount, 3); } });
    // Infinite, negative and NaN heights only need to load and paint.
    cases.push_back({ "label font height out of range", layoutWith("<label 7=\"1e999\"/><label 7=\"-5\"/><label 7=\"nan\"/>"), Outcome::loads, {} });
    return cases;
}
} // namespace

TEST(HostileLayouts, EachFailsSafelyAndQuickly)
{
    for (const auto& c : hostileCases())
    {
        SCOPED_TRACE(c.name);
        // Peak resident size never falls, so the difference counts only memory a case pushes past
        // the highest mark reached so far.
        const auto peakBefore = plat::peakResidentBytes();
        const double start = juce::Time::getMillisecondCounterHiRes();
        Panel p(c.layout, nullptr, 0, c.background);
        switch (c.outcome)
        {
            // A refused layout leaves exactly one error and the panel at its 600 x 250 fallback
            // size.
            case Outcome::formatError:
                EXPECT_FALSE(p.loaded);
                EXPECT_EQ(p.errors.size(), 1u);
                if (!p.errors.empty())
                {
                    EXPECT_EQ(p.errors[0].first, "Layout XML Format Error");
                }
                EXPECT_EQ(p.gui.getWidth(), 600);
                EXPECT_EQ(p.gui.getHeight(), 250);
                break;
            case Outcome::noImage:
                EXPECT_TRUE(p.loaded);
                EXPECT_TRUE(p.gui.images.isEmpty());
                break;
            case Outcome::loads:
                EXPECT_TRUE(p.loaded);
                EXPECT_TRUE(p.errors.empty());
                break;
        }
        if (c.check)
            c.check(p.gui);
        // Every control in the panel's top-left corner paints once.
        const auto corner = p.gui.getLocalBounds().withSize(std::min(p.gui.getWidth(), 512), std::min(p.gui.getHeight(), 512));
        if (!corner.isEmpty())
            p.gui.createComponentSnapshot(corner, true, 1.0f);
        // A generous deadline and memory bound (the sanitizers' build is many
        // times slower): only a hang or runaway work breaks them.
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
        // 384 << 20 bytes is 384 MB.
        EXPECT_LT(plat::peakResidentBytes() - peakBefore, 384LL << 20);
    }
}

// An expected 0 x 0 marks a file that must give an empty image rather than a wrong one.
TEST(LayoutImages, EachFormatDecodesAtItsOwnSize)
{
    juce::PNGImageFormat pngFormat;
    juce::JPEGImageFormat jpegFormat;
    const std::vector<GifByteType> gifIndices(30 * 20, 1);
    const struct
    {
        const char* name;
        juce::MemoryBlock block;
        int w, h;
    } cases[] = {
        { "PNG", encoded(pngFormat, 30, 20), 30, 20 },
        { "JPEG", encoded(jpegFormat, 30, 20), 30, 20 },
        { "progressive JPEG", progressiveJpeg(30, 20, 3, 0), 30, 20 },
        { "GIF", gifOf(30, 20, gifIndices, { juce::Colours::black, juce::Colours::red }), 30, 20 },
        { "GIF written by hand, 1 x 1", gifDeclaring(1, 1), 1, 1 },
        { "PNG declaring 123 x 45 over 2 x 2 pixels", pngDeclaring(123, 45), 0, 0 },
        { "GIF cut short", [&] {
              auto gif = gifOf(30, 20, gifIndices, { juce::Colours::black, juce::Colours::red });
              return juce::MemoryBlock(gif.getData(), gif.getSize() - 6);
          }(), 0, 0 },
        { "neither", juce::MemoryBlock("\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The progressive case asks for 0 scans, which adds none and leaves the file as libjpeg
        // wrote it.
        const auto image = layout_image::load(c.block.getData(), c.block.getSize());
        EXPECT_EQ(image.getWidth(), c.w);
        EXPECT_EQ(image.getHeight(), c.h);
    }
}

TEST(LayoutImages, GifTakesItsPaletteTransparencyAndInterlacedRows)
{
    const std::vector<juce::Colour> colours = { juce::Colours::black, juce::Colour(0xff2040c0), juce::Colour(0xffe0a010), juce::Colours::white };
    // 3 x 10: column x of row y holds index (x + y) % 4; index 3 is transparent.
    std::vector<GifByteType> indices;
    // For example, x = 2 and y = 1 give index 3, so that pixel must come out transparent black.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 3; ++x)
            indices.push_back(static_cast<GifByteType>((x + y) % 4));
    for (const bool interlace : { false, true })
    {
        SCOPED_TRACE(interlace ? "interlaced" : "row by row");
        // Both row orders must decode to the same pixels.
        const auto gif = gifOf(3, 10, indices, colours, 3, interlace);
        const auto image = layout_image::load(gif.getData(), gif.getSize());
        ASSERT_EQ(image.getWidth(), 3);
        ASSERT_EQ(image.getHeight(), 10);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 3; ++x)
            {
                const int index = (x + y) % 4;
                const auto expected = index == 3 ? juce::Colours::transparentBlack : colours[static_cast<size_t>(index)];
                EXPECT_EQ(image.getPixelAt(x, y).getARGB(), expected.getARGB()) << x << "," << y;
            }
    }
}

// The builders add the root, so nested(n) has n + 1 levels and manyElements(n) has n + 1 elements.
// An argument of limit - 1 therefore lands exactly on the limit, and two names besides the
// attributes make maxDistinctNames - 2 the largest count that fits.
TEST(HostileLayouts, DocumentLimitsHoldExactly)
{
    using namespace layout_limits;
    // Names in use: "Player", "a" and those of the attributes.
    const struct
    {
        const char* name;
        std::string layout;
        bool loads;
    } cases[] = {
        { "nesting at the limit", nested(maxNestingDepth - 1), true },
        { "nesting past the limit", nested(maxNestingDepth), false },
        { "elements at the limit", manyElements(maxElements - 1), true },
        { "elements past the limit", manyElements(maxElements), false },
        { "attributes at the limit", manyAttributes(maxAttributes, false), true },
        { "attributes past the limit", manyAttributes(maxAttributes + 1, false), false },
        { "names at the limit", manyAttributes(maxDistinctNames - 2, true), true },
        { "names past the limit", manyAttributes(maxDistinctNames - 1, true), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Panel p(c.layout);
        EXPECT_EQ(p.loaded, c.loads);
        // A refused layout reports exactly one error; an accepted one reports none.
        EXPECT_EQ(p.errors.size(), c.loads ? 0u : 1u);
    }
}
