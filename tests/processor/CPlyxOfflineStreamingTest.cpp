// Offline renders of an instrument streamed from disk: a host that exports asks
// for blocks far faster than real time, while the disk worker is held up. The
// blocks must still play every buffer the notes ask for, exactly as the engine
// plays them when it is given all the time it needs.
#include "CPlyx.h"
#include "EngineRender.h"
#include "MEngineConstants.h"
#include "MEngineThread.h"
#include "MInstrument.h"
#include "PlatformThreads.h"
#include "ProcessorTestSupport.h"
#include "VYXThreadClient.h"
#include "WaveWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>

using namespace processor_tests;

namespace
{

constexpr int kBlock = 256;
constexpr int kSampleFrames = 2 * 44100;

// A client of the shared worker that holds up every pass: a slow disk, or a
// worker busy with other instruments. Closed, it holds the worker until opened.
struct WorkerBrake : VYXThreadClient
{
    explicit WorkerBrake(int passMicroseconds)
        : pass(passMicroseconds)
    {
        registerThreadClient(this);
    }
    ~WorkerBrake() { release(); }
    void release()
    {
        open = true;
        if (registered)
            unregisterThreadClient(this);
        registered = false;
    }
    void threadCallback() override
    {
        plat::sleepMicroseconds(pass);
        entered = true;
        while (!open.load())
            plat::sleepMicroseconds(1000);
    }

    const int pass;
    std::atomic<bool> open { true };
    std::atomic<bool> entered { false };
    bool registered = true;
};

// Full-band content, so a buffer played as silence or out of turn shows.
fixtures::WaveDescription noiseWave()
{
    fixtures::WaveDescription wave;
    uint32_t s = 7;
    for (int i = 0; i < kSampleFrames; ++i)
    {
        s = s * 1664525u + 1013904223u;
        wave.samples.push_back(static_cast<int16_t>((s >> 16) & 0xFFFF) / 2);
    }
    return wave;
}

// The note's MIDI: note on at the start, note off while the sample still plays.
struct Event
{
    int block;
    int offset;
    juce::uint8 bytes[3];
};
constexpr Event kEvents[] = { { 0, 0, { 0x90, 69, 100 } }, { 180, 100, { 0x80, 69, 0 } } };
constexpr int kBlocks = 300;

class OfflineStreaming : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = freshFolder("offline-stream");
        const auto sample = folder.getChildFile("Samples/noise.wav");
        sample.getParentDirectory().createDirectory();
        ASSERT_TRUE(fixtures::writeWave(sample.getFullPathName().toStdString(), noiseWave()));
        auto fi = soundingInstrument("Samples/noise.wav", 1);
        fi.settings.streamFromDisk = fi.settings.requestedStreamFromDisk = 1;
        fi.settings.streamBufferFrames = fi.settings.requestedStreamBufferFrames = engine_limits::kMinStreamBufferFrames;
        instrumentFile = folder.getChildFile("Noise.vyx");
        processor = processorPlaying(folder, instrumentFile.getFileName(), fi);
        ASSERT_NE(processor, nullptr);
    }

    void TearDown() override
    {
        processor.reset();
        folder.deleteRecursively();
    }

    // The note through the processor, in blocks back to back as an export does.
    std::vector<std::vector<float>> renderProcessor(bool offline, int blocks = kBlocks)
    {
        processor->setNonRealtime(offline);
        std::vector<std::vector<float>> out(32);
        juce::AudioBuffer<float> buffer(32, kBlock);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (const auto& e : kEvents)
                if (e.block == b)
                    midi.addEvent(e.bytes, 3, e.offset);
            buffer.clear();
            processor->processBlock(buffer, midi);
            for (int c = 0; c < 32; ++c)
                out[static_cast<size_t>(c)].insert(out[static_cast<size_t>(c)].end(), buffer.getReadPointer(c),
                    buffer.getReadPointer(c) + kBlock);
        }
        return out;
    }

    // The same note through the engine alone, waiting for the worker after every
    // block as the command-line renderer does.
    std::vector<std::vector<float>> renderEngineWaiting()
    {
        MInstrument engine;
        engine.setSampleRate(44100.0f);
        EXPECT_TRUE(engine.loadFromFile(instrumentFile.getFullPathName().toStdString()));
        fixtures::EngineRenderer renderer(engine, 32, kBlock);
        for (int b = 0; b < kBlocks; ++b)
        {
            for (const auto& e : kEvents)
                if (e.block == b)
                    engine.postRawMidi(e.bytes[0], e.bytes[1], e.bytes[2], e.offset);
            renderer.renderBlock(kBlock);
        }
        EXPECT_EQ(engine.getStreamUnderruns(), 0u);
        std::vector<std::vector<float>> out;
        for (int c = 0; c < 32; ++c)
            out.push_back(renderer.channel(c));
        return out;
    }

    juce::File folder;
    juce::File instrumentFile;
    std::unique_ptr<CPlyx> processor;
};

// The first sample (over all channels) where two renders differ, or -1.
long firstDifference(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            if (i >= b[c].size() || std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0)
                return static_cast<long>(i);
    return -1;
}

bool hasSound(const std::vector<std::vector<float>>& out)
{
    for (const auto& channel : out)
        for (float v : channel)
            if (v != 0.0f)
                return true;
    return false;
}

} // namespace

TEST_F(OfflineStreaming, AnExportWithTheWorkerHeldUpPlaysEveryBufferAsTheEngineDoesWithTime)
{
    std::vector<std::vector<float>> exported;
    {
        WorkerBrake brake(20000);
        exported = renderProcessor(true);
    }
    EXPECT_EQ(processor->getEngine().getStreamUnderruns(), 0u);
    const auto reference = renderEngineWaiting();
    ASSERT_TRUE(hasSound(reference));
    EXPECT_EQ(firstDifference(exported, reference), -1);
}

TEST_F(OfflineStreaming, RealTimeBlocksNeverWaitForTheWorker)
{
    // The same held-up worker in real time: the blocks go on without it and the
    // voice plays silence where its buffers are late.
    WorkerBrake brake(20000);
    renderProcessor(false);
    EXPECT_GT(processor->getEngine().getStreamUnderruns(), 0u);
}

TEST_F(OfflineStreaming, AnExportWithAStuckWorkerStillEnds)
{
    WorkerBrake brake(0);
    brake.open = false;
    signalEngineThread();
    ASSERT_TRUE(pumpUntil([&] { return brake.entered.load(); }, 10000));
    // The note asks for its buffers at once and never gets them; the blocks
    // leave its head and play on.
    const int blocks = engine_limits::kMinStreamBufferFrames / kBlock + 4;
    auto done = std::async(std::launch::async, [&] { return renderProcessor(true, blocks); });
    const bool ended = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    brake.release();
    ASSERT_TRUE(ended) << "an offline block waited for the stuck worker without end";
    done.get();
    EXPECT_GT(processor->getEngine().getStreamUnderruns(), 0u);
}
