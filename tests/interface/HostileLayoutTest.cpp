// Layouts are untrusted input from instrument files: none of these may crash,
// hang or allocate without bound. Each gives a format error, no image, or a
// clamped value.
#include "InterfaceTestSupport.h"
#include "CLayoutImage.h"

#include <gtest/gtest.h>

using namespace interface_test;

namespace
{
// The reflected CRC-32 that PNG chunks carry (polynomial 0xedb88320, register started and finally
// inverted as all ones); 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise,
// so the polynomial is applied without a branch.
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

// Writes v most significant byte first, the byte order of PNG header fields.
void putBE32(juce::uint8* p, juce::uint32 v)
{
    p[0] = juce::uint8(v >> 24); p[1] = juce::uint8(v >> 16); p[2] = juce::uint8(v >> 8); p[3] = juce::uint8(v);
}

// Encodes a cleared RGB image of w x h in the given format and returns the file's bytes.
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
    // PNG puts 8 signature bytes, then the header chunk's 4-byte length and 4-byte type, so the
    // width sits at 16 and the height at 20; the chunk checksum at 29 covers the type and 13 data
    // bytes, 17 bytes from offset 12, and must be recomputed or a reader refuses the header before
    // it sees the size.
    auto block = encoded(png, 2, 2);
    auto* d = static_cast<juce::uint8*>(block.getData());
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
    // Finds the first 0xff 0xc0 frame marker and rewrites the height, then the width, each two
    // bytes high first, after the marker's 2-byte length and 1-byte precision; i + 9 < size keeps
    // i + 8 inside the block, and only the first such marker changes.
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
    // A fixed small GIF in which only the four bytes built from w and h vary, each written low
    // byte first.
    const juce::uint8 bytes[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0,
                                  0, 0, 0, 255, 255, 255,                          // palette
                                  '!', 0xf9, 4, 1, 0, 0, 0, 0,                      // transparency
                                  ',', 0, 0, 0, 0, juce::uint8(w), juce::uint8(w >> 8), juce::uint8(h), juce::uint8(h >> 8), 0,
                                  2, 2, 0x44, 0x01, 0, ';' };
    return juce::MemoryBlock(bytes, sizeof(bytes));
}

// Puts the block's text form in as image 1, followed by controls, by default a meter naming image
// 1, so a decoded image would be used and kept.
std::string imagesWith(const juce::MemoryBlock& block, const std::string& controls = "<meter 1=\"1\"/>")
{
    return layoutWith("<Images><1>" + layout_image::encodeText(block.getData(), block.getSize()).toStdString()
                      + "</1></Images>" + controls);
}

std::string nested(int depth)
{
    // Opens depth a elements and closes as many inside Player, so the XML is well formed and only
    // its depth is hostile: nested(2) gives <Player><a><a></a></a></Player>.
    std::string s = "<Player>";
    for (int i = 0; i < depth; ++i)
        s += "<a>";
    for (int i = 0; i < depth; ++i)
        s += "</a>";
    return s + "</Player>";
}

// The three verdicts: refused as XML, loaded with no image kept, or loaded without any error.
enum class Outcome { formatError, noImage, loads };

struct HostileCase
{
    const char* name;
    std::string layout;
    Outcome outcome;
    // Extra expectations on the built panel, left empty where the outcome alone covers the case.
    std::function<void(CPlayerGUI&)> check;
};

std::vector<HostileCase> hostileCases()
{
    std::vector<HostileCase> cases;
    // The number before the dot is the byte count the text claims; the first three cases make it
    // negative, far beyond the text, then past any integer width, and none may leave an image.
    cases.push_back({ "negative image count", layoutWith("<Images><1>-5.AAAAAAAA</1></Images><meter 1=\"1\"/>"), Outcome::noImage, {} });
    cases.push_back({ "image count beyond its text", layoutWith("<Images><1>2000000000.AAAA</1></Images><meter 1=\"1\"/>"), Outcome::noImage, {} });
    cases.push_back({ "image count overflowing", layoutWith("<Images><1>999999999999999999999.AA</1></Images>"), Outcome::noImage, {} });
    // These headers declare more pixels than the loader takes: 60000 x 60000 is 3.6 billion, so
    // the image must be refused from its declared size, not decoded.
    cases.push_back({ "PNG declaring 60000 x 60000", imagesWith(pngDeclaring(60000, 60000)), Outcome::noImage, {} });
    cases.push_back({ "PNG declaring 2^31 wide", imagesWith(pngDeclaring(0x80000000u, 1)), Outcome::noImage, {} });
    cases.push_back({ "JPEG declaring 60000 x 60000", imagesWith(jpegDeclaring(60000, 60000)), Outcome::noImage, {} });
    cases.push_back({ "GIF declaring 65535 x 65535", imagesWith(gifDeclaring(65535, 65535)), Outcome::noImage, {} });
    // Only the first 30 bytes, which end inside the header chunk.
    cases.push_back({ "truncated PNG", imagesWith(juce::MemoryBlock(pngDeclaring(2, 2).getData(), 30)), Outcome::noImage, {} });
    {
        auto damaged = pngOf(16, 16);
        static_cast<juce::uint8*>(damaged.getData())[damaged.getSize() - 20] ^= 0x5a; // inside IDAT: checksum fails
        cases.push_back({ "PNG with a damaged chunk", imagesWith(damaged), Outcome::noImage, {} });
        juce::JPEGImageFormat jpeg;
        auto cut = encoded(jpeg, 64, 64);
        // Half a JPEG must load without any error; whether an image is kept is not checked.
        cases.push_back({ "JPEG cut short", imagesWith(juce::MemoryBlock(cut.getData(), cut.getSize() / 2)), Outcome::loads, {} });
        auto scrambled = encoded(jpeg, 64, 64);
        // Bytes 2 to 39 become i * 37 mod 256, keeping the two start bytes, so the tables after
        // them are garbage.
        for (size_t i = 2; i < 40; ++i)
            static_cast<juce::uint8*>(scrambled.getData())[i] = static_cast<juce::uint8>(i * 37);
        cases.push_back({ "JPEG with scrambled tables", imagesWith(scrambled), Outcome::noImage, {} });
    }
    // 200000 levels must be refused as a format error; NestingWithinTheLimitStillParses shows 60
    // still load.
    cases.push_back({ "deep nesting", nested(200000), Outcome::formatError, {} });
    // Each entity repeats the one before ten times: a is 10 characters, b 100, c 1000, d 10000, so
    // the attribute would grow to 80000; the layout must be refused instead.
    cases.push_back({ "DOCTYPE with entities",
                      "<!DOCTYPE p [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
                      "<Player website=\"&d;&d;&d;&d;&d;&d;&d;&d;\"/>",
                      Outcome::formatError, {} });
    // Processing instructions placed inside an element's content or among its attributes must be
    // refused as format errors.
    cases.push_back({ "processing instruction before text in an element", layoutWith("<label/><?pi?>text"), Outcome::formatError, {} });
    cases.push_back({ "processing instruction among attributes",
                      "<Player><label x=\"1\" w<?xml version=\"1.0\"?>\n<player/></Player>", Outcome::formatError, {} });
    {
        std::string many;
        for (int i = 0; i < 3000; ++i)
            many += "<vu/>";
        // 3000 meters are asked for and only 2048 are built.
        cases.push_back({ "thousands of VU meters", layoutWith(many), Outcome::loads, [](CPlayerGUI& gui) {
                             EXPECT_EQ(gui.meters.size(), 2048);
                             // One decoded filmstrip serves them all.
                             EXPECT_EQ(gui.meters[0]->getImage().getPixelData(), gui.meters[2047]->getImage().getPixelData());
                         } });
    }
    {
        // Each image is within the cap, but together they are not: 3.24M pixels each, 12M in all.
        const auto bigPng = pngOf(1800, 1800);
        const auto big = layout_image::encodeText(bigPng.getData(), bigPng.getSize()).toStdString();
        std::string images = "<Images>";
        for (int id = 1; id <= 4; ++id)
            images += "<" + std::to_string(id) + ">" + big + "</" + std::to_string(id) + ">";
        // At 3.24M pixels each, three images make 9.72M and a fourth would reach 12.96M, so three
        // stay and the fourth meter falls back to the built-in bar.
        cases.push_back({ "images over the layout's pixel budget",
                          layoutWith(images + "</Images><meter 1=\"1\"/><meter 1=\"2\"/><meter 1=\"3\"/><meter 1=\"4\"/>"),
                          Outcome::loads, [](CPlayerGUI& gui) {
                              EXPECT_EQ(gui.images.size(), 3);
                              EXPECT_EQ(gui.meters[2]->getImage().getWidth(), 1800);
                              EXPECT_EQ(gui.meters[3]->getImage().getWidth(), 2); // the built-in bar
                          } });
    }
    // Panel sizes end in 0..4096: the huge values give 4096, the negative ones 0.
    cases.push_back({ "huge panel", "<Player width=\"2000000000\" height=\"99999999999\"/>", Outcome::loads,
                      [](CPlayerGUI& gui) { EXPECT_EQ(gui.getWidth(), 4096); EXPECT_EQ(gui.getHeight(), 4096); } });
    cases.push_back({ "negative panel", "<Player width=\"-20\" height=\"-2147483648\"/>", Outcome::loads,
                      [](CPlayerGUI& gui) { EXPECT_EQ(gui.getWidth(), 0); EXPECT_EQ(gui.getHeight(), 0); } });
    // Control sizes stay at or below 8192 however far the numbers reach.
    cases.push_back({ "huge control", layoutWith("<label x=\"-2147483648\" y=\"2147483647\" width=\"2147483647\" height=\"99999999999\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) { EXPECT_LE(gui.labels[0]->getWidth(), 8192); EXPECT_LE(gui.labels[0]->getHeight(), 8192); } });
    // A 40 x 10 image, wider than tall, must still give the VU exactly one frame.
    cases.push_back({ "VU image wider than tall", imagesWith(pngOf(40, 10), "<vu 1=\"1\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) { EXPECT_EQ(dynamic_cast<RVUMeter*>(gui.meters[0])->getFrameCount(), 1); } });
    // Both a count far beyond the strip and a negative one leave 60 frames.
    cases.push_back({ "VU frame count above its height", layoutWith("<vu 11=\"100000\"/><vu 11=\"-3\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) {
                          EXPECT_EQ(dynamic_cast<RVUMeter*>(gui.meters[0])->getFrameCount(), 60);
                          EXPECT_EQ(dynamic_cast<RVUMeter*>(gui.meters[1])->getFrameCount(), 60);
                      } });
    // Ends that are equal, reversed or at the int limits must still leave the maximum above the
    // minimum.
    cases.push_back({ "meter range without span", layoutWith("<vu 4=\"5,5\"/><vu 4=\"10,-10\"/><vu 4=\"-2147483648,2147483647\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) {
                          for (auto* m : gui.meters)
                              EXPECT_GT(m->getMaximum(), m->getMinimum());
                      } });
    // Ranges are clamped to 0..127 and ordered, so 200,-5 gives 0..127 and 90,10 gives 10..90;
    // channel 300 becomes 16 and -4 becomes 1.
    cases.push_back({ "keyboard range reversed, channel out of range", layoutWith("<keyboard 4=\"200,-5\" 2=\"300\"/><keyboard 4=\"90,10\" 2=\"-4\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) {
                          EXPECT_EQ(gui.keyboards[0]->getRangeStart(), 0);
                          EXPECT_EQ(gui.keyboards[0]->getRangeEnd(), 127);
                          EXPECT_EQ(gui.keyboards[0]->getMidiChannel(), 16);
                          EXPECT_EQ(gui.keyboards[1]->getRangeStart(), 10);
                          EXPECT_EQ(gui.keyboards[1]->getRangeEnd(), 90);
                          EXPECT_EQ(gui.keyboards[1]->getMidiChannel(), 1);
                      } });
    // Faders shorter than the built-in 34-high handle, or of zero width, must still map positions
    // into 0..1.
    cases.push_back({ "fader shorter than its handle", layoutWith("<fader height=\"10\"/><fader height=\"34\" width=\"31\"/><fader 3=\"1\" width=\"0\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) {
                          for (auto* f : gui.faders)
                          {
                              EXPECT_GE(f->positionToValueVertical(5), 0.0f);
                              EXPECT_LE(f->positionToValueHorizontal(5), 1.0f);
                          }
                      } });
    // The second knob names image 7, which does not exist, and still keeps its frame count of 3.
    cases.push_back({ "knob frame count beyond its image", imagesWith(pngOf(4, 4), "<knob 1=\"1\" 11=\"1000\"/><knob 1=\"7\" 11=\"3\"/>"), Outcome::loads,
                      [](CPlayerGUI& gui) { EXPECT_EQ(dynamic_cast<CKnob*>(gui.knobs[1])->frameCount, 3); } });
    // Infinite, negative and not-a-number font heights must load without error.
    cases.push_back({ "label font height out of range", layoutWith("<label 7=\"1e999\"/><label 7=\"-5\"/><label 7=\"nan\"/>"), Outcome::loads, {} });
    return cases;
}
} // namespace

TEST(HostileLayouts, EachFailsSafelyAndQuickly)
{
    // SCOPED_TRACE names the case in any failure, so one broken case does not hide which it was.
    for (const auto& c : hostileCases())
    {
        SCOPED_TRACE(c.name);
        // The clock starts before the panel is built, so the deadline covers loading, the checks
        // and painting.
        const double start = juce::Time::getMillisecondCounterHiRes();
        Panel p(c.layout);
        switch (c.outcome)
        {
            // A refused layout reports one error under the XML title and leaves the panel at its
            // 600 x 250 default.
            case Outcome::formatError:
                EXPECT_FALSE(p.loaded);
                ASSERT_EQ(p.errors.size(), 1u);
                EXPECT_EQ(p.errors[0].first, "Layout XML Format Error");
                EXPECT_EQ(p.gui.getWidth(), 600);
                EXPECT_EQ(p.gui.getHeight(), 250);
                break;
            // The layout loads while the image is dropped; since each such case names image 1 from
            // a control, an image that decoded would still be in images.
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
        // A panel clamped to zero size has no corner to paint, so the snapshot is skipped.
        if (!corner.isEmpty())
            p.gui.createComponentSnapshot(corner, true, 1.0f);
        // A generous deadline: only a hang or runaway work breaks it.
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
    }
}

TEST(HostileLayouts, DeclaredSizesAreReadFromEachHeader)
{
    // The header reader must report the sizes written into the headers, 123 x 45 and 300 x 200,
    // not those of the 2 x 2 and 16 x 16 pictures behind them.
    const auto png = pngDeclaring(123, 45);
    const auto jpeg = jpegDeclaring(300, 200);
    const struct
    {
        const juce::MemoryBlock* block;
        int w, h;
    } cases[] = { { &png, 123, 45 }, { &jpeg, 300, 200 } };
    for (const auto& c : cases)
    {
        const auto size = layout_image::declaredSize(c.block->getData(), c.block->getSize());
        ASSERT_TRUE(size.has_value());
        EXPECT_EQ(size->x, c.w);
        EXPECT_EQ(size->y, c.h);
    }
    // Small real images still decode.
    juce::PNGImageFormat pngFormat;
    juce::JPEGImageFormat jpegFormat;
    for (juce::ImageFileFormat* format : { static_cast<juce::ImageFileFormat*>(&pngFormat), static_cast<juce::ImageFileFormat*>(&jpegFormat) })
    {
        const auto block = encoded(*format, 30, 20);
        // Images within the limits decode at their true size.
        const auto image = layout_image::load(block.getData(), block.getSize());
        EXPECT_EQ(image.getWidth(), 30);
        EXPECT_EQ(image.getHeight(), 20);
    }
    // GIF files are not read at all.
    const auto smallGif = gifDeclaring(2, 2);
    // Even a 2 x 2 GIF gives neither a size nor an image.
    EXPECT_FALSE(layout_image::declaredSize(smallGif.getData(), smallGif.getSize()).has_value());
    EXPECT_FALSE(layout_image::load(smallGif.getData(), smallGif.getSize()).isValid());
    const juce::uint8 junk[] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // Eight bytes of no known format give an invalid image, not a failure.
    EXPECT_FALSE(layout_image::load(junk, sizeof(junk)).isValid());
}

TEST(HostileLayouts, NestingWithinTheLimitStillParses)
{
    // 60 levels stay within the nesting limit that 200000 levels exceed.
    Panel p(nested(60));
    EXPECT_TRUE(p.loaded);
}
