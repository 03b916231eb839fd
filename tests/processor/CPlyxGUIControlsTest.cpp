// What the player's controls do by their control codes, on a real processor
// and editor without a window: knob and fader codes (field, read-back,
// default, recomputation), group masks, buttons, combo boxes and labels, and
// the editor's requests that the audio thread carries out.
#include "CPlyx.h"
#include "CPlyxGUI.h"
#include "MInstrument.h"
#include "MRelaxed.h"
#include "PlatformWebAddress.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace processor_tests;

namespace
{

// Attribute "2" holds each control's control code, "9" a group mask and "10" a button's note;
// "3"="1" makes the first button toggle on click while the second stays momentary. SetUp checks
// the panel against this layout: 1 knob, 3 buttons, 2 combos and 3 labels, with the knob and the
// fader both on code 2.
const char* const kControlsLayout = R"(<player width="400" height="200">
  <knob x="0" y="0" width="40" height="40" 2="2"/>
  <fader x="50" y="0" width="20" height="100" 2="2"/>
  <button x="100" y="0" width="20" height="20" 2="10" 10="60" 3="1"/>
  <button x="130" y="0" width="20" height="20" 2="10" 10="62"/>
  <button x="160" y="0" width="20" height="20" 2="5"/>
  <combo x="200" y="0" width="80" height="20" 2="1"/>
  <combo x="200" y="30" width="80" height="20" 2="102" 9="3"/>
  <label x="300" y="0" width="80" height="20" 2="1"/>
  <label x="300" y="30" width="80" height="20" 2="2"/>
  <label x="300" y="60" width="80" height="20" 2="3"/>
  <keyboard x="0" y="140" width="400" height="60" 4="36,95"/>
</player>)";

// Counts what the engine reports while a test holds its delegate.
struct CountingDelegate : VYXDelegate
{
    // Returns true and does nothing else; only the two counters below matter to the tests.
    bool reportLoadProgress(float, const std::string&, const std::string&) override { return true; }
    // Tests read this as a difference, taken before and after the step under test.
    void groupsChanged() override { ++groupChanges; }
    // Writes an empty answer, so no replacement file is ever offered.
    void locateMissingFile(const std::string&, char answer[512]) override { answer[0] = 0; }
    // One engineChanged call is what the tests count as one settings recomputation.
    void engineChanged() override { ++recomputes; }
    int groupChanges = 0;
    int recomputes = 0;
};

// Each test gets a processor playing A.vyx, with three groups of one sounding zone each, and an
// editor built without a window. The panel's controls are read through panel.
class Controls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder("controls");
        writeSine(folder.getChildFile("Samples/a4.wav"), 440.0);
        // The name holds the byte 0xe9; the label test expects it shown as that single character.
        auto instrument = instrumentWithGroups("Caf\xe9", 3);
        for (auto& group : instrument.groups)
        {
            fixtures::FixtureZone zone;
            zone.sampleName = "Samples/a4.wav";
            zone.settings = fixtures::zoneSettings(0, 127, 69);
            // A non-zero attack, so that the zone's attackCoeff follows the group's attackScale,
            // which the knob test changes as a probe.
            zone.settings.attack = 10.0f;
            group.zones.push_back(zone);
        }
        instrument.layout = kControlsLayout;
        // Same groups and layout under another name; it becomes list entry 1, the entry the
        // next-instrument test loads.
        auto second = instrument;
        second.name = "Second";
        // Written before the processor starts, so the folder already lists both instruments when
        // it scans.
        writeInstrument(folder.getChildFile("B.vyx"), second);
        processor = processorPlaying(folder, "A.vyx", instrument);
        ASSERT_NE(processor, nullptr);
        // Stub dialogs, so a load that shows a box never opens a real one.
        processor->setDialogs(std::make_shared<StubDialogs>());
        editor.reset(dynamic_cast<CPlyxGUI*>(processor->createEditorIfNeeded()));
        ASSERT_NE(editor, nullptr);
        editor->setVisible(true);
        panel = editor->getPlayerPanel();
        ASSERT_EQ(panel->knobs.size(), 1);
        ASSERT_EQ(panel->buttons.size(), 3);
        ASSERT_EQ(panel->combos.size(), 2);
        ASSERT_EQ(panel->labels.size(), 3);
        ASSERT_EQ(engine().getGroupCount(), 3);
        // Setting up may queue events; clearing them leaves tests counting only their own.
        clearQueue();
    }

    void TearDown() override
    {
        // counter is a fixture member; the processor becomes the delegate again, so reports made
        // while the editor and processor go reach the processor and not the counter.
        engine().setDelegate(processor.get());
        editor.reset();
        processor.reset();
        // Runs messages still posted to the editor or processor before the files they may touch
        // are deleted.
        pumpMessages(20);
        folder.deleteRecursively();
    }

    MInstrument& engine() { return processor->getEngine(); }
    MGroup* group(int i) { return engine().getGroup(i); }

    // Taken under queueMutex, the same lock that guards midiInput wherever events are queued.
    void clearQueue()
    {
        const plat::ScopedLock guard(engine().queueMutex);
        engine().midiInput.clear();
    }

    // Each block gets a cleared 32-channel, 256-sample buffer. The MIDI goes only to the first
    // block, because it is cleared after each call.
    void play(juce::MidiBuffer midi = {}, int blocks = 1)
    {
        juce::AudioBuffer<float> buffer(32, 256);
        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            processor->processBlock(buffer, midi);
            midi.clear();
        }
    }

    juce::File folder;
    std::unique_ptr<CPlyx> processor;
    std::unique_ptr<CPlyxGUI> editor;
    // Owned by the editor. A load builds its controls anew, so pointers to knobs or buttons taken
    // before a load must be looked up again after it.
    CPlayerGUI* panel = nullptr;
    // Takes the engine's reports in the tests that set it as its delegate.
    CountingDelegate counter;
};

// ---- Knob and fader codes.

struct CodeRow
{
    // The control code written and then read back through the editor.
    int code;
    double written; // the position written
    // Reads the engine or group field the code is expected to change.
    std::function<double(MInstrument&, MGroup&)> field;
    double expectedField;
    // The position getControlValue gives back. It can differ from written: for code 4, 1.0 is
    // stored as 20.02 and read back as 20.02 / 20 = 1.001.
    double readBack;
    double defaultValue; // -1: none
    // settings: exactly one engineChanged call is expected; zones: the zone's attackCoeff must
    // change; none: neither.
    enum Recompute { none, settings, zones } recompute;
};

// Reads one float field of the engine's settings with a relaxed load, since the audio thread may
// write it too.
double inst(float MInstrumentSettings::*f, MInstrument& e) { return relaxedLoad(e.settings.*f); }

TEST_F(Controls, EveryKnobCodeWritesItsFieldReadsItBackAndAsksItsRecomputation)
{
    using R = CodeRow;
    // f, i and g build readers for float instrument fields, int instrument fields and group fields
    // of any type, each returned as a double.
    auto f = [](float MInstrumentSettings::*field)
    { return [field](MInstrument& e, MGroup&) { return inst(field, e); }; };
    auto i = [](int32_t MInstrumentSettings::*field)
    { return [field](MInstrument& e, MGroup&) { return static_cast<double>(relaxedLoad(e.settings.*field)); }; };
    auto g = [](auto MGroupSettings::*field)
    { return [field](MInstrument&, MGroup& gr) { return static_cast<double>(relaxedLoad(gr.settings.*field)); }; };
    auto nothing = [](MInstrument&, MGroup&) { return 0.0; };
    // Code 2 maps 0..1 onto -30..+6 dB, a 36 dB span, so 0 dB sits at 30/36 = 1 - 6/36 ≈ 0.833,
    // the default for both volume codes.
    const double zeroDb = 1.0 - 6.0 / 36.0;

    // Worked values from the rows: code 1 at 0.5 gives 500; code 11 at 0.5 gives 63 (0.5 * 127 =
    // 63.5, cut to 63), read back as 63/127; code 105 at 0.2 gives 200; code 106 at 0.25 gives 2 *
    // 0.25 - 1 = -0.5; code 107 at 0.75 gives 24 * 0.75 - 12 = 6. Codes 403, 404, 999 and -1 write
    // nothing, read 0 and have no default.
    const std::vector<CodeRow> rows = {
        { 1, 0.5, f(&MInstrumentSettings::glideTime), 500.0, 0.5, 0.5, R::none },
        { 2, 1.0, f(&MInstrumentSettings::volume), 6.0, 1.0, zeroDb, R::settings },
        { 2, 0.0, f(&MInstrumentSettings::volume), -30.0, 0.0, zeroDb, R::settings },
        { 3, 0.75, f(&MInstrumentSettings::pan), 0.5, 0.75, 0.5, R::settings },
        { 4, 0.0, f(&MInstrumentSettings::lfoRate), 0.02, 0.001, 0.0, R::settings },
        { 4, 1.0, f(&MInstrumentSettings::lfoRate), 20.02, 1.001, 0.0, R::settings },
        { 5, 0.3, f(&MInstrumentSettings::lfoDepth), 0.3, 0.3, 0.0, R::none },
        { 6, 0.4, f(&MInstrumentSettings::reverbSend), 0.4, 0.4, 0.0, R::settings },
        { 7, 0.5, i(&MInstrumentSettings::velocityMinLevel), -30.0, 0.5, 0.0, R::settings },
        { 7, 0.99, i(&MInstrumentSettings::velocityMinLevel), 0.0, 1.0, 0.0, R::settings },
        { 8, 0.0, i(&MInstrumentSettings::velocityMaxLevel), -30.0, 0.0, 1.0, R::settings },
        { 9, 0.75, [](MInstrument& e, MGroup&) { return static_cast<double>(e.getBendPosition()); }, 0.5, 0.75, 0.5,
            R::none },
        { 10, 0.3, f(&MInstrumentSettings::filterCutoff), 0.3, 0.3, 1.0, R::settings },
        { 11, 0.5, i(&MInstrumentSettings::fixedVelocity), 63.0, 63.0 / 127.0, -1.0, R::none },
        { 100, 1.0, g(&MGroupSettings::volume), 6.0, 1.0, zeroDb, R::zones },
        { 101, 0.25, g(&MGroupSettings::attackScale), 0.5, 0.25, 0.5, R::zones },
        { 102, 0.25, g(&MGroupSettings::decayScale), 0.5, 0.25, 0.5, R::zones },
        { 103, 0.25, g(&MGroupSettings::sustainScale), 0.5, 0.25, 0.5, R::zones },
        { 104, 0.25, g(&MGroupSettings::releaseScale), 0.5, 0.25, 0.5, R::zones },
        { 105, 0.2, g(&MGroupSettings::releaseDecay), 200.0, 0.2, 0.0, R::zones },
        { 106, 0.25, g(&MGroupSettings::pan), -0.5, 0.25, 0.5, R::zones },
        { 107, 0.75, g(&MGroupSettings::transpose), 6.0, 0.75, 0.5, R::none },
        { 400, 0.6, f(&MInstrumentSettings::distortionDrive), 0.6, 0.6, 0.5, R::settings },
        { 401, 0.6, f(&MInstrumentSettings::distortionGain), 0.6, 0.6, 0.5, R::settings },
        { 402, 0.6, f(&MInstrumentSettings::distortionMix), 0.6, 0.6, 0.5, R::settings },
        { 405, 0.6, f(&MInstrumentSettings::delayTime), 0.6, 0.6, 0.25, R::settings },
        { 406, 0.6, f(&MInstrumentSettings::delayFeedback), 0.6, 0.6, 0.3, R::settings },
        { 407, 0.6, f(&MInstrumentSettings::delayMix), 0.6, 0.6, 0.5, R::settings },
        { 408, 0.6, f(&MInstrumentSettings::chorusFrequency), 0.6, 0.6, 0.5, R::settings },
        { 409, 0.6, f(&MInstrumentSettings::chorusMod), 0.6, 0.6, 0.5, R::settings },
        { 410, 0.6, f(&MInstrumentSettings::chorusMix), 0.6, 0.6, 0.5, R::settings },
        { 411, 0.6, f(&MInstrumentSettings::reverbSize), 0.6, 0.6, 0.5, R::settings },
        { 412, 0.6, f(&MInstrumentSettings::reverbDamping), 0.6, 0.6, 0.5, R::settings },
        { 413, 0.6, f(&MInstrumentSettings::reverbWidth), 0.6, 0.6, 0.5, R::settings },
        { 414, 0.6, f(&MInstrumentSettings::reverbMix), 0.6, 0.6, 0.5, R::settings },
        { 403, 0.6, nothing, 0.0, 0.0, -1.0, R::none },
        { 404, 0.6, nothing, 0.0, 0.0, -1.0, R::none },
        { 999, 0.6, nothing, 0.0, 0.0, -1.0, R::none },
        { -1, 0.6, nothing, 0.0, 0.0, -1.0, R::none },
    };

    // With the counter as delegate, each settings recomputation shows up in counter.recomputes.
    engine().setDelegate(&counter);
    MGroup& first = *group(0);
    // The first group's first zone; its attackCoeff shows whether the zones were recomputed.
    MZone& zone = *first.zones.front();
    // Starts at 1.0, so the first row sets 1.7 and every later row swaps between 1.7 and 1.3.
    float probe = 1.0f;
    for (const auto& row : rows)
    {
        SCOPED_TRACE("code " + std::to_string(row.code) + " at " + std::to_string(row.written));
        // A probe for the zones' recomputation: a scale they have not taken yet.
        probe = probe == 1.7f ? 1.3f : 1.7f;
        relaxedStore(first.settings.attackScale, probe);
        // The reverb send takes the reverb over while its switch is off.
        relaxedStore(engine().settings.reverbSend, 0.0f);
        // Snapshots taken after the probe is stored and before the write, so only the write itself
        // can change them.
        const float coefficientBefore = relaxedLoad(zone.attackCoeff);
        const int recomputesBefore = counter.recomputes;

        // The group list holds only the first group, so group codes write that group alone.
        editor->applyControlValue({ &first }, row.code, row.written);

        EXPECT_NEAR(row.field(engine(), first), row.expectedField, 1e-4);
        EXPECT_NEAR(editor->getControlValue(&first, row.code), row.readBack, 1e-4);
        // Static: the default depends only on the code, not on the editor or the engine.
        EXPECT_NEAR(CPlyxGUI::getControlDefaultValue(row.code), row.defaultValue, 1e-4);
        // Rows marked none or zones must not cause a settings recomputation, and settings rows
        // must cause exactly one.
        EXPECT_EQ(counter.recomputes - recomputesBefore, row.recompute == R::settings ? 1 : 0);
        EXPECT_EQ(relaxedLoad(zone.attackCoeff) != coefficientBefore, row.recompute == R::zones);
        // Group codes without a group read 0 and write nothing.
        if (row.code >= 100 && row.code <= 107)
        {
            EXPECT_EQ(editor->getControlValue(nullptr, row.code), 0.0);
        }
    }
}

TEST_F(Controls, ControllerKnobsPostOnChannelOneAndShowTheControllersLastValue)
{
    // Code 207 is controller 207 - 200 = 7 on channel one (status 0xB0); 0.5 * 127 = 63.5 is sent
    // as 64. Controller knobs have no default.
    editor->applyControlValue({}, 207, 0.5);
    const auto events = queuedEvents(engine());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].status, 0xB0);
    EXPECT_EQ(events[0].data1, 7);
    EXPECT_EQ(events[0].data2, 64);
    EXPECT_EQ(CPlyxGUI::getControlDefaultValue(207), -1.0);

    // Codes past controller 127 reach nothing.
    clearQueue();
    // Code 330 would be controller 130, beyond the 0..127 range, so nothing is queued.
    editor->applyControlValue({}, 330, 1.0);
    EXPECT_TRUE(queuedEvents(engine()).empty());

    // A refresh shows what the controller last carried, not 0.
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 74, 100), 0);
    // A block that carries controller 74 at 100 through the processor.
    play(midi);
    auto* knob = panel->knobs[0];
    // Code 274 turns the knob into controller 74's knob; the refresh then shows 100 / 127 and not
    // 0.
    knob->getProperties().set("2", 274);
    editor->refreshControls();
    EXPECT_DOUBLE_EQ(knob->getValue(), 100.0 / 127.0);
}

TEST_F(Controls, GroupMasksPickGroupsByBitAndFallBackToTheCurrentGroup)
{
    // A mask is a decimal number whose bit k picks group k. An empty mask, or one that picks no
    // existing group, falls back to the current group.
    struct MaskRow
    {
        juce::String mask;
        std::vector<int> groups;
    };
    // Group 1 is current, which is what the fallback rows expect.
    engine().setCurrentGroup(1);
    // "5" is binary 101, groups 0 and 2. "8" sets only bit 3, and group 3 does not exist. A mask
    // one character past maxGroupMaskLength picks nothing, not even the fallback, while one of
    // exactly that length still counts.
    const std::vector<MaskRow> rows = {
        { "", { 1 } },
        { "5", { 0, 2 } },
        { "8", { 1 } }, // names no existing group
        { "18446744073709551620", { 2 } }, // 2^64 + 4: bits above 63 count
        { juce::String::repeatedString("1", CPlyxGUI::maxGroupMaskLength + 1), {} },
        { juce::String::repeatedString("0", CPlyxGUI::maxGroupMaskLength - 1) + "3", { 0, 1 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.mask.substring(0, 30));
        // getGroupsForControl gives every group picked; getGroupForControl the first of them, or
        // null when none is.
        const auto groups = editor->getGroupsForControl(row.mask);
        ASSERT_EQ(groups.size(), static_cast<int>(row.groups.size()));
        for (size_t k = 0; k < row.groups.size(); ++k)
            EXPECT_EQ(groups[static_cast<int>(k)], group(row.groups[k]));
        EXPECT_EQ(editor->getGroupForControl(row.mask), row.groups.empty() ? nullptr : group(row.groups[0]));
    }

    // A knob with an over-long mask writes no group at all.
    auto* knob = panel->knobs[0];
    knob->getProperties().set("2", 106);
    // 2000 characters, far past maxGroupMaskLength, so the pan write below finds no groups.
    knob->getProperties().set("9", juce::String::repeatedString("7", 2000));
    // Position 0 would give code 106 a pan of -1; every group must keep 0.
    knob->setValue(0.0, juce::sendNotificationSync);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(relaxedLoad(group(k)->settings.pan), 0.0f);

    // Transpose with mask "3" changes groups 0 and 1 and recomputes neither.
    relaxedStore(group(0)->settings.attackScale, 1.7f);
    // Transposing must leave this coefficient unchanged even though attackScale was just changed.
    const float before = relaxedLoad(group(0)->zones.front()->attackCoeff);
    knob->getProperties().set("2", 107);
    knob->getProperties().set("9", "3");
    // Position 1.0 gives code 107 a transpose of 24 * 1.0 - 12 = 12.
    knob->setValue(1.0, juce::sendNotificationSync);
    EXPECT_EQ(relaxedLoad(group(0)->settings.transpose), 12.0f);
    EXPECT_EQ(relaxedLoad(group(1)->settings.transpose), 12.0f);
    EXPECT_EQ(relaxedLoad(group(2)->settings.transpose), 0.0f);
    EXPECT_EQ(relaxedLoad(group(0)->zones.front()->attackCoeff), before);
}

TEST_F(Controls, RefreshSetsKnobsAndFadersWithoutWritingBack)
{
    // A field of 0 dB, which a refresh must show as 1 - 6/36.
    relaxedStore(engine().settings.volume, 0.0f);
    engine().setDelegate(&counter);
    auto* knob = panel->knobs[0];
    auto* fader = panel->faders[0];
    // Both controls start away from the field's value and without notification, so only the
    // refresh can move them.
    knob->setValue(0.1, juce::dontSendNotification);
    // Last argument false here, unlike the call further down, which passes true and writes the
    // field.
    fader->setValue(0.1f, true, false);
    editor->refreshControls();
    // The refresh sets both controls from the engine's field, 0 dB at position 1 - 6/36.
    EXPECT_NEAR(knob->getValue(), 1.0 - 6.0 / 36.0, 1e-6);
    EXPECT_NEAR(fader->getValue(), 1.0 - 6.0 / 36.0, 1e-6);
    EXPECT_EQ(relaxedLoad(engine().settings.volume), 0.0f);
    EXPECT_EQ(counter.recomputes, 0) << "a refresh writes nothing";
    EXPECT_TRUE(knob->isDoubleClickReturnEnabled());
    // The double-click value is the code's default, here the 0 dB position.
    EXPECT_NEAR(knob->getDoubleClickReturnValue(), 1.0 - 6.0 / 36.0, 1e-9);

    // Skewed codes, and a code without a double-click value.
    knob->getProperties().set("2", 1);
    editor->refreshControls();
    // Code 1 gets a skew factor of 0.2 on refresh.
    EXPECT_DOUBLE_EQ(knob->getSkewFactor(), 0.2);
    knob->getProperties().set("2", 11);
    editor->refreshControls();
    // Code 11 has no default (-1), so the double-click return is turned off.
    EXPECT_FALSE(knob->isDoubleClickReturnEnabled());

    // A person's change writes the field.
    knob->getProperties().set("2", 2);
    knob->setValue(1.0, juce::sendNotificationSync);
    // Position 1.0 is the top of the range, +6 dB.
    EXPECT_EQ(relaxedLoad(engine().settings.volume), 6.0f);
    fader->setValue(0.0f, true, true);
    // Position 0 is the bottom of the range, -30 dB.
    EXPECT_EQ(relaxedLoad(engine().settings.volume), -30.0f);
}

// ---- Buttons.

TEST_F(Controls, NextInstrumentLoadsTheNextListEntryWithoutWrapping)
{
    // Each load builds the panel's controls anew: the button is looked up again
    // after every one.
    auto next = [this] { return panel->buttons[2]; };
    // The button's layout code is 5; from list entry 0 it loads entry 1.
    ASSERT_EQ(processor->getLoadedInstrumentIndex(), 0);
    editor->buttonClicked(next());
    ASSERT_TRUE(waitForLoader(*processor));
    // Lets the editor rebuild its panel for the new instrument before next() looks the button up
    // again.
    pumpMessages(50);
    EXPECT_EQ(processor->getLoadedInstrumentIndex(), 1);
    EXPECT_EQ(engine().name, "Second");
    editor->buttonClicked(next());
    ASSERT_TRUE(waitForLoader(*processor));
    // At the last entry the same code loads nothing new.
    EXPECT_EQ(processor->getLoadedInstrumentIndex(), 1) << "no wrap at the end of the list";
    // With code 4 the same button loads list entry 0 again.
    next()->getProperties().set("2", 4);
    editor->buttonClicked(next());
    ASSERT_TRUE(waitForLoader(*processor));
    pumpMessages(50);
    EXPECT_EQ(processor->getLoadedInstrumentIndex(), 0);
}

TEST_F(Controls, GroupButtonsReachTheEngineAsRequestsForItsNextBlock)
{
    auto* button = panel->buttons[2];
    engine().setCurrentGroup(0);
    // Only a request is made; the group changes when the next block runs.
    button->getProperties().set("2", 7); // next group
    editor->buttonClicked(button);
    // Nothing changes under the audio thread's feet: the request waits for a block.
    EXPECT_EQ(engine().getCurrentGroupIndex(), 0);
    EXPECT_TRUE(engine().isGroupActive(group(0)));
    play();
    EXPECT_EQ(engine().getCurrentGroupIndex(), 1);
    // Selecting a group also leaves it as the only active group.
    EXPECT_EQ(engine().getActiveGroups(), std::vector<MGroup*> { group(1) });

    button->getProperties().set("2", 6); // previous group
    editor->buttonClicked(button);
    // Two presses from group 1: the first reaches group 0, the second stays there.
    play();
    editor->buttonClicked(button);
    play();
    EXPECT_EQ(engine().getCurrentGroupIndex(), 0) << "no wrap before the first group";
    EXPECT_EQ(engine().getActiveGroups(), std::vector<MGroup*> { group(0) });

    // With no current group, next group selects group 0.
    engine().setCurrentGroup(-1);
    engine().clearActiveGroups();
    button->getProperties().set("2", 7);
    editor->buttonClicked(button);
    play();
    EXPECT_EQ(engine().getCurrentGroupIndex(), 0);

    // Active switch (code 102) for groups 1 and 2.
    button->getProperties().set("2", 102);
    // Mask "6" is binary 110, groups 1 and 2.
    button->getProperties().set("9", "6");
    button->setToggleState(true, juce::dontSendNotification);
    editor->buttonClicked(button);
    // The switch is applied by the next block, not by the click.
    EXPECT_FALSE(engine().isGroupActive(group(1)));
    play();
    // Group 0 stays active from before, and groups 1 and 2 join it.
    EXPECT_EQ(engine().getActiveGroups(), (std::vector<MGroup*> { group(0), group(1), group(2) }));
    editor->refreshControls();
    // The refresh reads the first masked group, group 1, which is now active.
    EXPECT_TRUE(button->getToggleState());
}

TEST_F(Controls, GroupRequestsQueuedBeforeALoadDoNotReachTheNewInstrument)
{
    // A request for group 2, made while the old instrument is loaded.
    engine().requestGroupSelection(2);
    processor->loadInstrument(1, {}, {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    pumpMessages(50);
    // The first block after the load must not apply the old request; group 0 stays current.
    play();
    EXPECT_EQ(engine().getCurrentGroupIndex(), 0) << "a request for the old instrument's group 2";
}

TEST_F(Controls, AllNotesOffReleasesAtTheNextBlockNotOnTheMessageThread)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);
    play(midi);
    // Counts voices still sounding that have not begun their release.
    auto playingUnreleased = [this]
    {
        int n = 0;
        for (const auto& v : engine().voices)
            n += v->isPlaying() && !v->isReleasing() ? 1 : 0;
        return n;
    };
    ASSERT_GT(playingUnreleased(), 0);
    auto* button = panel->buttons[2];
    // Code 9 asks for all notes to be released; the next block carries it out.
    button->getProperties().set("2", 9);
    editor->buttonClicked(button);
    EXPECT_GT(playingUnreleased(), 0) << "voices the audio thread renders are left to it";
    EXPECT_TRUE(queuedEvents(engine()).empty()) << "no MIDI is posted";
    play();
    EXPECT_EQ(playingUnreleased(), 0);
}

TEST_F(Controls, ToggleNoteButtonsSendOneNoteOnAndOneNoteOff)
{
    auto* button = panel->buttons[0];
    // This is the button with "3"="1" in the layout, so clicking toggles it.
    ASSERT_TRUE(button->getClickingTogglesState());
    button->setToggleState(true, juce::dontSendNotification);
    // Toggled on: one note-on for note 60; toggled off below: one note-off.
    editor->buttonClicked(button);
    EXPECT_EQ(countQueued(engine(), 0x90, 60), 1);
    button->setToggleState(false, juce::dontSendNotification);
    editor->buttonClicked(button);
    EXPECT_EQ(countQueued(engine(), 0x80, 60), 1);
    EXPECT_EQ(queuedEvents(engine()).size(), 2u);
    EXPECT_FALSE(panel->keyboardState.isNoteOn(1, 60)) << "toggles do not show on the keyboard";

    // Notes outside 1..127 play nothing.
    clearQueue();
    // Note numbers 0, 128, -5 and 300 are all outside 1..127.
    for (int note : { 0, 128, -5, 300 })
    {
        button->getProperties().set("10", note);
        button->setToggleState(true, juce::dontSendNotification);
        editor->buttonClicked(button);
    }
    EXPECT_TRUE(queuedEvents(engine()).empty());
}

TEST_F(Controls, MomentaryNoteButtonsPlayTheirNoteOnce)
{
    auto* button = panel->buttons[1];
    // The button without "3" in the layout; its note follows its pressed state.
    ASSERT_FALSE(button->getClickingTogglesState());
    button->setState(juce::Button::buttonOver);
    EXPECT_TRUE(queuedEvents(engine()).empty()) << "hovering sends nothing";
    // Pressing sends note 62 and also shows it on the keyboard, but that keyboard change must not
    // queue a second note-on.
    button->setState(juce::Button::buttonDown);
    EXPECT_EQ(countQueued(engine(), 0x90, 62), 1);
    EXPECT_EQ(queuedEvents(engine()).size(), 1u) << "one note-on, not a second one from the keyboard";
    EXPECT_TRUE(panel->keyboardState.isNoteOn(1, 62));
    // Leaving the down state to the hover state is the release that sends the note-off.
    button->setState(juce::Button::buttonOver);
    EXPECT_EQ(countQueued(engine(), 0x80, 62), 1);
    EXPECT_EQ(queuedEvents(engine()).size(), 2u);
    EXPECT_FALSE(panel->keyboardState.isNoteOn(1, 62));
    button->setState(juce::Button::buttonNormal);
    EXPECT_EQ(queuedEvents(engine()).size(), 2u) << "one note-off only";
    // Runs whatever the button press posted; the queue must not grow.
    pumpMessages(50);
    EXPECT_EQ(queuedEvents(engine()).size(), 2u) << "the posted mirror plays nothing";

    clearQueue();
    // While the button carries this name, its state changes queue nothing.
    button->setName("reflecting");
    button->setState(juce::Button::buttonDown);
    button->setState(juce::Button::buttonNormal);
    button->setName({});
    // Notes 0 and 128 are outside 1..127, so pressing plays nothing.
    for (int note : { 0, 128 })
    {
        button->getProperties().set("10", note);
        button->setState(juce::Button::buttonDown);
        button->setState(juce::Button::buttonNormal);
    }
    EXPECT_TRUE(queuedEvents(engine()).empty());
}

TEST_F(Controls, SwitchAndGroupFlagButtons)
{
    auto* button = panel->buttons[2];
    engine().setDelegate(&counter);

    // A momentary switch does nothing; a toggling one switches and recomputes.
    button->getProperties().set("2", 200);
    relaxedStore(engine().settings.distortionOn, 0);
    button->setToggleState(true, juce::dontSendNotification);
    editor->buttonClicked(button);
    EXPECT_EQ(relaxedLoad(engine().settings.distortionOn), 0);
    struct SwitchRow
    {
        int code;
        int32_t MInstrumentSettings::*field;
    };
    // From here the button toggles on click, and codes 200 to 204 each set their switch field to 1
    // with one recomputation.
    button->setClickingTogglesState(true);
    for (const auto& row : { SwitchRow { 200, &MInstrumentSettings::distortionOn },
             SwitchRow { 201, &MInstrumentSettings::delayOn }, SwitchRow { 202, &MInstrumentSettings::chorusOn },
             SwitchRow { 203, &MInstrumentSettings::reverbOn }, SwitchRow { 204, &MInstrumentSettings::convolutionOn } })
    {
        SCOPED_TRACE(row.code);
        button->getProperties().set("2", row.code);
        const int before = counter.recomputes;
        button->setToggleState(true, juce::dontSendNotification);
        editor->buttonClicked(button);
        EXPECT_EQ(relaxedLoad(engine().settings.*row.field), 1);
        EXPECT_EQ(counter.recomputes, before + 1);
        relaxedStore(engine().settings.*row.field, 0);
        // After the field is reset to 0, the refresh clears the toggle again.
        editor->refreshControls();
        EXPECT_FALSE(button->getToggleState());
    }

    // Release trigger with mask "3": shows group 0, writes groups 0 and 1.
    button->getProperties().set("2", 100);
    button->getProperties().set("9", "3");
    relaxedStore(group(0)->settings.releaseTrigger, 1);
    editor->refreshControls();
    EXPECT_TRUE(button->getToggleState());
    button->setToggleState(false, juce::dontSendNotification);
    editor->buttonClicked(button);
    EXPECT_EQ(relaxedLoad(group(0)->settings.releaseTrigger), 0);
    button->setToggleState(true, juce::dontSendNotification);
    // Code 101 with the same mask sets disabled on groups 0 and 1 only.
    button->getProperties().set("2", 101);
    editor->buttonClicked(button);
    EXPECT_EQ(relaxedLoad(group(0)->settings.disabled), 1);
    EXPECT_EQ(relaxedLoad(group(1)->settings.disabled), 1);
    EXPECT_EQ(relaxedLoad(group(2)->settings.disabled), 0);
}

TEST_F(Controls, WebsiteAndTextCodesOpenOnlyWebAddresses)
{
    std::vector<std::string> opened;
    // The launcher only records addresses, so nothing is opened during the test.
    editor->setWebAddressLauncher(
        [&opened](const std::string& address)
        {
            opened.push_back(address);
            return true;
        });
    auto* button = panel->buttons[2];
    // Code 11 opens the panel's website; a file address there is refused.
    button->getProperties().set("2", 11);
    panel->website = "https://example.org/player";
    editor->buttonClicked(button);
    panel->website = "file:///etc/passwd";
    editor->buttonClicked(button);
    // A string in the code property is taken as the address itself: one with shell characters is
    // refused, a plain one is opened.
    button->getProperties().set("2", "http://example.org/$(reboot)");
    editor->buttonClicked(button);
    button->getProperties().set("2", "http://example.org/manual");
    editor->buttonClicked(button);
    EXPECT_EQ(opened, (std::vector<std::string> { "https://example.org/player", "http://example.org/manual" }));
}

TEST(WebAddress, OnlyPlainHttpAndHttpsAddressesReachTheLauncher)
{
    struct Row
    {
        std::string text;
        bool opens;
    };
    // Only http and https in any case, with a host and no spaces, quotes, backticks, $, control
    // bytes or non-ASCII bytes, pass, and an address of 3000 characters or more is refused.
    const std::vector<Row> rows = {
        { "http://example.org", true },
        { "https://example.org/a/b?x=1&y=2#top", true },
        { "HTTPS://Example.org/%20space", true },
        { "file:///etc/passwd", false },
        { "javascript:alert(1)", false },
        { "/usr/bin/xterm", false },
        { "C:\\Windows\\system32\\calc.exe", false },
        { "http://example.org/$(touch /tmp/x)", false },
        { "http://example.org/\"quoted\"", false },
        { "http://example.org/'x'", false },
        { "http://example.org/a b", false },
        { "http://example.org/\n", false },
        { std::string("http://example.org/\x01", 20), false },
        { "http://example.org/`id`", false },
        { "http://", false },
        { "https:///path", false },
        { "ftp://example.org", false },
        { "", false },
        { "http://example.org/" + std::string(3000, 'a'), false },
        { "http://example.org/\xc3\xa9", false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.text.substr(0, 60));
        std::vector<std::string> launched;
        const bool result = plat::openWebAddress(row.text,
            [&launched](const std::string& address)
            {
                launched.push_back(address);
                return true;
            });
        EXPECT_EQ(result, row.opens);
        EXPECT_EQ(launched.size(), row.opens ? 1u : 0u);
        if (row.opens)
        {
            // On success the launcher gets exactly the text that was given.
            EXPECT_EQ(launched[0], row.text) << "handed on as one argument, unchanged";
        }
        // The check alone must agree with the result of opening.
        EXPECT_EQ(plat::isOpenableWebAddress(row.text), row.opens);
    }
}

// ---- Combo boxes and labels.

TEST_F(Controls, CombosEditTheirFieldsAndNoSelectionWritesNothing)
{
    // This combo has code 1, which stores the selected index in the interpolation setting.
    auto* combo = panel->combos[0];
    ASSERT_GE(combo->getNumItems(), 3);
    combo->setSelectedItemIndex(2, juce::sendNotificationSync);
    EXPECT_EQ(relaxedLoad(engine().settings.interpolation), 2);
    // Id 0 clears the selection; index -1 must store nothing.
    combo->setSelectedId(0, juce::sendNotificationSync);
    EXPECT_EQ(combo->getSelectedItemIndex(), -1);
    EXPECT_EQ(relaxedLoad(engine().settings.interpolation), 2) << "no selection stores nothing";

    relaxedStore(engine().settings.interpolation, 1);
    editor->refreshControls();
    EXPECT_EQ(combo->getSelectedItemIndex(), 1);
    // A value with no item: the refresh leaves no item selected.
    relaxedStore(engine().settings.interpolation, 99);
    editor->refreshControls();
    EXPECT_EQ(combo->getSelectedItemIndex(), -1);

    // Output pair of groups 0 and 1.
    auto* pairs = panel->combos[1];
    ASSERT_GE(pairs->getNumItems(), 16);
    pairs->setSelectedItemIndex(pairs->getNumItems() - 1, juce::sendNotificationSync);
    // The last item's index, capped at 15.
    EXPECT_EQ(relaxedLoad(group(0)->settings.outputPair), std::min(pairs->getNumItems() - 1, 15));
    EXPECT_EQ(relaxedLoad(group(1)->settings.outputPair), std::min(pairs->getNumItems() - 1, 15));
    EXPECT_EQ(relaxedLoad(group(2)->settings.outputPair), 0);

    // Combo codes that recompute.
    engine().setDelegate(&counter);
    // Codes 4, 7, 200 and 201 each cause one recomputation; 1, 2, 3, 5 and 6 cause none.
    for (int code : { 1, 2, 3, 4, 5, 6, 7, 200, 201 })
    {
        combo->getProperties().set("2", code);
        const int before = counter.recomputes;
        combo->setSelectedItemIndex(0, juce::dontSendNotification);
        // The selection was set without notification, so the change is handed to the editor
        // directly.
        editor->comboBoxChanged(combo);
        EXPECT_EQ(counter.recomputes - before, code == 4 || code == 7 || code >= 200 ? 1 : 0) << code;
    }
}

TEST_F(Controls, LabelsShowTheInstrumentAndGroupNames)
{
    editor->refreshControls();
    // Code 1 shows the instrument's name, code 2 the current group's name, and code 3 each active
    // group's name followed by a space.
    EXPECT_EQ(panel->labels[0]->getText(), juce::String("Caf") + juce::String::charToString(0xe9));
    EXPECT_EQ(panel->labels[1]->getText(), "Group 1");
    EXPECT_EQ(panel->labels[2]->getText(), "Group 1 ");

    engine().clearActiveGroups();
    engine().setCurrentGroup(-1);
    editor->refreshControls();
    // With no current group, label 2 shows the first group, and the next block makes that group
    // current.
    EXPECT_EQ(panel->labels[2]->getText(), "");
    EXPECT_EQ(panel->labels[1]->getText(), "Group 1") << "the first group is shown";
    play();
    EXPECT_EQ(engine().getCurrentGroupIndex(), 0) << "and becomes current";

    // Activated as 2 then 0, but listed in group order as "Group 1 Group 3 ".
    engine().activateGroup(group(2));
    engine().activateGroup(group(0));
    editor->refreshControls();
    EXPECT_EQ(panel->labels[2]->getText(), "Group 1 Group 3 ");
}

} // namespace

namespace
{

// The audio thread renders while a person works every kind of control and
// the instruments load one after the other: the editor never touches voices
// being rendered or groups being rebuilt (run under ThreadSanitizer too).
TEST_F(Controls, ControlsWorkedWhileTheAudioRunsAndInstrumentsLoad)
{
    // Set once the rounds are done; the audio loop checks it before each block.
    std::atomic<bool> stop { false };
    std::thread audio(
        [this, &stop]
        {
            juce::AudioBuffer<float> buffer(32, 128);
            juce::MidiBuffer midi;
            for (int block = 0; !stop.load(); ++block)
            {
                midi.clear();
                // A note-on every eighth block and a controller 7 change four blocks later.
                if (block % 8 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 60 + block % 12, (juce::uint8)90), 0);
                if (block % 8 == 4)
                    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, block % 128), 0);
                buffer.clear();
                {
                    // As a host's wrapper does: blocks run under the callback lock.
                    const juce::ScopedLock lock(processor->getCallbackLock());
                    processor->processBlock(buffer, midi);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });

    auto* knob = panel->knobs[0];
    for (int round = 0; round < 60; ++round)
    {
        // Loads at rounds 10, 30 and 50: entry 1 at rounds 10 and 50, entry 0 at round 30.
        if (round % 20 == 10)
            processor->loadInstrument(round % 40 == 10 ? 1 : 0, {}, {}, false);
        // A finished load rebuilds the panel, so its controls are looked up again every round.
        panel = editor->getPlayerPanel();
        // Until the rebuilt panel has its controls, the round only runs messages.
        if (panel->knobs.isEmpty() || panel->buttons.size() < 3)
        {
            pumpMessages(5);
            continue;
        }
        knob = panel->knobs[0];
        auto* button = panel->buttons[2];
        for (int code : { 2, 100, 101, 106, 107, 207 })
        {
            knob->getProperties().set("2", code);
            // Mask "7" covers groups 0 to 2 for code 100; the other codes get an empty mask and
            // fall back to the current group.
            knob->getProperties().set("9", code == 100 ? "7" : "");
            // Positions step through 0.0 to 0.9 as the rounds go by.
            knob->setValue((round % 10) / 10.0, juce::sendNotificationSync);
        }
        for (int code : { 6, 7, 9, 100, 101, 102 })
        {
            button->getProperties().set("2", code);
            button->setToggleState(round % 2 == 0, juce::dontSendNotification);
            editor->buttonClicked(button);
        }
        panel->buttons[1]->setState(juce::Button::buttonDown);
        panel->buttons[1]->setState(juce::Button::buttonNormal);
        panel->combos[1]->setSelectedItemIndex(round % 16, juce::sendNotificationSync);
        editor->refreshControls();
        pumpMessages(2);
    }
    // The last load finishes while blocks are still running, before the audio thread is stopped.
    ASSERT_TRUE(waitForLoader(*processor));
    stop.store(true);
    audio.join();
    pumpMessages(20);
    // After all the loads the editor still has a player panel.
    EXPECT_NE(editor->getPlayerPanel(), nullptr);
}

} // namespace
