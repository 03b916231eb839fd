// How a load looks from the host's side: the program it shows while and after
// a load, parameter writes that only bring a parameter back to where it stood
// when the load was asked for, and host states naming paths whose bytes are
// not UTF-8.
#include "CHostState.h"
#include "CPlyx.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace processor_tests;

namespace
{

// Records the host notifications a wrapper would receive.
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { }
    void audioProcessorChanged(juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (!details.programChanged)
            return;
        ++programChanges;
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        programs.push_back(p->getCurrentProgram());
    }

    int programChanges = 0;
    bool onMessageThread = true;
    std::vector<int> programs;
};

juce::RangedAudioParameter& parameterWithId(CPlyx& p, const juce::String& id)
{
    for (auto* candidate : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(candidate); ranged && ranged->paramID == id)
            return *ranged;
    throw std::runtime_error("no parameter " + id.toStdString());
}

// A: plain, at -3 dB. B: at -3 dB too, but its load stops at a missing sample
// until the dialog answers.
fixtures::FixtureInstrument instrumentA()
{
    auto a = instrumentWithGroups("A", 1);
    a.settings.volume = -3.0f;
    return a;
}

fixtures::FixtureInstrument instrumentB()
{
    auto b = instrumentWithGroups("B", 1);
    b.settings.volume = -3.0f;
    b.settings.pan = 0.25f;
    b.settings.delayMix = 0.125f;
    b.groups[0].zones.push_back(missingSampleZone());
    return b;
}

class HostView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        removeSettingsFile();
        folder = freshFolder("hostview");
        fileA = writeInstrument(folder.getChildFile("A.vyx"), instrumentA());
        fileB = writeInstrument(folder.getChildFile("B.vyx"), instrumentB());
        storeSetting(folderKey, folder.getFullPathName());
        dialogs = std::make_shared<StubDialogs>();
    }

    void TearDown() override
    {
        if (processor)
            processor->removeListener(&listener);
        processor.reset();
        pumpMessages(20);
        // Not through JUCE's directory iterator, which overflows its buffer on
        // some of the file names that are not UTF-8 used here.
        std::filesystem::remove_all(folder.getFullPathName().toStdString());
    }

    void make()
    {
        processor = std::make_unique<CPlyx>();
        processor->setDialogs(dialogs);
        processor->addListener(&listener);
        ASSERT_TRUE(waitForLoader(*processor));
        ASSERT_EQ(processor->getLoadedInstrumentPath(), fileA.getFullPathName());
    }

    juce::File folder, fileA, fileB;
    std::shared_ptr<StubDialogs> dialogs;
    HostListener listener;
    std::unique_ptr<CPlyx> processor;
};

TEST_F(HostView, WithoutAnEditorTheHostIsToldOfEveryLoadOnTheMessageThread)
{
    make();
    pumpMessages(50);
    const int before = listener.programChanges;
    EXPECT_GE(before, 1) << "the first instrument";

    int programWhileLoading = -1;
    dialogs->onChooseFolder = [&](const juce::String&, const juce::String&)
    {
        programWhileLoading = processor->getCurrentProgram();
        return juce::String();
    };
    processor->setCurrentProgram(1);
    ASSERT_TRUE(waitForLoader(*processor));
    ASSERT_TRUE(pumpUntil([&] { return listener.programChanges > before; }, 5000));
    EXPECT_TRUE(listener.onMessageThread);
    EXPECT_EQ(programWhileLoading, 1) << "the instrument asked for, while it loads";
    EXPECT_EQ(listener.programs.back(), 1);
    EXPECT_EQ(processor->getCurrentProgram(), 1);

    // A failed load tells nothing; the host keeps showing what plays.
    fileA.replaceWithText("not an instrument");
    const int afterB = listener.programChanges;
    processor->setCurrentProgram(0);
    ASSERT_TRUE(waitForLoader(*processor));
    pumpMessages(100);
    EXPECT_FALSE(processor->didLastLoadSucceed());
    EXPECT_EQ(listener.programChanges, afterB);
    EXPECT_EQ(processor->getCurrentProgram(), 1);
}

TEST_F(HostView, ARestoredStateShowsItsProgramAtOnceAndAfterItsLoad)
{
    make();
    processor->setCurrentProgram(1);
    ASSERT_TRUE(waitForLoader(*processor));
    const auto saved = stateOf(*processor);

    processor->removeListener(&listener);
    processor.reset();
    listener = {};
    make();
    pumpMessages(50);
    const int before = listener.programChanges;
    ASSERT_EQ(processor->getCurrentProgram(), 0);

    // A host copies the program into its display right after handing over the state.
    int programWhileLoading = -1;
    dialogs->onChooseFolder = [&](const juce::String&, const juce::String&)
    {
        programWhileLoading = processor->getCurrentProgram();
        return juce::String();
    };
    restore(*processor, saved);
    EXPECT_EQ(processor->getCurrentProgram(), 1);
    ASSERT_TRUE(waitForLoader(*processor));
    ASSERT_TRUE(pumpUntil([&] { return listener.programChanges > before; }, 5000));
    EXPECT_EQ(programWhileLoading, 1);
    EXPECT_EQ(listener.programs.back(), 1);
}

TEST_F(HostView, ATellingPostedForAProcessorThatIsGoneDoesNothing)
{
    writeInstrument(folder.getChildFile("C.vyx"), instrumentWithGroups("C", 1));
    make();
    pumpMessages(50);
    const int before = listener.programChanges;
    processor->setCurrentProgram(2);
    // The load ends while nothing runs the message loop, so its telling stays
    // posted; the instance goes before it is delivered.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 5000;
    while ((processor->isLoadingInstrument() || processor->hasLoaderWork())
        && juce::Time::getMillisecondCounterHiRes() < until)
        juce::Thread::sleep(2);
    ASSERT_EQ(processor->getLoadedInstrumentPath(), folder.getChildFile("C.vyx").getFullPathName());
    processor.reset();
    pumpMessages(100);
    EXPECT_EQ(listener.programChanges, before);
}

TEST_F(HostView, EveryHostWriteDuringOrAfterALaterLoadWritesItsField)
{
    make();
    auto& engine = processor->getEngine();
    auto& gain = parameterWithId(*processor, "2");
    auto& pan = parameterWithId(*processor, "3");
    auto& delayMix = parameterWithId(*processor, "407");
    // Set by the host before the load is asked for.
    delayMix.setValueNotifyingHost(0.5f);
    ASSERT_EQ(engine.settings.delayMix, 0.5f);

    dialogs->onChooseFolder = [&](const juce::String&, const juce::String&)
    {
        // Only the first load of an instance keeps its values from a move
        // away and back (JUCE's VST2 host preparing it): this one is the host's.
        const float old = gain.getValue();
        gain.setValue(old < 0.5f ? 1.0f : 0.0f);
        gain.setValue(old);
        // A value the host set before the load, written again.
        delayMix.setValue(0.5f);
        pan.setValue(pan.convertTo0to1(-0.5f));
        return juce::String();
    };
    processor->setCurrentProgram(1);
    ASSERT_TRUE(waitForLoader(*processor));
    ASSERT_EQ(processor->getLoadedInstrumentPath(), fileB.getFullPathName());
    EXPECT_EQ(engine.settings.volume, 0.0f) << "the parameter's value, not the file's -3 dB";
    EXPECT_EQ(engine.settings.delayMix, 0.5f) << "the parameter's value, not the file's 0.125";
    EXPECT_FLOAT_EQ(engine.settings.pan, -0.5f);

    // After the load every write counts, the one back to the default too.
    const float old = gain.getValue();
    gain.setValue(1.0f);
    EXPECT_EQ(engine.settings.volume, 6.0f);
    gain.setValue(old);
    EXPECT_EQ(engine.settings.volume, 0.0f);
    gain.setValue(gain.convertTo0to1(-10.0f));
    EXPECT_FLOAT_EQ(engine.settings.volume, -10.0f);
    gain.setValue(old);
    EXPECT_EQ(engine.settings.volume, 0.0f);

    // A restored state gives the field its value; a write afterwards, even of
    // the value the parameter already holds, gives the parameter's.
    engine.settings.volume = -6.0f; // as the player's fader writes it
    const auto saved = stateOf(*processor);
    engine.settings.volume = 0.0f;
    restore(*processor, saved);
    ASSERT_TRUE(waitForLoader(*processor));
    ASSERT_EQ(engine.settings.volume, -6.0f);
    gain.setValue(old);
    EXPECT_EQ(engine.settings.volume, 0.0f);
    EXPECT_FLOAT_EQ(engine.settings.pan, -0.5f);
}

TEST_F(HostView, AStateNamingAPathThatIsNotUtf8RestoresWhatWasSaved)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows names files in UTF-16: a name that is not UTF-8 cannot be made there";
#endif
    // Folder and file names as another system wrote them (Latin-1 bytes).
    const std::string latin1Folder = folder.getFullPathName().toStdString() + "/Cl\xE9s";
    ASSERT_TRUE(std::filesystem::create_directory(latin1Folder));
    const std::string latin1File = latin1Folder + "/Pi\xE0no \xFF.vyx";
    auto odd = instrumentWithGroups("Odd", 2);
    ASSERT_TRUE(fixtures::writeInstrument(latin1File, odd));

    make();
    const auto list = processor->getInstrumentList();
    int index = -1;
    for (int i = 0; i < list.size(); ++i)
        if (list[i].getFullPathName().toStdString() == latin1File)
            index = i;
    ASSERT_GE(index, 0) << "listed with its bytes";
    processor->setCurrentProgram(index);
    ASSERT_TRUE(waitForLoader(*processor));
    ASSERT_TRUE(processor->didLastLoadSucceed());
    processor->getEngine().settings.volume = -9.0f;
    processor->getEngine().setCurrentGroup(1);
    const auto saved = stateOf(*processor);
    ASSERT_EQ(std::string(static_cast<const char*>(saved.getData())), latin1File);

    processor->removeListener(&listener);
    processor.reset();
    make();
    restore(*processor, saved);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->getLoadedInstrumentPath().toStdString(), latin1File);
    EXPECT_EQ(processor->getEngine().settings.volume, -9.0f);
    EXPECT_EQ(processor->getEngine().getCurrentGroupIndex(), 1);
    EXPECT_EQ(processor->getCurrentProgram(), index);
    const auto again = stateOf(*processor);
    EXPECT_TRUE(again == saved) << "the saved bytes round-trip";
}

TEST_F(HostView, FileNamesThatAreNotUtf8AreListedAndLoadedByteForByte)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows names files in UTF-16: a name that is not UTF-8 cannot be made there";
#endif
    // Forms a lenient UTF-8 reader takes for fewer bytes than they hold (an
    // overlong "/", a stray continuation byte, a lead byte without its
    // continuation bytes): each must keep all its bytes.
    const std::string base = folder.getFullPathName().toStdString() + "/";
    const std::vector<std::string> names { "Over\xE0\x80\xAFlong.vyx", "Stray \x80.vyx", "Cut \xF0.vyx" };
    for (const auto& name : names)
        ASSERT_TRUE(fixtures::writeInstrument(base + name, instrumentWithGroups("Odd", 1)));

    make();
    const auto list = processor->getInstrumentList();
    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        int index = -1;
        for (int i = 0; i < list.size(); ++i)
            if (list[i].getFullPathName().toStdString() == base + name)
                index = i;
        ASSERT_GE(index, 0) << "listed with its bytes";
        processor->setCurrentProgram(index);
        ASSERT_TRUE(waitForLoader(*processor));
        EXPECT_TRUE(processor->didLastLoadSucceed());
        EXPECT_EQ(processor->getLoadedInstrumentPath().toStdString(), base + name);
    }
}

} // namespace
