#pragma once
// Shared by the processor tests: the test thread is JUCE's message thread, HOME
// points at a folder of the tests' own (so the settings file is theirs), and
// dialogs and editors are stand-ins that never wait for a person.
#include "CDialogs.h"
#include "CPlyx.h"
#include "CPlyxEditorHooks.h"
#include "InstrumentWriter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CPlyxGUI;

namespace processor_tests
{

// The HOME of the test run (a fresh temporary folder).
juce::File testHome();

// The settings-file key of the user's instrument folder.
inline const juce::String folderKey = "Zyq:Lumo62.instruments";

// The settings file every instance shares, removed (no instance may be alive).
void removeSettingsFile();
// Stores a value in the settings file as a previous session would have.
void storeSetting(const juce::String& key, const juce::String& value);
juce::String storedSetting(const juce::String& key);

// The processor's editor, made visible as a host shows it (null when none).
CPlyxGUI* openEditor(CPlyx& processor);
// The engine's MIDI queue as it stands, and how many plain events in it have
// this status byte and first data byte.
std::vector<MMidiEvent> queuedEvents(MInstrument& engine);
int countQueued(MInstrument& engine, int status, int data1);

// Runs the message loop for a while, or until done() (false on time-out).
void pumpMessages(int milliseconds);
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Until the loader has nothing queued or running.
bool waitForLoader(CPlyx& processor, int timeoutMs = 10000);

// The processor's host state, and a state block handed to it as a host does.
juce::MemoryBlock stateOf(CPlyx& processor);
void restore(CPlyx& processor, const juce::MemoryBlock& block);

// A fresh folder under the test home.
juce::File freshFolder(const juce::String& name);

// An instrument file with the given groups (no zones unless given) and name.
fixtures::FixtureInstrument instrumentWithGroups(const std::string& name, int groupCount);
// A zone over the whole keyboard whose sample is nowhere: a load stops at it
// to ask for its folder, which lets a test act while the load runs.
fixtures::FixtureZone missingSampleZone();
juce::File writeInstrument(const juce::File& file, const fixtures::FixtureInstrument& instrument);
// A one-second sine as a 16-bit mono WAVE file.
juce::File writeSine(const juce::File& file, double frequency);
// One group on the given output pair with one zone over the whole keyboard
// playing the named sample (relative to the instrument file).
fixtures::FixtureInstrument soundingInstrument(const std::string& sampleName, int outputPair);

// Writes the instrument into the folder, stores the folder as the user's (after
// removing the settings file) and starts a processor, which loads it; prepared
// for 44.1 kHz in blocks of 256. None (and a test failure) when the load fails.
std::unique_ptr<CPlyx> processorPlaying(
    const juce::File& folder, const juce::String& fileName, const fixtures::FixtureInstrument& instrument);

// A processor whose instrument folder is the given one (stored as the user's
// folder before construction), with dialogs of the test's own.
struct StubDialogs : CDialogs
{
    void chooseFolder(const juce::String& title, const juce::String& startFolder,
        std::function<void(const juce::String&)> done) override;
    void showMessage(const juce::String& title, const juce::String& text) override;
    // Menus, choosers and about boxes wait in these lists until the test answers
    // them (the callbacks), as a person would, at any later time.
    void showMenu(const juce::PopupMenu& menu, juce::Component* watched, std::function<void(int)> done) override;
    void chooseFile(const FileRequest& request, std::function<void(const juce::File&)> done) override;
    void showAboutBox(const CAboutBoxContent& content) override;

    struct ShownMenu
    {
        juce::PopupMenu menu;
        juce::Component* watched = nullptr;
        std::function<void(int)> done;
    };
    struct ShownChooser
    {
        FileRequest request;
        std::function<void(const juce::File&)> done;
    };
    std::vector<ShownMenu> menus;
    std::vector<ShownChooser> choosers;
    std::vector<CAboutBoxContent> aboutBoxes;

    // Folder questions are answered at once by onChooseFolder ("" without it),
    // or, with holdFolderQuestions, wait in heldFolderQuestions for the test.
    std::function<juce::String(const juce::String& title, const juce::String& start)> onChooseFolder;
    bool holdFolderQuestions = false;
    std::vector<std::function<void(const juce::String&)>> heldFolderQuestions;
    std::vector<juce::String> folderTitles;
    std::vector<juce::String> messageTitles;
    std::vector<juce::String> messages;
};

// A processor on the instrument folder stored before, with these dialogs,
// its first load done and prepared to play 256-frame blocks at 44100 Hz (null
// when the load did not succeed).
std::unique_ptr<CPlyx> startProcessor(const std::shared_ptr<StubDialogs>& dialogs);

// An editor stand-in that records what the processor asks of it.
struct StubEditor : CPlyxEditorHooks
{
    void setLoadingColour(juce::uint32 argb) override { colours.push_back(argb); }
    void showLoadingPanel(int delayMs) override { panelDelays.push_back(delayMs); }
    void hideLoadingPanel() override { ++hides; }
    void instrumentLoaded() override { ++loaded; }
    void instrumentFailed() override { ++failed; }
    // From the loader thread.
    void setLoadingProgress(float fraction) override
    {
        const std::lock_guard<std::mutex> guard(progressLock);
        progress.push_back(fraction);
    }
    size_t progressCount()
    {
        const std::lock_guard<std::mutex> guard(progressLock);
        return progress.size();
    }
    void requestRefresh() override { ++refreshes; }
    bool isMirroringMidi() const override { return mirroring; }
    void mirrorMidi(const juce::MidiMessage& m) override
    {
        if (mirroredCount < static_cast<int>(mirrored.size()))
            mirrored[static_cast<size_t>(mirroredCount++)] = m.getRawData()[0];
    }

    std::vector<juce::uint32> colours;
    std::vector<int> panelDelays;
    int hides = 0;
    int loaded = 0;
    int failed = 0;
    std::mutex progressLock;
    std::vector<float> progress;
    std::atomic<int> refreshes { 0 };
    bool mirroring = true;
    std::array<juce::uint8, 64> mirrored {};
    int mirroredCount = 0;
};

} // namespace processor_tests
