// Program names follow the listed files whatever spelling the instrument folder was given in.
#include "CPlyx.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace processor_tests;

namespace
{

TEST(ProgramNames, FollowTheListWhateverSpellingTheFolderHas)
{
    removeSettingsFile();
    const juce::File folder = freshFolder("names");
    writeInstrument(folder.getChildFile("A.vyx"), instrumentWithGroups("Ay", 1));
    writeInstrument(folder.getChildFile("Sub").getChildFile("B.vyx"), instrumentWithGroups("Bee", 1));
    const juce::String parent = folder.getParentDirectory().getFullPathName();
    const juce::String sep = juce::File::getSeparatorString();

    // The same folder through a "." step, a doubled separator and (where the
    // system takes both) the other separator: the file list is spelled the
    // file's own way, and the names must be found under that spelling.
    juce::StringArray spellings { parent + sep + "." + sep + folder.getFileName(),
        parent + sep + sep + folder.getFileName() };
#ifdef _WIN32
    spellings.add(parent.replaceCharacter('\\', '/') + "/" + folder.getFileName());
#endif
    for (const auto& spelling : spellings)
    {
        SCOPED_TRACE(spelling.toStdString());
        storeSetting(folderKey, spelling);
        CPlyx processor;
        ASSERT_TRUE(waitForLoader(processor));
        ASSERT_EQ(processor.getNumPrograms(), 2);
        EXPECT_EQ(processor.getProgramName(0), "Ay");
        EXPECT_EQ(processor.getProgramName(1), "Bee");
        EXPECT_EQ(processor.getInstrumentList()[0], folder.getChildFile("A.vyx"));
    }
    folder.deleteRecursively();
}

// Instrument names are bytes; the host gets valid UTF-8 without control
// characters, whatever the file holds.
TEST(ProgramNames, AreValidUtf8WithoutControlCharacters)
{
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case
    {
        const char* file;
        std::string name;
        std::string programName;
    };
    const std::vector<Case> cases {
        { "1.vyx", "Bell\x07" "Lead\x87", "Bell" + fffd + "Lead" + fffd },
        { "2.vyx", "\xED\xA0\x80Pad", fffd + fffd + fffd + "Pad" },
        { "3.vyx", "Caf\xE9\tOrgan\x1B", "Caf" + fffd + fffd + "Organ" + fffd },
        { "4.vyx", "Fl\xC3\xBCgel \xE2\x82\xAC", "Fl\xC3\xBCgel \xE2\x82\xAC" },
    };
    removeSettingsFile();
    const juce::File folder = freshFolder("bytes");
    for (const auto& c : cases)
        writeInstrument(folder.getChildFile(c.file), instrumentWithGroups(c.name, 1));
    storeSetting(folderKey, folder.getFullPathName());
    CPlyx processor;
    ASSERT_TRUE(waitForLoader(processor));
    ASSERT_EQ(processor.getNumPrograms(), static_cast<int>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const juce::String name = processor.getProgramName(static_cast<int>(i));
        const std::string bytes = name.toStdString();
        EXPECT_EQ(bytes, cases[i].programName) << cases[i].file;
        // What the editor's menu shows is the same text.
        EXPECT_EQ(processor.getInstrumentDisplayName(processor.getInstrumentList()[static_cast<int>(i)].getFullPathName()),
            name);
    }
    folder.deleteRecursively();
}

} // namespace
