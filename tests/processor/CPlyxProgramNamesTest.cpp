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

} // namespace
