#include "MFileHelpers.h"
#include "TempDir.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace fixtures;

namespace
{

// A path as this system spells what it joins: every separator its own.
std::string here(std::string path)
{
    for (char& c : path)
        if (c == '\\' || c == '/')
            c = plat::kPathSeparator;
    return path;
}

TEST(ResolveSamplePath, JoinsRelativeNamesAndKeepsAbsoluteOnes)
{
    struct Case
    {
        const char* sample;
        const char* instrument;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "..\\..\\Samples/a.wav", "C:\\Lib\\Pianos\\Grand.vyx", here("C:\\Samples\\a.wav") },
        { "Samples/a.wav", "C:\\Lib\\Pianos\\Grand.vyx", here("C:\\Lib\\Pianos\\Samples\\a.wav") },
        { "D:\\x.wav", "C:\\Lib\\Pianos\\Grand.vyx", "D:\\x.wav" },
        { "\\net\\x.wav", "C:\\Lib\\Pianos\\Grand.vyx", "\\net\\x.wav" },
        { "/abs/x.wav", "C:\\Lib\\Pianos\\Grand.vyx", "/abs/x.wav" },
        { "", "C:\\Lib\\Grand.vyx", "" },
        // More steps than folders: the cutting stops at the last separator.
        { "../../../../a.wav", "C:\\Lib\\Grand.vyx", here("C:\\a.wav") },
        // Later dot-dot steps count too; the name is the text after the last one.
        { "x\\..\\y\\..\\a.wav", "C:\\A\\B\\C\\I.vyx", here("C:\\A\\a.wav") },
        // Forward slashes in the instrument path separate folders as well.
        { "Samples/a.wav", "/home/u/lib/Grand.vyx", here("/home/u/lib/Samples/a.wav") },
        { "Samples\\a.wav", "/home/u/lib/Grand.vyx", here("/home/u/lib/Samples/a.wav") },
        { "../a.wav", "/home/u/lib/Grand.vyx", here("/home/u/a.wav") },
        { "Samples/a.wav", "/Grand.vyx", here("/Samples/a.wav") },
        // A relative instrument path is a path like any other, dot or not.
        { "a.wav", "./here/Grand.vyx", here("./here/a.wav") },
        { "Samples\\a.wav", "../lib/Grand.vyx", here("../lib/Samples/a.wav") },
        // A path without a folder part lies in the current folder.
        { "a.wav", "Grand.vyx", "a.wav" },
        { "Samples\\a.wav", "Grand.vyx", here("Samples/a.wav") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveSamplePath(c.sample, c.instrument), c.expected) << c.sample << " in " << c.instrument;
}

TEST(AbsolutePath, JoinsARelativePathToTheCurrentFolder)
{
    const std::string current = std::filesystem::current_path().string();
    const std::string parent = std::filesystem::current_path().parent_path().string();
    EXPECT_EQ(plat::absolutePath("Demo.vyx"), plat::nativePath(current + "/Demo.vyx"));
    EXPECT_EQ(plat::absolutePath("./x/Demo.vyx"), plat::nativePath(current + "/x/Demo.vyx"));
    EXPECT_EQ(plat::absolutePath("..\\x\\Demo.vyx"), plat::nativePath(parent + "/x/Demo.vyx"));
    EXPECT_EQ(plat::absolutePath("/lib/../Demo.vyx"), "/lib/../Demo.vyx") << "absolute paths stay as given";
    EXPECT_EQ(plat::absolutePath("C:\\Lib\\Demo.vyx"), "C:\\Lib\\Demo.vyx");
    EXPECT_EQ(plat::absolutePath(""), "");
}

struct StringFile : ::testing::Test
{
    TempDir dir { "lumo_strings" };
    std::unique_ptr<plat::File> open(const std::vector<uint8_t>& bytes)
    {
        const std::string p = dir.file("s.bin");
        EXPECT_TRUE(writeFile(p, bytes));
        return plat::File::openRead(p);
    }
};

TEST_F(StringFile, ReadsToTheNulAndKeepsAtMostLimitMinusOneBytes)
{
    std::vector<uint8_t> bytes;
    const std::string exact(1023, 'a');
    const std::string tooLong(2000, 'b');
    for (const std::string* s : { &exact, &tooLong })
    {
        bytes.insert(bytes.end(), s->begin(), s->end());
        bytes.push_back(0);
    }
    bytes.insert(bytes.end(), { 'e', 'n', 'd', 0, 't', 'a', 'i', 'l' });
    auto f = open(bytes);
    ASSERT_NE(f, nullptr);
    int64_t length = -1;
    EXPECT_EQ(readCString(*f, 1024, &length), exact);
    EXPECT_EQ(length, 1023);
    EXPECT_EQ(readCString(*f, 1024, &length), std::string(1023, 'b'));
    EXPECT_EQ(length, 2000); // the field's whole length: the text was cut
    EXPECT_EQ(readCString(*f, 1024), "end"); // the rest of the long string was consumed
    EXPECT_EQ(readCString(*f, 1024, &length), "tail"); // the file ends: so does the string
    EXPECT_EQ(length, 4);
    EXPECT_EQ(readCString(*f, 1024), "");
    EXPECT_TRUE(f->atEnd());
}

TEST_F(StringFile, LittleEndianReadsFailCleanlyAtTheEnd)
{
    auto f = open({ 0x01, 0x02, 0x03, 0x04, 0xff, 0xff });
    int32_t v = -1;
    EXPECT_TRUE(readInt32(*f, v));
    EXPECT_EQ(v, 0x04030201);
    EXPECT_FALSE(readInt32(*f, v));
    EXPECT_EQ(v, 0);
    uint8_t block[4] = { 9, 9, 9, 9 };
    f->seek(4);
    EXPECT_FALSE(readExact(*f, block, 4));
    EXPECT_EQ(block[0], 9); // untouched when the file ends first
}

TEST(OpenFileUtf8, CountsUtf16UnitsAndNeverShortensAPath)
{
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("\xc3\xa9"), 1u); // e acute
    EXPECT_EQ(utf16Length("\xe2\x82\xac"), 1u); // euro sign
    EXPECT_EQ(utf16Length("\xf0\x9f\x8e\xb9"), 2u); // a surrogate pair
    EXPECT_EQ(utf16Length("\xff\xfe"), 2u); // invalid bytes: one replacement each

    TempDir dir("lumo_paths");
    const std::string at255 = dir.fileOfLength(255, 'f');
    const std::string at256 = dir.fileOfLength(256, 'g');
    ASSERT_TRUE(writeFile(at255, { 1 }));
    ASSERT_TRUE(writeFile(at256, { 1 }));
    EXPECT_NE(openFileUtf8(at255), nullptr);
    EXPECT_FALSE(pathTooLongToOpen(at255));
    EXPECT_EQ(openFileUtf8(at256), nullptr);
    EXPECT_TRUE(pathTooLongToOpen(at256));
    EXPECT_NE(plat::File::openRead(at256), nullptr); // the file is there: only the limit refuses it

    // 253 one-unit characters and one two-unit character: 257 bytes, 255 units.
    const std::string wide = dir.fileOfLength(253, 'h') + "\xf0\x9f\x8e\xb9";
    ASSERT_TRUE(writeFile(wide, { 1 }));
    EXPECT_EQ(utf16Length(wide), 255u);
    EXPECT_FALSE(pathTooLongToOpen(wide));
    EXPECT_NE(openFileUtf8(wide), nullptr);
}

} // namespace
