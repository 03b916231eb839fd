// The audio thread renders and mirrors notes, controllers and pitch bends, a
// host thread sets parameters (refresh requests), while the message thread
// opens, rebuilds and closes the editor hundreds of times. Run under the
// address and thread sanitizers it shows that no thread touches an editor
// that is going or gone.
#include "CPlyx.h"
#include "CPlyxGUI.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace processor_tests;

namespace
{

const char* const kStressLayout = R"(<player width="320" height="160">
  <button x="0" y="0" width="20" height="20" 2="10" 10="60"/>
  <knob x="0" y="40" width="40" height="40" 2="201"/>
  <knob x="50" y="40" width="40" height="40" 2="9"/>
  <meter x="100" y="0" width="2" height="14" 2="1"/>
  <vu x="120" y="0" 2="33"/>
  <keyboard x="0" y="100" width="320" height="60" 4="36,95"/>
</player>)";

TEST(EditorStress, OpenedRebuiltAndClosedWhileTheAudioThreadMirrors)
{
    removeSettingsFile();
    const auto folder = freshFolder("editor-stress");
    writeSine(folder.getChildFile("a4.wav"), 440.0);
    auto instrument = soundingInstrument("a4.wav", 0);
    instrument.layout = kStressLayout;
    // From memory: the subject here is the editor, not disk streaming.
    instrument.settings.streamFromDisk = 0;
    instrument.settings.requestedStreamFromDisk = 0;
    writeInstrument(folder.getChildFile("Stress.vyx"), instrument);
    storeSetting(folderKey, folder.getFullPathName());

    auto processor = std::make_unique<CPlyx>();
    processor->setDialogs(std::make_shared<StubDialogs>());
    ASSERT_TRUE(waitForLoader(*processor));
    ASSERT_TRUE(processor->didLastLoadSucceed());
    processor->prepareToPlay(44100.0, 128);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(32, 128);
            juce::MidiBuffer midi;
            midi.ensureSize(2048);
            for (int n = 0; !stop.load(); ++n)
            {
                midi.clear();
                const int note = 48 + n % 24;
                midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)(40 + n % 80)), 0);
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 1, n % 128), 5);
                midi.addEvent(juce::MidiMessage::pitchWheel(1, (n * 97) % 16384), 9);
                midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)(n % 2 == 0 ? 100 : 0)), 17);
                midi.addEvent(juce::MidiMessage::noteOff(1, note), 100);
                buffer.clear();
                // As a host's wrapper does: blocks run under the callback lock.
                const juce::ScopedLock lock(processor->getCallbackLock());
                processor->processBlock(buffer, midi);
                blocks.fetch_add(1);
            }
        });
    std::thread host(
        [&]
        {
            auto* volume = processor->getParameters()[0];
            for (int n = 0; !stop.load(); ++n)
            {
                volume->setValueNotifyingHost(static_cast<float>(n % 100) / 100.0f);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });

    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(processor->createEditorIfNeeded());
        auto* gui = dynamic_cast<CPlyxGUI*>(editor.get());
        ASSERT_NE(gui, nullptr);
        gui->setVisible(true);
        pumpMessages(round % 10 == 0 ? 30 : 2);
        gui->collectInboxes();
        gui->updateMeters();
        if (round % 3 == 0)
        {
            gui->instrumentLoaded(); // rebuilt while the audio thread mirrors
            gui->collectInboxes();
        }
        if (round % 7 == 0)
            gui->setVisible(false);
        editor.reset();
    }
    stop = true;
    audio.join();
    host.join();
    EXPECT_GT(blocks.load(), kRounds) << "the audio thread ran alongside";
    EXPECT_EQ(processor->getGUI(), nullptr);

    processor.reset();
    pumpMessages(20);
    folder.deleteRecursively();
}

} // namespace
