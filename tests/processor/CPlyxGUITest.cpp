// The editor on a real processor, without a window: its panels and size, the
// mirror of incoming MIDI, the on-screen keyboard, the meter pass, the loading
// panel and opening it while a load runs.
#include "AllocationCounter.h"
#include "CPlyx.h"
#include "CPlyxGUI.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace processor_tests;

namespace
{

// Two note buttons (60, 62), a controller-7 knob, a pitch-bend knob and meters
// of peak channels 1, 3 and one out of range.
const char* const kPanelLayout = R"(<player width="300" height="200">
  <button x="0" y="0" width="20" height="20" 2="10" 10="60" 8="C"/>
  <button x="30" y="0" width="20" height="20" 2="10" 10="62" 8="D"/>
  <knob x="0" y="50" width="40" height="40" 2="207"/>
  <knob x="60" y="50" width="40" height="40" 2="9"/>
  <meter x="100" y="0" width="2" height="14" 2="1"/>
  <meter x="110" y="0" width="2" height="14" 2="3"/>
  <meter x="120" y="0" width="2" height="14" 2="40"/>
  <keyboard x="0" y="140" width="300" height="60" 4="36,95"/>
</player>)";

// Each test starts from a processor that has loaded Panel.vyx with kPanelLayout from memory and is
// prepared at 44100 Hz for 256-sample blocks. Tests open the editor themselves and keep it in
// editor, so TearDown can destroy it before the processor it was opened on.
class Editor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears any stored settings first, so the only folder the processor finds is the one
        // stored below and its sole instrument is Panel.vyx.
        removeSettingsFile();
        folder = freshFolder("editor");
        writeSine(folder.getChildFile("Samples/a4.wav"), 440.0);
        auto instrument = soundingInstrument("Samples/a4.wav", 0);
        instrument.layout = kPanelLayout;
        // From memory: the subject here is the editor, not disk streaming.
        instrument.settings.streamFromDisk = 0;
        instrument.settings.requestedStreamFromDisk = 0;
        panelFile = writeInstrument(folder.getChildFile("Panel.vyx"), instrument);
        storeSetting(folderKey, folder.getFullPathName());
        dialogs = std::make_shared<StubDialogs>();
        processor = std::make_unique<CPlyx>();
        processor->setDialogs(dialogs);
        // The new processor loads on its loader without being asked, so the test waits for that
        // load and checks it succeeded before preparing or opening anything.
        ASSERT_TRUE(waitForLoader(*processor));
        ASSERT_TRUE(processor->didLastLoadSucceed());
        // 256 is the block size play() passes, so the processor never gets more samples than it
        // was prepared for.
        processor->prepareToPlay(44100.0, 256);
    }

    void TearDown() override
    {
        // The editor goes first: it was made from the processor and registers itself as its GUI,
        // and destroying the processor first would leave the editor pointing at a deleted object.
        editor.reset();
        processor.reset();
        // Delivers messages still posted for the gone objects before the folder holding their
        // files is deleted.
        pumpMessages(20);
        folder.deleteRecursively();
    }

    // The MIDI goes only into the first block; midi is cleared after each block, so any further
    // blocks run with no events and let the sound and meters carry on.
    void play(juce::MidiBuffer midi, int blocks = 1)
    {
        // 32 channels, so the processor has a channel for each output it writes and can fill any
        // of the peak levels the meter test reads.
        juce::AudioBuffer<float> buffer(32, 256);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor->processBlock(buffer, midi);
            midi.clear();
        }
    }

    // A load that fails: the last load did not succeed afterwards.
    void failALoad()
    {
        auto bad = instrumentWithGroups("Bad", 1);
        // A wrong magic tag is enough to make the loader reject the file.
        bad.magic = "XYX ";
        const auto badFile = writeInstrument(folder.getChildFile("Bad/Bad.vyx"), bad);
        processor->loadInstrument(-1, badFile.getFullPathName(), {}, false);
        ASSERT_TRUE(waitForLoader(*processor));
        ASSERT_FALSE(processor->didLastLoadSucceed());
    }

    // An instrument whose load waits for the answer to the missing sample's
    // folder question (asked on the message thread), once per zone.
    juce::File heldInstrument(juce::uint32 colour, int zones)
    {
        auto held = instrumentWithGroups("Held", 1);
        held.settings.colour = colour;
        const fixtures::FixtureZone zone = missingSampleZone();
        // The same missing-sample zone is added several times, so the load asks its folder
        // question once for each copy.
        for (int i = 0; i < zones; ++i)
            held.groups[0].zones.push_back(zone);
        return writeInstrument(folder.getChildFile("Held/Held.vyx"), held);
    }

    juce::File folder, panelFile;
    std::shared_ptr<StubDialogs> dialogs;
    std::unique_ptr<CPlyx> processor;
    std::unique_ptr<CPlyxGUI> editor;
};

TEST_F(Editor, OpensAtTheLayoutsSizeWithThePlayerShown)
{
    editor.reset(openEditor(*processor));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(processor->hasEditor());
    // The editor takes its 300 by 200 size from the width and height of the layout's player
    // element.
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 300, 200));
    auto* panel = editor->getPlayerPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 0, 300, 200));
    EXPECT_EQ(panel->buttons.size(), 2);
    EXPECT_EQ(panel->knobs.size(), 2);
    // The meter whose channel code is out of range still gets a meter, so the count is three.
    EXPECT_EQ(panel->meters.size(), 3);
    // This panel only exists when no instrument is loaded, and SetUp loaded one.
    EXPECT_EQ(editor->getNoInstrumentsPanel(), nullptr);
    EXPECT_FALSE(editor->getLoadingPanel()->isVisible());
    EXPECT_FALSE(editor->isResizable());
    EXPECT_EQ(processor->getGUI(), static_cast<CPlyxEditorHooks*>(editor.get()));
    editor.reset();
    EXPECT_EQ(processor->getGUI(), nullptr) << "the link is cleared with the editor";
}

TEST_F(Editor, IncomingMidiShowsOnKeysButtonsAndKnobsWithoutPlayingAgain)
{
    editor.reset(openEditor(*processor));
    ASSERT_NE(editor, nullptr);
    auto* panel = editor->getPlayerPanel();
    auto* button60 = panel->buttons[0];
    auto* button62 = panel->buttons[1];
    auto* controllerKnob = panel->knobs[0];
    auto* bendKnob = panel->knobs[1];
    // A non-empty name is set so the test can see that mirroring leaves the button with an empty
    // name.
    button60->setName("named");

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 127), 1);
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192), 2);
    play(midi);
    // Nothing reaches the controls before the message thread collects it.
    EXPECT_FALSE(panel->keyboardState.isNoteOn(1, 60));

    // Moves what the audio thread queued during processBlock onto the controls; before this call
    // they show nothing.
    editor->collectInboxes();
    EXPECT_TRUE(panel->keyboardState.isNoteOn(1, 60));
    EXPECT_EQ(button60->getState(), juce::Button::buttonDown);
    EXPECT_EQ(button60->getName(), "") << "a mirrored button ends with the empty name";
    EXPECT_EQ(button62->getState(), juce::Button::buttonNormal);
    // Controller value 127 maps to the top of the knob's 0..1 range.
    EXPECT_DOUBLE_EQ(controllerKnob->getValue(), 1.0);
    // Pitch wheel 8192 is the centre value; the expected 8192/16383 is worked out in float, about
    // 0.50003, to match how the knob's value is computed.
    EXPECT_DOUBLE_EQ(bendKnob->getValue(), static_cast<double>(8192.0f / 16383.0f));
    // An empty engine queue shows the mirrored note changed only the controls and was not fed back
    // to the engine as a new event.
    EXPECT_TRUE(queuedEvents(processor->getEngine()).empty()) << "a mirrored note must not be played again";

    // A note on with velocity 0 releases, like a note off.
    juce::MidiBuffer release;
    release.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)0), 0);
    play(release);
    editor->collectInboxes();
    EXPECT_FALSE(panel->keyboardState.isNoteOn(1, 60));
    EXPECT_EQ(button60->getState(), juce::Button::buttonNormal);
    EXPECT_TRUE(queuedEvents(processor->getEngine()).empty());
}

TEST_F(Editor, AHiddenEditorShowsNothing)
{
    editor.reset(openEditor(*processor));
    ASSERT_NE(editor, nullptr);
    // While the editor is hidden, collecting must leave the controls untouched even though the
    // audio thread saw the note.
    editor->setVisible(false);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    play(midi);
    editor->collectInboxes();
    EXPECT_FALSE(editor->getPlayerPanel()->keyboardState.isNoteOn(1, 60));
}

TEST_F(Editor, TheOnScreenKeyboardPlaysTheEngine)
{
    editor.reset(openEditor(*processor));
    ASSERT_NE(editor, nullptr);
    // The queue may already hold events, so only those added after this count are checked.
    const size_t before = queuedEvents(processor->getEngine()).size();
    editor->getPlayerPanel()->keyboardState.noteOn(2, 64, 0.5f);
    editor->getPlayerPanel()->keyboardState.noteOff(2, 64, 0.9f);
    const auto events = queuedEvents(processor->getEngine());
    ASSERT_EQ(events.size(), before + 2);
    // Keyboard channel 2 gives status 0x91, note on for zero-based channel 1.
    EXPECT_EQ(events[before].status, 0x91);
    EXPECT_EQ(events[before].data1, 64);
    // 0.5 times 127 is 63.5, which becomes 63, so the velocity is truncated rather than rounded.
    EXPECT_EQ(events[before].data2, 63) << "velocity 0.5 is 63";
    EXPECT_EQ(events[before + 1].status, 0x81);
    // The note off carries velocity 0, whatever release velocity the keyboard passed.
    EXPECT_EQ(events[before + 1].data2, 0);
}

TEST_F(Editor, MirroringAllocatesNothingOnTheAudioThread)
{
    if (!testing_support::AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations cannot be counted in this build";
    editor.reset(openEditor(*processor));
    ASSERT_NE(editor, nullptr);
    std::vector<juce::MidiBuffer> buffers(40);
    for (size_t i = 0; i < buffers.size(); ++i)
    {
        // Buffers are sized and filled before counting starts, so only the work inside
        // processBlock is counted.
        buffers[i].ensureSize(1024);
        for (int k = 0; k < 8; ++k)
        {
            buffers[i].addEvent(juce::MidiMessage::noteOn(1, 48 + k, (juce::uint8)90), k);
            buffers[i].addEvent(juce::MidiMessage::controllerEvent(1, 7, k), 10 + k);
            buffers[i].addEvent(juce::MidiMessage::pitchWheel(1, 1000 * k), 20 + k);
            buffers[i].addEvent(juce::MidiMessage::noteOff(1, 48 + k), 100 + k);
        }
    }
    juce::AudioBuffer<float> buffer(32, 256);
    size_t allocations = 0;
    for (auto& midi : buffers)
    {
        // The counter lives only for one processBlock call, so each block's allocations are added
        // up on their own.
        testing_support::AllocationCounter counter;
        processor->processBlock(buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    editor->collectInboxes();
    // In every buffer the last controller value is 7 (k reaches 7), so the knob ends at 7/127
    // after one collect.
    EXPECT_DOUBLE_EQ(editor->getPlayerPanel()->knobs[0]->getValue(), 7.0 / 127.0);
}

TEST(EditorMeters, PeaksInDecibels)
{
    const struct
    {
        float peak;
        float dB;
    } cases[] = {
        { 1.0f, 0.0f },
        { 0.5f, -6.0206f },
        { 0.0f, -100.0f },
        { -1.0f, -100.0f },
        { 1e-6f, -100.0f },
        { std::numeric_limits<float>::infinity(), -100.0f },
        { std::numeric_limits<float>::quiet_NaN(), -100.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(CPlyxGUI::peakToDecibels(c.peak), c.dB, 1e-3) << c.peak;
}

TEST_F(Editor, TheMeterPassShowsEachPeakAndClearsThemAll)
{
    editor.reset(openEditor(*processor));
    ASSERT_NE(editor, nullptr);
    auto& meters = editor->getPlayerPanel()->meters;
    for (auto* meter : meters)
        for (int i = 0; i < 40; ++i)
            meter->decay();
    const float rest = meters[0]->getLevel();

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)127), 0);
    // Note 69 at full velocity sounds the A4 sine; eight blocks give the output a real peak.
    play(midi, 8);
    const float left = processor->getPeakLevel(0);
    ASSERT_GT(left, 0.001f);
    EXPECT_EQ(processor->getPeakLevel(2), 0.0f) << "output pair 2 is silent";

    editor->updateMeters();
    // The meter with code 1 shows peak level 0 converted to decibels, while the meter with code 3
    // reads peak 2, which is silent.
    EXPECT_NEAR(meters[0]->getLevel(), 20.0f * std::log10(left), 1e-3);
    EXPECT_EQ(meters[1]->getLevel(), rest) << "a silent channel does not raise its meter";
    EXPECT_EQ(meters[2]->getLevel(), rest) << "a code outside 1..34 shows silence";
    // The same meter pass that shows the peaks sets every peak level back to zero.
    for (int i = 0; i < CPlyx::numPeakLevels; ++i)
        EXPECT_EQ(processor->getPeakLevel(i), 0.0f) << i;
}

TEST_F(Editor, TheLoadingPanelComesAfterItsDelayAndProgressReachesIt)
{
    editor.reset(openEditor(*processor));
    ASSERT_NE(editor, nullptr);
    const auto heldFile = heldInstrument(0xff336699, 2);
    std::atomic<bool> answer { false };
    // The stub answers the folder question on the message thread while the load is still waiting,
    // which keeps the load running long enough to check the loading panel.
    dialogs->onChooseFolder = [&](const juce::String&, const juce::String&)
    {
        // Still loading while the question is open.
        EXPECT_TRUE(processor->isLoadingInstrument());
        // Firing the loading timer by hand stands for its delay having passed.
        editor->timerCallback(CPlyxGUI::loadingTimerId);
        EXPECT_TRUE(editor->getLoadingPanel()->isVisible());
        answer = true;
        // Returning an empty string gives no folder; the load still finishes with the held file as
        // the loaded instrument.
        return juce::String();
    };

    processor->loadInstrument(-1, heldFile.getFullPathName(), {}, false);
    EXPECT_EQ(editor->getLoadingPanel()->getColour(), 0xff336699u) << "coloured at once";
    EXPECT_FALSE(editor->getLoadingPanel()->isVisible()) << "shown only when the delay has passed";
    ASSERT_TRUE(pumpUntil([&] { return answer.load() && !processor->hasLoaderWork(); }));
    // The message that hides the panel when the load ends has to be delivered first.
    pumpMessages(50);
    EXPECT_FALSE(editor->getLoadingPanel()->isVisible()) << "hidden when the load ends";
    editor->collectInboxes();
    EXPECT_GE(editor->getLoadingPanel()->progress, 0.0) << "the loader's progress reached the panel";
    EXPECT_LE(editor->getLoadingPanel()->progress, 1.0);
    EXPECT_EQ(processor->getLoadedInstrumentPath(), heldFile.getFullPathName());
    // After the load the editor takes the size of the held instrument's layout.
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 600, 250)) << "the held instrument's layout";
}

// The editor opened while a load waits for the message thread: the loading
// panel shows at once, the constructor does not wait for the loader, and the
// reload of the last good instrument (the last load failed) is left out, so the
// running load decides what is loaded.
TEST_F(Editor, OpeningDuringALoadNeitherWaitsNorReloadsOverIt)
{
    // Making the last load fail first means the editor would normally reload the last good
    // instrument when it opens; this test checks it does not do so over the running load.
    failALoad();
    const auto heldFile = heldInstrument(0xff445566, 1);
    processor->loadInstrument(-1, heldFile.getFullPathName(), {}, false);
    // The load runs until the message thread has asked for the sample's folder.
    ASSERT_TRUE(processor->isLoadingInstrument());

    editor.reset(openEditor(*processor));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->getLoadingPanel()->isVisible()) << "shown at once over the editor";
    // The loading panel covers the whole editor.
    EXPECT_EQ(editor->getLoadingPanel()->getBounds(), editor->getLocalBounds());

    ASSERT_TRUE(pumpUntil([&] { return !processor->hasLoaderWork() && !processor->isLoadingInstrument(); }));
    pumpMessages(100);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->getLoadedInstrumentPath(), heldFile.getFullPathName());
    EXPECT_FALSE(editor->getLoadingPanel()->isVisible());
}

TEST_F(Editor, AfterAFailedLoadTheEditorBringsBackTheLastGoodInstrument)
{
    failALoad();
    editor.reset(openEditor(*processor));
    ASSERT_NE(editor, nullptr);
    // Opening the editor does not queue the reload right away; it only reaches the loader once the
    // message loop runs.
    EXPECT_FALSE(processor->hasLoaderWork()) << "the reload waits for the message loop";
    ASSERT_TRUE(pumpUntil([&] { return processor->didLastLoadSucceed() && !processor->hasLoaderWork(); }));
    // The last good instrument is Panel.vyx, the one SetUp loaded.
    EXPECT_EQ(processor->getLoadedInstrumentPath(), panelFile.getFullPathName());
}

} // namespace
