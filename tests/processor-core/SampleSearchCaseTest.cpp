// The missing-sample search takes a name that differs only in case when a
// searched folder holds no exact match (instrument files made on Windows name
// samples in any case).
#include "CNameCase.h"
#include "CSampleSearch.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

TEST(NameCase, ComparesLettersWithoutRegardToCase)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        { "Piano C4.WAV", "piano c4.wav", true },
        { "pad_36.wav", "PAD_36.Wav", true },
        { "a.wav", "a.wav", true },
        { "", "", true },
        { "a.wav", "a.wa", false },
        { "a.wav", "b.wav", false },
        { "_", "\x7f", false }, // '_' and DEL are 0x20 apart, but no letters
        { "@[", "`{", false },
        // Latin-1, Latin Extended-A, Greek and Cyrillic letters.
        { "Fl\xc3\x9c" "gel.wav", "fl\xc3\xbc" "gel.wav", true }, // Ü ü
        { "\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89", true }, // É é
        { "\xc3\x97", "\xc3\xb7", false }, // × ÷ are no pair
        { "\xc5\x81\xc3\xb3" "d\xc5\xba", "\xc5\x82\xc3\x93" "D\xc5\xb9", true }, // Łódź ŁÓDŹ
        { "\xc5\xa0", "\xc5\xa1", true }, // Š š
        { "\xc5\xb8", "\xc3\xbf", true }, // Ÿ ÿ
        { "\xce\xa9", "\xcf\x89", true }, // Ω ω
        { "\xd0\x9f\xd0\xb8\xd0\xb0\xd0\xbd\xd0\xbe", "\xd0\xbf\xd0\x98\xd0\x90\xd0\x9d\xd0\x9e", true }, // Пиано
        { "\xd0\x81", "\xd1\x91", true }, // Ё ё
        { "\xc3\x9f", "ss", false }, // ß is one letter, not two
        // Bytes that are not UTF-8 match only themselves.
        { "a\xff.wav", "A\xff.wav", true },
        { "a\xff.wav", "a\xfe.wav", false },
        { "\xc3", "\xc3\x83", false },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CNameCase::equalIgnoringCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(CNameCase::equalIgnoringCase(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

void touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

TEST(SampleSearchCase, TakesANameThatDiffersInCaseOnlyWithoutAnExactOne)
{
    fixtures::TempDir dir;
    const fs::path root = dir.path();
    touch(root / "lib" / "a" / "PIANO C4.WAV");
    touch(root / "lib" / "b" / "piano c4.wav");
    touch(root / "lib" / "z" / "Piano C4.wav");
    touch(root / "other" / "Pad.WAV");
    touch(root / "more" / "pad.wav");
    const std::string lib = (root / "lib").string();
    const std::string other = (root / "other").string();
    const std::string more = (root / "more").string();

    struct Case
    {
        std::string folders;
        const char* name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // The exact name wins, even after the walk met others.
        { lib, "Piano C4.wav", lib + "/z/Piano C4.wav" },
        // No exact name: the first that differs in case, in walk order.
        { lib, "piano C4.wav", lib + "/a/PIANO C4.WAV" },
        { other, "pad.wav", other + "/Pad.WAV" },
        // Each listed folder in turn: a case match in the first beats an
        // exact one in a later folder.
        { other + ";" + more, "pad.wav", other + "/Pad.WAV" },
        { more + ";" + other, "PAD.wav", more + "/pad.wav" },
        // Only case is forgiven.
        { lib, "Piano C5.wav", "" },
        { lib, "Piano_C4.wav", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSampleSearch::findFileInFolders(c.folders, c.name), c.expected) << c.name << " in " << c.folders;
}

} // namespace
