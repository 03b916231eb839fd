/*
 * Global set-up and helpers for the processor tests. A gtest environment gives each run a fresh
 * home folder and a JUCE GUI initialiser before any test makes a processor. The helpers turn
 * JUCE's message loop by hand, one dispatched message at a time, and use it to wait for a
 * processor's loader. Fixture helpers write instruments, samples and settings to disk before a
 * processor reads them. StubDialogs answers folder questions at once or holds them, and keeps
 * menus, choosers and about boxes with their callbacks until the test answers.
 */
#include "ProcessorTestSupport.h"

#include "CPlyxGUI.h"
#include "CSettingsFile.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace processor_tests
{
namespace
{

// A function-local static, so the File exists before SetUp assigns it; until then it is an empty
// File.
juce::File& home()
{
    static juce::File h;
    return h;
}

// Before any processor exists: a home of our own, and JUCE's message thread
// on the test thread.
class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The Uuid in the name keeps the homes of test processes that run side by side apart, so
        // none sees another's settings file.
        home() = juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("lumo-processor-tests-" + juce::Uuid().toDashedString());
        home().createDirectory();
#ifdef _WIN32
        // The system's settings folder is one for every test process; the display
        // stays, as wine draws through it.
        CSettingsFile::overrideFolder(home().getChildFile("AppData"));
#else
        ::setenv("HOME", home().getFullPathName().toRawUTF8(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("DISPLAY");
#endif
        // Made on the test thread after the environment is changed, which makes that thread JUCE's
        // message thread for pumpMessages.
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        // The plug-in file's folder (and so the default instrument folder) is
        // this run's own: test processes run side by side.
        CPlyx::overridePluginFilePath(home().getChildFile("plugins/Gorvane.vst3").getFullPathName());
    }

    void TearDown() override
    {
        // The reverse order of SetUp: JUCE is shut down before the folder it may still use is
        // deleted.
        juce.reset();
        home().deleteRecursively();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

// Registered during static initialisation; gtest takes ownership and runs SetUp before the first
// test and TearDown after the last.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

juce::File testHome()
{
    return home();
}

void removeSettingsFile()
{
    // Deletes the file itself, not an instance's copy of its values, so it is only meaningful
    // while no instance is alive.
    CSettingsFile::location().deleteFile();
}

void storeSetting(const juce::String& key, const juce::String& value)
{
    // Saved at once, so the value is on disk before the next processor is constructed and reads
    // it.
    auto settings = CSettingsFile::acquire();
    settings->setValue(key, value);
    settings->save();
}

juce::String storedSetting(const juce::String& key)
{
    // A fresh PropertiesFile read from disk, not the shared acquired object, so the result is what
    // actually reached the file.
    juce::PropertiesFile file(CSettingsFile::location(), CSettingsFile::options());
    return file.getValue(key);
}

} // namespace processor_tests

// The framework's own step of its message loop. The plug-in is built without
// modal loops, so without runDispatchLoopUntil: the tests turn the loop here.
namespace juce
{
// With true, this returns false when nothing is pending, which pumpMessages takes as its cue to
// sleep.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace processor_tests
{

CPlyxGUI* openEditor(CPlyx& processor)
{
    // The cast yields null when the created editor is not a CPlyxGUI, as it does when there is no
    // editor.
    auto* editor = dynamic_cast<CPlyxGUI*>(processor.createEditorIfNeeded());
    if (editor != nullptr)
        editor->setVisible(true);
    return editor;
}

std::vector<MMidiEvent> queuedEvents(MInstrument& engine)
{
    // A copy taken under the engine's queue lock, so the caller gets a snapshot that later events
    // do not change.
    const plat::ScopedLock guard(engine.queueMutex);
    return engine.midiInput;
}

// Only events whose spare field is 0 count. For example, status 0x90 with data1 60 counts note-ons
// of key 60 on the first channel.
int countQueued(MInstrument& engine, int status, int data1)
{
    int n = 0;
    for (const auto& e : queuedEvents(engine))
        if (e.spare == 0 && e.status == status && e.data1 == data1)
            ++n;
    return n;
}

// The do-while dispatches at least once even for 0 ms. It keeps going for the whole period after
// the queue empties, sleeping 1 ms per idle pass rather than spinning.
void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::currentTimeMillis() + milliseconds;
    do
    {
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    } while (juce::Time::currentTimeMillis() < end);
}

// done is checked before every 5 ms pump, so a condition already true returns at once. Time-out is
// only checked when done is false, so the call can overrun timeoutMs by about one pump.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (!done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > until)
            return false;
        pumpMessages(5);
    }
    return true;
}

bool waitForLoader(CPlyx& processor, int timeoutMs)
{
    // Both must hold: nothing queued for the loader and no load running.
    return pumpUntil([&] { return !processor.hasLoaderWork() && !processor.isLoadingInstrument(); }, timeoutMs);
}

std::unique_ptr<CPlyx> processorPlaying(
    const juce::File& folder, const juce::String& fileName, const fixtures::FixtureInstrument& instrument)
{
    removeSettingsFile();
    writeInstrument(folder.getChildFile(fileName), instrument);
    storeSetting(folderKey, folder.getFullPathName());
    auto processor = std::make_unique<CPlyx>();
    // The && makes didLastLoadSucceed be asked only once the loader has gone idle.
    const bool loaded = waitForLoader(*processor) && processor->didLastLoadSucceed();
    EXPECT_TRUE(loaded);
    if (!loaded)
        return nullptr;
    // Prepared only after a successful load; a failed one returns null with a test failure
    // recorded above.
    processor->prepareToPlay(44100.0, 256);
    return processor;
}

juce::MemoryBlock stateOf(CPlyx& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

void restore(CPlyx& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
}

juce::File freshFolder(const juce::String& name)
{
    // Eight characters of a Uuid as a suffix, so a name used twice in one run still gives two
    // folders.
    auto folder = home().getChildFile(name + "-" + juce::Uuid().toDashedString().substring(0, 8));
    folder.createDirectory();
    return folder;
}

fixtures::FixtureZone missingSampleZone()
{
    fixtures::FixtureZone zone;
    zone.sampleName = "missing.wav";
    zone.settings = fixtures::zoneSettings(0, 127, 60);
    return zone;
}

fixtures::FixtureInstrument instrumentWithGroups(const std::string& name, int groupCount)
{
    fixtures::FixtureInstrument fi;
    fi.name = name;
    for (int i = 0; i < groupCount; ++i)
    {
        // groupCount 3 gives "Group 1" active and "Group 2" and "Group 3" inactive; 0 gives an
        // instrument with no groups.
        fixtures::FixtureGroup g { "Group " + std::to_string(i + 1), fixtures::defaultGroupSettings(), {} };
        g.settings.active = i == 0 ? 1 : 0;
        fi.groups.push_back(g);
    }
    return fi;
}

juce::File writeInstrument(const juce::File& file, const fixtures::FixtureInstrument& instrument)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE(fixtures::writeInstrument(file.getFullPathName().toStdString(), instrument));
    return file;
}

juce::File writeSine(const juce::File& file, double frequency)
{
    file.getParentDirectory().createDirectory();
    fixtures::WaveDescription wave;
    // 44100 frames at 44100 Hz on one channel make one second of mono sound.
    wave.samples = fixtures::sineSamples16(frequency, 44100, 44100, 1);
    EXPECT_TRUE(fixtures::writeWave(file.getFullPathName().toStdString(), wave));
    return file;
}

fixtures::FixtureInstrument soundingInstrument(const std::string& sampleName, int outputPair)
{
    fixtures::FixtureInstrument fi;
    fi.name = "Sounding";
    fixtures::FixtureGroup g { "Tone", fixtures::defaultGroupSettings(), {} };
    g.settings.active = 1;
    g.settings.outputPair = outputPair;
    fixtures::FixtureZone z;
    z.sampleName = sampleName;
    z.settings = fixtures::zoneSettings(0, 127, 69);
    g.zones.push_back(z);
    fi.groups.push_back(g);
    return fi;
}

void StubDialogs::chooseFolder(
    const juce::String& title, const juce::String& startFolder, std::function<void(const juce::String&)> done)
{
    // The title is recorded in every case, including when the question is held.
    folderTitles.push_back(title);
    if (holdFolderQuestions)
    {
        heldFolderQuestions.push_back(std::move(done));
        return;
    }
    // Without onChooseFolder the answer is an empty string, given synchronously inside the
    // processor's own call.
    done(onChooseFolder ? onChooseFolder(title, startFolder) : juce::String());
}

void StubDialogs::showMessage(const juce::String& title, const juce::String& text)
{
    messageTitles.push_back(title);
    messages.push_back(text);
}

std::unique_ptr<CPlyx> startProcessor(const std::shared_ptr<StubDialogs>& dialogs)
{
    auto processor = std::make_unique<CPlyx>();
    // The dialogs are handed over before the wait for the first load. Unlike processorPlaying, a
    // failed load gives null without a test failure.
    processor->setDialogs(dialogs);
    if (!waitForLoader(*processor) || !processor->didLastLoadSucceed())
        return nullptr;
    processor->prepareToPlay(44100.0, 256);
    return processor;
}

void StubDialogs::showMenu(const juce::PopupMenu& menu, juce::Component* watched, std::function<void(int)> done)
{
    // Nothing is answered here; the test later calls done on the stored entry, with the menu and
    // watched component kept for its checks.
    menus.push_back({ menu, watched, std::move(done) });
}

void StubDialogs::chooseFile(const FileRequest& request, std::function<void(const juce::File&)> done)
{
    choosers.push_back({ request, std::move(done) });
}

void StubDialogs::showAboutBox(const CAboutBoxContent& content)
{
    aboutBoxes.push_back(content);
}

} // namespace processor_tests
