// Audio blocks: real-time behaviour, silence while suspended, the host's
// floating-point mode, MIDI shown to the editor, sound on its output pair and
// the peak levels.
#include "AllocationCounter.h"
#include "CPlyx.h"
#include "PlatformFpu.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <xmmintrin.h>

using namespace processor_tests;

namespace
{

// Hands the processor a position with tempo, time signature and playing state set, so the
// allocation test runs its blocks with a play head attached.
class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(100.0);
        info.setTimeSignature(TimeSignature { 3, 8 });
        info.setIsPlaying(true);
        return info;
    }
};

class Audio : public ::testing::Test
{
protected:
    // Each test starts with no settings file and a new folder holding one instrument on a 440 Hz
    // sine, stored as the folder setting; the processor's first load has to finish and succeed
    // before prepareToPlay at 44100 Hz with 256-frame blocks.
    void SetUp() override
    {
        removeSettingsFile();
        folder = freshFolder("audio");
        writeSine(folder.getChildFile("Samples/a4.wav"), 440.0);
        writeInstrument(folder.getChildFile("Tone.vyx"), soundingInstrument("Samples/a4.wav", 2));
        storeSetting(folderKey, folder.getFullPathName());
        processor = std::make_unique<CPlyx>();
        ASSERT_TRUE(waitForLoader(*processor));
        ASSERT_TRUE(processor->didLastLoadSucceed());
        processor->prepareToPlay(44100.0, 256);
    }

    // The instance goes before the folder its instrument was loaded from is deleted.
    void TearDown() override
    {
        processor.reset();
        folder.deleteRecursively();
    }

    // Renders blocks of 256 frames into out (32 channels), the MIDI at the start of the first.
    void render(int blocks, juce::MidiBuffer midi, juce::AudioBuffer<float>& out)
    {
        // out holds every block end to end; 40 blocks give 10240 frames per channel.
        out.setSize(32, 256 * blocks);
        out.clear();
        juce::AudioBuffer<float> block(32, 256);
        for (int b = 0; b < blocks; ++b)
        {
            // Cleared each time so a channel in out holds only what that block wrote.
            block.clear();
            processor->processBlock(block, midi);
            // The events go only into the first block, even if processBlock left some behind.
            midi.clear();
            for (int c = 0; c < 32; ++c)
                out.copyFrom(c, b * 256, block, c, 0, 256);
        }
    }

    juce::File folder;
    std::unique_ptr<CPlyx> processor;
};

TEST_F(Audio, BlocksAllocateNothingWithMidiParametersAndAnEditor)
{
    if (!testing_support::AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations cannot be counted in this build";
    StubEditor editor;
    processor->attachEditor(&editor);
    FixedPlayHead head;
    processor->setPlayHead(&head);

    // Every buffer is filled and given 1024 bytes before counting starts, so building the events
    // is never counted; each holds a note-on, controller, pitch wheel, SysEx, program change and
    // note-off at offsets 0 to 200 within the 256 frames.
    std::vector<juce::MidiBuffer> buffers(40);
    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 };
    for (size_t i = 0; i < buffers.size(); ++i)
    {
        auto& m = buffers[i];
        m.ensureSize(1024);
        m.addEvent(juce::MidiMessage::noteOn(1, 60 + static_cast<int>(i % 12), (juce::uint8)100), 0);
        m.addEvent(juce::MidiMessage::controllerEvent(1, 1, static_cast<int>(i)), 10);
        m.addEvent(juce::MidiMessage::pitchWheel(1, 8192 + static_cast<int>(i) * 10), 20);
        m.addEvent(juce::MidiMessage(sysex, sizeof(sysex)), 30);
        m.addEvent(juce::MidiMessage::programChange(1, 3), 40);
        m.addEvent(juce::MidiMessage::noteOff(1, 60 + static_cast<int>(i % 12)), 200);
    }
    juce::AudioBuffer<float> buffer(32, 256);
    // Parameters 0 and 23 are taken by index; i / 40 keeps the normalised value in 0 to 0.975.
    auto* gain = dynamic_cast<juce::RangedAudioParameter*>(processor->getParameters()[0]);
    auto* groupGain = dynamic_cast<juce::RangedAudioParameter*>(processor->getParameters()[23]);

    size_t allocations = 0;
    for (size_t i = 0; i < buffers.size(); ++i)
    {
        // One counter per block, so only the two setValue calls and the block are counted.
        testing_support::AllocationCounter counter;
        // Hosts set parameters on the audio thread too.
        gain->setValue(static_cast<float>(i) / 40.0f);
        groupGain->setValue(static_cast<float>(i) / 40.0f);
        processor->processBlock(buffer, buffers[i]);
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    // A buffer that still held events after the block would fail here.
    EXPECT_TRUE(buffers.back().isEmpty()) << "the block's MIDI is consumed";
    // The play head and editor are locals, so both are detached before they go out of scope.
    processor->setPlayHead(nullptr);
    processor->detachEditor(&editor);
}

TEST_F(Audio, OnlyNotesControllersAndPitchBendsAreShownToAVisibleEditor)
{
    StubEditor editor;
    processor->attachEditor(&editor);
    const juce::uint8 sysex[] = { 0xF0, 0x01, 0x02, 0xF7 };
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(2, 60, (juce::uint8)100), 0);
    midi.addEvent(juce::MidiMessage::noteOn(2, 61, (juce::uint8)0), 1);
    midi.addEvent(juce::MidiMessage::aftertouchChange(2, 60, 5), 2);
    midi.addEvent(juce::MidiMessage::controllerEvent(2, 7, 90), 3);
    midi.addEvent(juce::MidiMessage::programChange(2, 4), 4);
    midi.addEvent(juce::MidiMessage::channelPressureChange(2, 9), 5);
    midi.addEvent(juce::MidiMessage::pitchWheel(2, 100), 6);
    midi.addEvent(juce::MidiMessage(sysex, sizeof(sysex)), 7);
    midi.addEvent(juce::MidiMessage::noteOff(2, 60), 8);

    juce::AudioBuffer<float> buffer(32, 64);
    // A copy per block, since a block empties the buffer it is given; the same nine events go in
    // three times.
    auto copy = midi;
    processor->processBlock(buffer, copy);
    const std::vector<juce::uint8> shown(editor.mirrored.begin(), editor.mirrored.begin() + editor.mirroredCount);
    // The five status bytes for channel 2: note-on, note-on with velocity 0, controller, pitch
    // wheel and note-off; aftertouch, program change, channel pressure and SysEx are left out.
    EXPECT_EQ(shown, (std::vector<juce::uint8> { 0x91, 0x91, 0xB1, 0xE1, 0x81 }));

    // Rendering offline, or with the editor hidden: nothing is shown.
    editor.mirroredCount = 0;
    // The offline block and the block with mirroring off both have to leave the count at zero.
    processor->setNonRealtime(true);
    copy = midi;
    processor->processBlock(buffer, copy);
    processor->setNonRealtime(false);
    editor.mirroring = false;
    copy = midi;
    processor->processBlock(buffer, copy);
    EXPECT_EQ(editor.mirroredCount, 0);
    processor->detachEditor(&editor);
}

TEST_F(Audio, WhileProcessingIsSuspendedBlocksAreSilent)
{
    juce::AudioBuffer<float> buffer(32, 128);
    // Filling with 0.5 means a zero magnitude shows the block wrote silence instead of leaving its
    // input.
    auto fill = [&]
    {
        for (int c = 0; c < 32; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, 128);
    };
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);

    processor->suspendProcessing(true);
    fill();
    processor->processBlock(buffer, midi);
    processor->suspendProcessing(false);
    for (int c = 0; c < 32; ++c)
        EXPECT_EQ(buffer.getMagnitude(c, 0, 128), 0.0f) << c;
    // A suspended block still empties its MIDI.
    EXPECT_TRUE(midi.isEmpty());

    // During a load (held at a missing sample), a block neither waits nor sounds.
    auto held = instrumentWithGroups("Held", 1);
    // The missing sample makes the load call onChooseFolder, so the callback runs while a load is
    // under way; returning an empty string chooses no folder.
    held.groups[0].zones.push_back(missingSampleZone());
    const auto file = writeInstrument(folder.getChildFile("Held/Held.vyx"), held);
    auto dialogs = std::make_shared<StubDialogs>();
    // Starts at -1 so a result of 0 shows the callback ran.
    float loudest = -1.0f;
    dialogs->onChooseFolder = [&](const juce::String&, const juce::String&)
    {
        fill();
        juce::MidiBuffer during;
        during.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);
        processor->processBlock(buffer, during);
        loudest = 0.0f;
        for (int c = 0; c < 32; ++c)
            loudest = std::max(loudest, buffer.getMagnitude(c, 0, 128));
        return juce::String();
    };
    processor->setDialogs(dialogs);
    processor->loadInstrument(-1, file.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(loudest, 0.0f);
}

// Offline, a block waits for a load that was asked for, but not for a load
// that waits on the user: a host may render on the message thread, where the
// question would have to show.
TEST_F(Audio, AnOfflineBlockDoesNotWaitForALoadThatAsksTheUser)
{
    auto held = instrumentWithGroups("Held", 1);
    held.groups[0].zones.push_back(missingSampleZone());
    const auto file = writeInstrument(folder.getChildFile("Held/Held.vyx"), held);
    auto dialogs = std::make_shared<StubDialogs>();
    bool returnedWhileAsking = false;
    float loudest = -1.0f;
    dialogs->onChooseFolder = [&](const juce::String&, const juce::String&)
    {
        // The block runs on its own thread, holding the callback lock as a host would, while this
        // callback waits for it.
        juce::WaitableEvent returned;
        std::thread audio(
            [&]
            {
                juce::AudioBuffer<float> buffer(32, 128);
                juce::MidiBuffer midi;
                midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)100), 0);
                const juce::ScopedLock lock(processor->getCallbackLock());
                processor->processBlock(buffer, midi);
                loudest = 0.0f;
                for (int c = 0; c < 32; ++c)
                    loudest = std::max(loudest, buffer.getMagnitude(c, 0, 128));
                returned.signal();
            });
        // A deadline far below the wait a load gets, only so that a block that
        // waits for the answer fails here instead of holding the test.
        returnedWhileAsking = returned.wait(5000);
        // Joined before returning, since the thread uses locals of this callback.
        audio.join();
        return juce::String();
    };
    processor->setDialogs(dialogs);
    // Set before the load so the block in the callback is an offline one.
    processor->setNonRealtime(true);
    processor->loadInstrument(-1, file.getFullPathName(), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_TRUE(returnedWhileAsking);
    EXPECT_EQ(loudest, 0.0f);
}

TEST_F(Audio, TheHostsFloatingPointModeIsItsOwn)
{
    // The test changes the thread's MXCSR, so it is saved here and put back at the end for the
    // tests after it.
    const unsigned int saved = _mm_getcsr();
    for (const bool hostFlushes : { false, true })
    {
        SCOPED_TRACE(hostFlushes);
        // 0x8040 is the flush-to-zero bit (0x8000) and the denormals-are-zero bit (0x0040) of
        // MXCSR, set together or cleared together.
        _mm_setcsr(hostFlushes ? (saved | 0x8040u) : (saved & ~0x8040u));
        {
            // A new instance per mode: neither its construction nor its first block may leave the
            // mode changed.
            CPlyx another;
            EXPECT_EQ(plat::denormalsAreFlushed(), hostFlushes) << "after construction";
            juce::AudioBuffer<float> buffer(32, 64);
            juce::MidiBuffer midi;
            {
                // As the wrappers call it: the first load may be suspending processing.
                const juce::ScopedLock lock(another.getCallbackLock());
                another.processBlock(buffer, midi);
            }
            EXPECT_EQ(plat::denormalsAreFlushed(), hostFlushes) << "after a block";
            // The load started by construction finishes before the instance goes out of scope.
            ASSERT_TRUE(waitForLoader(another));
        }
    }
    _mm_setcsr(saved);
}

TEST_F(Audio, PeakLevelsOutsideTheirRangeReadZero)
{
    // Valid indices are 0 to 33: one per output channel (0 to 31) and two more; -1 and 34 read 0.
    EXPECT_EQ(processor->getPeakLevel(-1), 0.0f);
    EXPECT_EQ(processor->getPeakLevel(34), 0.0f);
    processor->clearPeakLevels();
    for (int i = 0; i < 34; ++i)
        EXPECT_EQ(processor->getPeakLevel(i), 0.0f);
}

// Needs the engine's playback.
TEST_F(Audio, ANoteSoundsOnTheOutputPairItsGroupNamesAndRaisesItsPeaks)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 69, (juce::uint8)110), 0);
    juce::AudioBuffer<float> out;
    // 40 blocks of 256 frames, about 0.23 s at 44100 Hz, with one note-on and no note-off.
    render(40, midi, out);
    // Output pair 2 is output bus 3: channels 4 and 5.
    for (int c = 0; c < 32; ++c)
    {
        const float level = out.getMagnitude(c, 0, out.getNumSamples());
        if (c == 4 || c == 5)
            EXPECT_GT(level, 0.01f) << "channel " << c;
        else
            EXPECT_EQ(level, 0.0f) << "channel " << c;
    }
    EXPECT_GT(processor->getPeakLevel(4), 0.01f);
    EXPECT_GT(processor->getPeakLevel(5), 0.01f);
    // Indices 32 and 33 hold the loudest left and right levels; only channels 4 and 5 sound, so
    // they match those two.
    EXPECT_EQ(processor->getPeakLevel(32), processor->getPeakLevel(4)) << "the loudest left channel";
    EXPECT_EQ(processor->getPeakLevel(33), processor->getPeakLevel(5)) << "the loudest right channel";
    EXPECT_EQ(processor->getPeakLevel(0), 0.0f);

    // Offline rendering leaves the peaks alone.
    processor->clearPeakLevels();
    processor->setNonRealtime(true);
    // With no note-off sent the note still sounds in these four blocks, so channel 4 has sound
    // while its peak stays at the cleared 0.
    render(4, {}, out);
    EXPECT_GT(out.getMagnitude(4, 0, out.getNumSamples()), 0.0f);
    EXPECT_EQ(processor->getPeakLevel(4), 0.0f);
    processor->setNonRealtime(false);
}

} // namespace
