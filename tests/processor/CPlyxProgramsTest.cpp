// Instrument folders, the scan and its order, the settings file and the host programs.
#include "CPlyx.h"
#include "CSettingsFile.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

using namespace processor_tests;

namespace
{

// Each test starts with no settings file and an empty folder, so folders stored by earlier tests
// cannot leak in.
class Programs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        removeSettingsFile();
        folder = freshFolder("programs");
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Writes a one-group instrument at a path relative to the folder. The file name and the
    // instrument name are separate, and the ordering test uses that to tell list order from name
    // order.
    juce::File add(const juce::String& relative, const std::string& name)
    {
        return writeInstrument(folder.getChildFile(relative), instrumentWithGroups(name, 1));
    }

    // The folder string must be stored before construction so the processor scans it on start. A
    // wait that times out records a failure but still returns the processor.
    std::unique_ptr<CPlyx> processorOn(const juce::String& folders)
    {
        storeSetting(folderKey, folders);
        auto p = std::make_unique<CPlyx>();
        EXPECT_TRUE(waitForLoader(*p));
        return p;
    }

    juce::File folder;
};

TEST(ProgramPaths, DefaultFolderSitsBesideThePluginFile)
{
    // Without a file of the tests' own, the plug-in file is the loaded module:
    // this test program.
    const auto ownFile = CPlyx::getPluginFilePath();
    // An empty override falls back to the module that is actually loaded.
    CPlyx::overridePluginFilePath({});
    EXPECT_EQ(CPlyx::getPluginFilePath(),
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName());
    // The tests' own path is put back so later tests use it.
    CPlyx::overridePluginFilePath(ownFile);
    // The default folder sits beside the plug-in file, with the file's extension replaced by
    // ".instruments".
    EXPECT_EQ(CPlyx::defaultInstrumentFolder(ownFile),
        testHome().getChildFile("plugins").getChildFile("Gorvane.instruments").getFullPathName());

    struct Case
    {
        const char* module;
        const char* pluginFile;
        const char* folder;
    };
    // pluginFileFor turns a module path into the plug-in file, which is the .vst3 bundle when the
    // module lies under its Contents/<arch> folder. defaultInstrumentFolder replaces only the last
    // extension, so "/p/a.b.so" gives "/p/a.b.instruments".
    const std::vector<Case> cases {
#ifdef _WIN32
        { "C:\\Program Files\\Common Files\\VST3\\Gorvane.vst3\\Contents\\x86_64-win\\Gorvane.vst3",
            "C:\\Program Files\\Common Files\\VST3\\Gorvane.vst3",
            "C:\\Program Files\\Common Files\\VST3\\Gorvane.instruments" },
        { "D:\\VST\\Gorvane.dll", "D:\\VST\\Gorvane.dll", "D:\\VST\\Gorvane.instruments" },
        { "C:\\x\\Contents\\y\\Player.dll", "C:\\x\\Contents\\y\\Player.dll", "C:\\x\\Contents\\y\\Player.instruments" },
        { "C:\\p\\Player", "C:\\p\\Player", "C:\\p\\Player.instruments" },
        { "C:\\p\\.player", "C:\\p\\.player", "C:\\p\\.player.instruments" },
        { "C:\\p\\a.b.dll", "C:\\p\\a.b.dll", "C:\\p\\a.b.instruments" },
        { "C:\\Gorvane.dll", "C:\\Gorvane.dll", "C:\\Gorvane.instruments" },
        // Forward slashes split too.
        { "C:/p/q/Player.dll", "C:\\p\\q\\Player.dll", "C:\\p\\q\\Player.instruments" },
        { "", "", "\\.instruments" },
#else
        // Backslashes split too (a path written on Windows); the folder joins with '/'.
        { "/p/sub\\Player.so", "/p/sub\\Player.so", "/p/sub/Player.instruments" },
        // Inside a VST3 bundle the bundle is the plug-in file.
        { "/home/u/.vst3/Gorvane.vst3/Contents/x86_64-linux/Gorvane.so", "/home/u/.vst3/Gorvane.vst3",
            "/home/u/.vst3/Gorvane.instruments" },
        { "/home/u/.vst/Gorvane.so", "/home/u/.vst/Gorvane.so", "/home/u/.vst/Gorvane.instruments" },
        { "/opt/Plugins/Player.vst3/Contents/aarch64-linux/Player.so", "/opt/Plugins/Player.vst3",
            "/opt/Plugins/Player.instruments" },
        // A "Contents" folder outside a bundle is just a folder.
        { "/x/Contents/y/Player.so", "/x/Contents/y/Player.so", "/x/Contents/y/Player.instruments" },
        // Without an extension the whole name; a leading full stop alone is no extension.
        { "/p/Player", "/p/Player", "/p/Player.instruments" },
        { "/p/.player", "/p/.player", "/p/.player.instruments" },
        { "/p/a.b.so", "/p/a.b.so", "/p/a.b.instruments" },
        { "/Gorvane.so", "/Gorvane.so", "/Gorvane.instruments" },
        // No module path: a separator and ".instruments".
        { "", "", "/.instruments" },
#endif
    };
    // The folder is derived from the expected plug-in file, not from pluginFileFor's result, so a
    // fault in one function does not hide or cause a failure in the other.
    for (const auto& c : cases)
    {
        EXPECT_EQ(CPlyx::pluginFileFor(c.module), juce::String(c.pluginFile)) << c.module;
        EXPECT_EQ(CPlyx::defaultInstrumentFolder(c.pluginFile), juce::String(c.folder)) << c.module;
    }
}

#ifdef _WIN32
TEST(SettingsFile, LivesInTheUsersRoamingApplicationDataFolder)
{
    EXPECT_EQ(CSettingsFile::location().getFullPathName(),
        testHome().getFullPathName() + "\\AppData\\Brisolt Sampler Player\\pluginsettings.xml");
    // Without the tests' folder: the one the system names, whatever APPDATA says.
    CSettingsFile::overrideFolder({});
    // The real APPDATA is saved so it can be restored. The path is taken while APPDATA points
    // elsewhere, and the tests' folder is set again before any check, so a failed check leaves no
    // changed state behind.
    const juce::String appData = juce::String(std::getenv("APPDATA"));
    ::_putenv_s("APPDATA", "C:\\elsewhere\\Roaming");
    const juce::File roaming = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    const juce::String where = CSettingsFile::location().getFullPathName();
    ::_putenv_s("APPDATA", appData.toRawUTF8());
    CSettingsFile::overrideFolder(testHome().getChildFile("AppData"));
    // The folder the system names must exist, so the expected path is a real location.
    EXPECT_TRUE(roaming.isDirectory()) << roaming.getFullPathName();
    EXPECT_EQ(where, roaming.getFullPathName() + "\\Brisolt Sampler Player\\pluginsettings.xml");
}
#else
// The file follows XDG_CONFIG_HOME when it is set, and ~/.config otherwise.
TEST(SettingsFile, LivesInTheUsersConfigFolder)
{
    EXPECT_EQ(CSettingsFile::location().getFullPathName(),
        testHome().getFullPathName() + "/.config/Brisolt Sampler Player/pluginsettings.xml");
    ::setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
    EXPECT_EQ(
        CSettingsFile::location().getFullPathName(), "/elsewhere/config/Brisolt Sampler Player/pluginsettings.xml");
    ::unsetenv("XDG_CONFIG_HOME");
}
#endif

// The 3000 ms delay leaves changes unsaved for a while. The sharing test below checks that no
// change is lost in that window.
TEST(SettingsFile, KeepsItsOptions)
{
    const auto o = CSettingsFile::options();
    EXPECT_TRUE(o.ignoreCaseOfKeyNames);
    EXPECT_EQ(o.millisecondsBeforeSaving, 3000);
    EXPECT_EQ(o.storageFormat, juce::PropertiesFile::storeAsXML);
}

TEST_F(Programs, InstancesShareOneSettingsFileSoNoChangeIsLost)
{
    add("A.vyx", "A");
    auto first = processorOn(folder.getFullPathName());
    auto second = std::make_unique<CPlyx>();
    ASSERT_TRUE(waitForLoader(*second));
    // Both instances hold the very same settings object, not two views of one file.
    ASSERT_EQ(first->getSettingsFile().get(), second->getSettingsFile().get());

    // One instance's unsaved change survives the other's save.
    first->getSettingsFile()->setValue("missing folder", "/samples");
    // A scan stores the folder list and saves the file. The other instance's pending value goes
    // out with that save because there is a single object.
    second->scanInstrumentFolders(folder.getFullPathName());
    EXPECT_EQ(storedSetting("missing folder"), "/samples");
    EXPECT_EQ(storedSetting(folderKey), folder.getFullPathName());

    // What is left unsaved is written when the instances go.
    second->getSettingsFile()->setValue("load instrument", "/chosen");
    // Destroying the instances writes out what is still pending.
    first.reset();
    second.reset();
    EXPECT_EQ(storedSetting("load instrument"), "/chosen");
}

TEST_F(Programs, ScanListsInstrumentsInNaturalOrderOfTheirFullPaths)
{
    add("Piano 10.vyx", "Piano Ten");
    add("Piano 2.vyx", "Piano Two");
    add("b.vyx", "Bee");
    add("A.vyx", "Ay");
    add("t.vyx", "Tee");
    add("Sub/x.vyx", "Ex");
    add("Sub/Deeper/y.vyx", "Why");
    // The extension is matched without regard to case. The text file and the directory named like
    // an instrument are left out, but the unreadable .vyx file is listed and gets an empty program
    // name.
    add("upper.VYX", "Upper");
    folder.getChildFile("notes.txt").replaceWithText("not an instrument");
    folder.getChildFile("folder.vyx").createDirectory();
    folder.getChildFile("broken.vyx").replaceWithText("XYZ!");

    auto p = processorOn(folder.getFullPathName());
    juce::StringArray expected;
    // Natural, case-insensitive order of full paths: "Piano 2" comes before "Piano 10", "b" before
    // "broken" before "Piano", and "Sub/Deeper/y" before "Sub/x", with both between "Piano 10" and
    // "t".
    for (const char* relative : { "A.vyx", "b.vyx", "broken.vyx", "Piano 2.vyx", "Piano 10.vyx", "Sub/Deeper/y.vyx",
             "Sub/x.vyx", "t.vyx", "upper.VYX" })
        expected.add(folder.getChildFile(relative).getFullPathName());
    juce::StringArray listed;
    for (const auto& file : p->getInstrumentList())
        listed.add(file.getFullPathName());
    EXPECT_EQ(listed, expected);

    ASSERT_EQ(p->getNumPrograms(), 9);
    const juce::StringArray names { "Ay", "Bee", "", "Piano Two", "Piano Ten", "Why", "Ex", "Tee", "Upper" };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(p->getProgramName(i), names[i]) << i;
    // Indexes outside 0..8 give an empty name.
    EXPECT_EQ(p->getProgramName(-1), "");
    EXPECT_EQ(p->getProgramName(9), "");

    // The scan loaded the first entry.
    EXPECT_EQ(p->getLoadedInstrumentPath(), expected[0]);
    EXPECT_EQ(p->getCurrentProgram(), 0);
    p->setCurrentProgram(4);
    ASSERT_TRUE(waitForLoader(*p));
    EXPECT_EQ(p->getLoadedInstrumentPath(), expected[4]);
    EXPECT_EQ(p->getCurrentProgram(), 4);
    EXPECT_EQ(p->getLoadedInstrumentIndex(), 4);
    // An index outside the list loads nothing.
    p->setCurrentProgram(9);
    p->setCurrentProgram(-1);
    // Neither out-of-range request queued any loader work.
    EXPECT_FALSE(p->hasLoaderWork());
    EXPECT_EQ(p->getLoadedInstrumentPath(), expected[4]);
}

TEST_F(Programs, FoldersListedTwiceListTheirInstrumentsTwiceSideBySide)
{
    add("A.vyx", "A");
    add("B.vyx", "B");
    const juce::String f = folder.getFullPathName();
    auto p = processorOn(f);
    // The same folder twice: once bare and once quoted, with blanks, ';' separators and empty
    // entries.
    p->scanInstrumentFolders(f + "; \"" + f + "\" ;;");
    ASSERT_TRUE(waitForLoader(*p));
    juce::StringArray listed;
    for (const auto& file : p->getInstrumentList())
        listed.add(file.getFileName());
    // Each file appears twice side by side, rather than one folder's full list after the other's.
    EXPECT_EQ(listed, juce::StringArray({ "A.vyx", "A.vyx", "B.vyx", "B.vyx" }));
    // The string is kept exactly as given, both in the processor and in the settings file.
    EXPECT_EQ(p->getInstrumentFolders(), f + "; \"" + f + "\" ;;");
    EXPECT_EQ(storedSetting(folderKey), f + "; \"" + f + "\" ;;");
}

TEST_F(Programs, WithNothingStoredTheDefaultFolderIsScanned)
{
    const juce::File defaultFolder(CPlyx::defaultInstrumentFolder(CPlyx::getPluginFilePath()));
    // A default folder left behind by another test would be scanned here and change the counts.
    ASSERT_FALSE(defaultFolder.exists()) << "a test left " << defaultFolder.getFullPathName();
    auto p = std::make_unique<CPlyx>();
    ASSERT_TRUE(waitForLoader(*p));
    EXPECT_EQ(p->getInstrumentFolders(), defaultFolder.getFullPathName());
    EXPECT_EQ(p->getNumPrograms(), 0);
    // The current program is 0 even when there are no programs.
    EXPECT_EQ(p->getCurrentProgram(), 0);
    EXPECT_EQ(p->getLoadedInstrumentPath(), "");
    // A scan that finds nothing stores nothing.
    p.reset();
    EXPECT_EQ(storedSetting(folderKey), "");
}

TEST_F(Programs, AStoredFolderReplacesTheDefaultAndAScanThatFindsNothingKeepsIt)
{
    add("A.vyx", "A");
    auto p = processorOn(folder.getFullPathName());
    EXPECT_EQ(p->getInstrumentFolders(), folder.getFullPathName());
    EXPECT_EQ(p->getNumPrograms(), 1);

    const auto empty = freshFolder("empty");
    p->scanInstrumentFolders(empty.getFullPathName());
    EXPECT_EQ(p->getNumPrograms(), 0);
    // The program list empties, but the earlier folder string stays stored.
    EXPECT_EQ(storedSetting(folderKey), folder.getFullPathName());
}

TEST_F(Programs, AStoredFolderThatIsMissingForAMomentIsNotOverwritten)
{
    // The user's folder (a drive not mounted yet) is missing; the default folder
    // beside the plug-in holds an instrument.
    const juce::File defaultFolder(CPlyx::defaultInstrumentFolder(CPlyx::getPluginFilePath()));
    ASSERT_FALSE(defaultFolder.exists());
    writeInstrument(defaultFolder.getChildFile("Fallback.vyx"), instrumentWithGroups("Fallback", 1));
    const juce::String away = folder.getChildFile("unmounted").getFullPathName();

    // The stored string is either a lone missing folder, or a list with a missing folder and one
    // that exists but holds no instrument. In both cases the default folder is scanned instead.
    for (const juce::String& stored : { away, away + ";" + folder.getFullPathName() })
    {
        SCOPED_TRACE(stored);
        auto p = processorOn(stored);
        EXPECT_EQ(p->getInstrumentFolders(), defaultFolder.getFullPathName());
        EXPECT_EQ(p->getNumPrograms(), 1);
        p.reset();
        // The stored string is left untouched, so the user's folder is scanned again once it
        // appears.
        EXPECT_EQ(storedSetting(folderKey), stored);
    }
    // Removed so that the default-folder test's check that the folder does not exist still holds.
    defaultFolder.deleteRecursively();
}

TEST_F(Programs, AfterARescanTheLoadedInstrumentKeepsItsPlace)
{
    add("1.vyx", "One");
    add("2.vyx", "Two");
    add("3.vyx", "Three");
    auto p = processorOn(folder.getFullPathName());
    ASSERT_EQ(p->getLoadedInstrumentIndex(), 0);

    // Entry 0 is the instrument requested last: the scan queues no load, and the
    // loaded instrument is found in the new list.
    p->scanInstrumentFolders(folder.getFullPathName());
    EXPECT_FALSE(p->hasLoaderWork());
    EXPECT_EQ(p->getLoadedInstrumentIndex(), 0);

    p->loadAdjacentInstrument(+1);
    ASSERT_TRUE(waitForLoader(*p));
    EXPECT_EQ(p->getLoadedInstrumentPath(), folder.getChildFile("2.vyx").getFullPathName());
    p->loadAdjacentInstrument(+1);
    ASSERT_TRUE(waitForLoader(*p));
    EXPECT_EQ(p->getLoadedInstrumentIndex(), 2);
    // No wrap at either end.
    p->loadAdjacentInstrument(+1);
    // Stepping past the last entry queues nothing.
    EXPECT_FALSE(p->hasLoaderWork());
    p->loadAdjacentInstrument(-1);
    ASSERT_TRUE(waitForLoader(*p));
    EXPECT_EQ(p->getLoadedInstrumentIndex(), 1);
}

TEST_F(Programs, RequestingTheInstrumentRequestedLastQueuesNothing)
{
    add("A.vyx", "A");
    add("B.vyx", "B");
    auto p = processorOn(folder.getFullPathName());
    // Program 0 was already loaded by the scan, so asking for it again by index, and then by path,
    // queues no load.
    p->setCurrentProgram(0);
    p->loadInstrument(-1, folder.getChildFile("A.vyx").getFullPathName(), {}, false);
    EXPECT_FALSE(p->hasLoaderWork());
    EXPECT_FALSE(p->isLoadingInstrument());
}

} // namespace
