// The host's sample rate arriving at every stage of a load while an audio
// thread renders blocks under the callback lock, as the wrappers do: the
// effect stages are reset and reallocated only while no block runs.
#include "CPlyx.h"
#include "InstanceSupport.h"
#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace processor_tests;

namespace
{

// The wrappers' side of the audio thread: each block under the callback lock,
// silence while suspended. Records every block in which the engine's rate (or
// its effect chain's) changed, which can only happen if someone changed it
// without the lock.
class HostAudioThread
{
public:
    explicit HostAudioThread(CPlyx& p)
        : processor(p)
        , thread([this] { run(); })
    {
    }
    ~HostAudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> blocks { 0 };
    std::atomic<int> changedMidBlock { 0 };
    std::atomic<int> nonFinite { 0 };

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(32, 512);
        juce::MidiBuffer midi;
        midi.ensureSize(256);
        MInstrument& engine = processor.getEngine();
        for (int n = 0; running; ++n)
        {
            midi.clear();
            if (n % 40 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, 57 + (n / 40) % 12, (juce::uint8)110), 0);
            if (n % 40 == 30)
                midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
            {
                const juce::ScopedLock lock(processor.getCallbackLock());
                const float rate = engine.getSampleRate();
                const double chainRate = engine.effects.currentSampleRate();
                if (processor.isSuspended())
                    buffer.clear();
                else
                    processor.processBlock(buffer, midi);
                if (engine.getSampleRate() != rate || engine.effects.currentSampleRate() != chainRate)
                    ++changedMidBlock;
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (!std::isfinite(buffer.getSample(c, i)))
                    {
                        ++nonFinite;
                        break;
                    }
            ++blocks;
            // The device's period: the loader gets the lock between blocks.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    CPlyx& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};

// An editor that lets the test act from the loader thread: refreshes come from
// whichever thread recomputed the engine, progress from the loader.
struct LoaderEditor : StubEditor
{
    void setLoadingProgress(float fraction) override
    {
        loaderThread = std::this_thread::get_id();
        StubEditor::setLoadingProgress(fraction);
    }
    void requestRefresh() override
    {
        StubEditor::requestRefresh();
        if (onLoaderRefresh && std::this_thread::get_id() == loaderThread)
            onLoaderRefresh();
    }
    void hideLoadingPanel() override
    {
        StubEditor::hideLoadingPanel();
        if (onHide)
            onHide();
    }

    std::atomic<std::thread::id> loaderThread {};
    std::function<void()> onLoaderRefresh;
    std::function<void()> onHide;
};

class SampleRate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        removeSettingsFile();
        folder = freshFolder("rate");
        writeSine(folder.getChildFile("Samples/tone.wav"), 220.0);
        first = writeInstrument(folder.getChildFile("A.vyx"), effectsInstrument("A"));
        second = writeInstrument(folder.getChildFile("B.vyx"), effectsInstrument("B"));
        storeSetting(folderKey, folder.getFullPathName());
        dialogs = std::make_shared<StubDialogs>();
        processor = std::make_unique<CPlyx>();
        processor->setDialogs(dialogs);
        ASSERT_TRUE(waitForLoader(*processor));
        ASSERT_EQ(processor->getLoadedInstrumentPath(), first.getFullPathName());
        processor->prepareToPlay(44100.0, 512);
        processor->attachEditor(&editor);
    }

    void TearDown() override
    {
        closeInstance(processor, editor);
        folder.deleteRecursively();
    }

    // Every effect stage on, one sounding zone on the first output pair and one
    // zone whose sample is missing, so that each load stops to ask for it.
    fixtures::FixtureInstrument effectsInstrument(const std::string& name)
    {
        auto fi = soundingInstrument("Samples/tone.wav", 0);
        fi.name = name;
        auto& s = fi.settings;
        s.distortionOn = 1;
        s.distortionDrive = 0.4f;
        s.distortionGain = 0.5f;
        s.distortionMix = 0.5f;
        s.convolutionOn = 1;
        s.delayOn = 1;
        s.delayTime = 0.25f;
        s.delayFeedback = 0.5f;
        s.delayMix = 0.4f;
        s.chorusOn = 1;
        s.chorusFrequency = 0.8f;
        s.chorusMod = 0.7f;
        s.chorusMix = 0.5f;
        s.reverbOn = 1;
        s.reverbSize = 0.8f;
        s.reverbDamping = 0.3f;
        s.reverbWidth = 1.0f;
        s.reverbMix = 0.4f;
        fi.groups[0].zones.push_back(wholeKeyboardZone("Samples/missing-" + name + ".wav"));
        return fi;
    }

    void load(const juce::File& file) { processor->loadInstrument(-1, file.getFullPathName(), {}, false); }

    // A rate unlike the one before, as a host switching devices would set.
    double nextRate()
    {
        static const double rates[] = { 48000.0, 96000.0, 22050.0, 44100.0, 88200.0, 32000.0 };
        lastRate = rates[rateIndex++ % 6];
        return lastRate;
    }
    void prepare() { processor->prepareToPlay(nextRate(), 512); }

    juce::File folder, first, second;
    std::shared_ptr<StubDialogs> dialogs;
    LoaderEditor editor;
    std::unique_ptr<CPlyx> processor;
    double lastRate = 44100.0;
    int rateIndex = 0;
};

TEST_F(SampleRate, ARateSetAtAnyStageOfALoadNeverChangesTheEngineUnderARunningBlock)
{
    HostAudioThread audio(*processor);
    ASSERT_TRUE(pumpUntil([&] { return audio.blocks.load() > 20; }));

    struct Stage
    {
        const char* name;
        std::function<void()> run;
    };
    const Stage stages[] = {
        { "before any load", [&] { prepare(); } },
        { "while the engine reads the file",
            [&]
            {
                dialogs->onChooseFolder = [&](const juce::String&, const juce::String&)
                {
                    prepare();
                    return juce::String();
                };
                load(second);
                ASSERT_TRUE(waitForLoader(*processor));
            } },
        { "while a load is queued behind a running one",
            [&]
            {
                bool asked = false;
                dialogs->onChooseFolder = [&](const juce::String&, const juce::String&)
                {
                    if (!asked)
                    {
                        asked = true;
                        load(second); // waits a while for the running load, then queues
                        prepare();
                    }
                    return juce::String();
                };
                load(first);
                ASSERT_TRUE(waitForLoader(*processor));
                EXPECT_TRUE(asked);
            } },
        { "while the loader completes a load on the message thread",
            [&]
            {
                dialogs->onChooseFolder = nullptr;
                editor.onHide = [&] { prepare(); };
                load(first);
                ASSERT_TRUE(waitForLoader(*processor));
                editor.onHide = nullptr;
            } },
        { "from a host thread while the loader reads, resumes and applies a restored state",
            [&]
            {
                const auto state = stateOf(*processor); // of the first instrument
                load(second);
                ASSERT_TRUE(waitForLoader(*processor));
                std::atomic<int> fired { 0 };
                editor.onLoaderRefresh = [&]
                {
                    // The host's own thread, while the loader waits for it (only
                    // while the load runs: the loader may hold the callback lock).
                    if (!processor->isLoadingInstrument())
                        return;
                    std::thread([&] { prepare(); }).join();
                    ++fired;
                };
                restore(*processor, state);
                ASSERT_TRUE(waitForLoader(*processor));
                editor.onLoaderRefresh = nullptr;
                EXPECT_GT(fired.load(), 0);
            } },
        { "from a host thread that keeps setting rates while loads run",
            [&]
            {
                std::atomic<bool> loading { true };
                std::thread host(
                    [&]
                    {
                        for (int i = 0; loading; ++i)
                        {
                            processor->prepareToPlay(i % 2 == 0 ? 48000.0 : 44100.0, 512);
                            std::this_thread::sleep_for(std::chrono::microseconds(300));
                        }
                    });
                for (int i = 0; i < 6; ++i)
                {
                    load(i % 2 == 0 ? second : first);
                    EXPECT_TRUE(waitForLoader(*processor));
                }
                loading = false;
                host.join();
                prepare();
            } },
    };

    for (const auto& stage : stages)
    {
        SCOPED_TRACE(stage.name);
        const int blocksBefore = audio.blocks.load();
        stage.run();
        ASSERT_TRUE(waitForLoader(*processor));
        // The last rate the host set is the engine's once the loader is idle.
        EXPECT_EQ(processor->getEngine().getSampleRate(), static_cast<float>(lastRate));
        EXPECT_EQ(processor->getEngine().effects.currentSampleRate(), static_cast<double>(static_cast<float>(lastRate)));
        EXPECT_TRUE(pumpUntil([&] { return audio.blocks.load() > blocksBefore + 10; })) << "blocks kept running";
        EXPECT_EQ(audio.changedMidBlock.load(), 0);
    }
    audio.stop();
    EXPECT_EQ(audio.nonFinite.load(), 0);
    EXPECT_TRUE(processor->didLastLoadSucceed());
}

} // namespace
