// Several instruments streaming on one audio thread while another instrument
// loads again and again, another thread posts MIDI and another edits settings
// and groups. Run under ThreadSanitizer in CI; everywhere it must end with every
// instrument still playing.
#include "PlaybackHelpers.h"
#include "PlatformThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace playback;

namespace
{

// Builds an instrument of seeded noise. The first group holds a 5000-frame stereo zone looping 500
// to 4500; the second holds a 9000-frame mono zone routed to output pair 1. The seed keeps the
// audio of each instrument distinct.
fixtures::FixtureInstrument streamingInstrument(uint32_t seed)
{
    auto looped = zone(numbered("loop", seed), noiseFrames(5000, 2, seed), 2, 60, 0, 127, 44100, true);
    looped.settings.loopMode = 2;
    looped.settings.loopStart = 500;
    looped.settings.loopEnd = 4500;
    auto plain = zone(numbered("plain", seed), noiseFrames(9000, 1, seed + 1), 1, 60, 0, 127, 44100, true);
    auto second = group("second", { plain });
    second.settings.outputPair = 1;
    // The third argument turns streaming on, with 1024 frames per stream buffer.
    auto fi = instrument({ group("first", { looped }), second }, true, true, 1024);
    fi.settings.requestedPolyphony = 8;
    // LFO depth 0.2 with source 0 keeps the LFO path running in every rendered block.
    fi.settings.lfoDepth = 0.2f;
    fi.settings.lfoDepthSource = 0;
    return fi;
}

// Four instruments are driven by four threads at once: audio renders all of them, midi posts
// events to each in turn, loader reloads d and once c, and editor changes a's settings and groups.
// All threads stop at the deadline or once the stop flag is set.
TEST(EngineStress, StreamingWhileLoadingPostingAndEditing)
{
    fixtures::TempDir dir;
    // a, b and c go through the playback helper; d is loaded from d1.vyx so that the loader can
    // switch it between d1 and d2.
    MInstrument a, b, c, d;
    ASSERT_TRUE(load(a, streamingInstrument(1), dir, "a.vyx"));
    ASSERT_TRUE(load(b, streamingInstrument(2), dir, "b.vyx"));
    ASSERT_TRUE(load(c, streamingInstrument(3), dir, "c.vyx"));
    ASSERT_TRUE(fixtures::writeInstrument(dir.file("d1.vyx"), streamingInstrument(4)));
    ASSERT_TRUE(fixtures::writeInstrument(dir.file("d2.vyx"), streamingInstrument(5)));
    ASSERT_TRUE(d.loadFromFile(dir.file("d1.vyx")));
    MInstrument* all[] = { &a, &b, &c, &d };

    std::atomic<bool> stop { false };
    std::atomic<int> loads { 0 };
    std::atomic<long> blocks { 0 };
    // The 20-second deadline bounds every loop, so a stalled thread ends the test instead of
    // hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto running = [&] { return !stop.load() && std::chrono::steady_clock::now() < deadline; };

    // Each block posts one event to a through a batch and then renders all four instruments into
    // four 128-frame outputs.
    std::thread audio(
        [&]
        {
            std::vector<std::vector<float>> buffers(4, std::vector<float>(128));
            float* outputs[4] = { buffers[0].data(), buffers[1].data(), buffers[2].data(), buffers[3].data() };
            uint32_t n = 0;
            while (running())
            {
                {
                    // The batch lives only in this inner scope, so it is gone before the render
                    // calls that follow.
                    MMidiInputBatch batch(a);
                    // Odd blocks send note-on (0x90) and even blocks note-off (0x80), on keys 55
                    // to 66.
                    batch.add(
                        n % 2 ? 0x90 : 0x80, static_cast<uint8_t>(55 + n % 12), 100, static_cast<int32_t>(n % 128));
                }
                // d and c are rendered while the loader may be replacing them.
                for (MInstrument* inst : all)
                    inst->render(outputs, 4, 128);
                ++n;
                blocks.fetch_add(1);
            }
        });
    // Visits the instruments round-robin, one every 200 microseconds: a note-on each time, a
    // note-off on every third step, pitch bend (0xE0) on every 17th, controller 7 on every 29th
    // and resetControllers on every 101st.
    std::thread midi(
        [&]
        {
            uint32_t n = 0;
            while (running())
            {
                MInstrument* inst = all[n % 4];
                inst->postMidiEvent(0x90, 0, static_cast<uint8_t>(48 + n % 24), 90, -1);
                if (n % 3 == 0)
                    inst->postMidiEvent(0x80, 0, static_cast<uint8_t>(48 + (n + 7) % 24), 0, -1);
                if (n % 17 == 0)
                    inst->postMidiEvent(0xE0, 0, 0, static_cast<uint8_t>(n % 128), -1);
                if (n % 29 == 0)
                    inst->postMidiEvent(0xB0, 0, 7, static_cast<uint8_t>(n % 128), -1);
                if (n % 101 == 0)
                    inst->resetControllers();
                ++n;
                plat::sleepMicroseconds(200);
            }
        });
    // Twelve loads of d; the first uses d2, so every load changes the file d holds. At the sixth
    // load c is also reloaded once.
    std::thread loader(
        [&]
        {
            for (int i = 0; i < 12 && running(); ++i)
            {
                EXPECT_TRUE(d.loadFromFile(dir.file(i % 2 ? "d1.vyx" : "d2.vyx")));
                if (i == 5)
                {
                    EXPECT_TRUE(c.loadFromFile(dir.file("c.vyx")));
                }
                // Counted only after the load returns, so the count checked later shows how many
                // loads finished.
                loads.fetch_add(1);
            }
        });
    // Stores a's settings with relaxed atomic writes and applies them with updateSettings. It also
    // changes the second group's volume, toggles that group active, releases every voice on each
    // 50th step and calls the getters while audio renders.
    std::thread editor(
        [&]
        {
            uint32_t n = 0;
            // Taken once: a is never reloaded in this test, so the pointer stays valid for the
            // whole loop.
            MGroup* second = a.getGroup(1);
            while (running())
            {
                relaxedStore(a.settings.volume, -static_cast<float>(n % 20));
                relaxedStore(a.settings.pan, (n % 10) / 10.0f - 0.5f);
                relaxedStore(a.settings.filterType, static_cast<int32_t>(n % 3));
                relaxedStore(a.settings.filterCutoff, (n % 100) / 100.0f);
                relaxedStore(a.settings.lfoWaveform, static_cast<int32_t>(n % 5));
                a.updateSettings();
                relaxedStore(second->settings.volume, -static_cast<float>(n % 6));
                second->updateZones();
                if (n % 2)
                    a.activateGroup(second);
                else
                    a.deactivateGroup(second);
                // The second argument is true only on each 100th step, so both forms of release
                // run.
                if (n % 50 == 0)
                    a.releaseAllVoices(false, n % 100 == 0);
                (void)a.getBendRatio();
                (void)a.getLfoModulation();
                (void)a.isGroupActive(second);
                (void)b.getActiveGroups();
                ++n;
                plat::sleepMicroseconds(300);
            }
        });

    // The loader ends after a fixed number of loads. After it, the test waits until audio has
    // rendered at least 400 blocks or the deadline passes, and only then stops the other threads.
    loader.join();
    while (running() && blocks.load() < 400)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    audio.join();
    midi.join();
    editor.join();
    // Fails if the deadline cut the loader short.
    EXPECT_GE(loads.load(), 12);
    EXPECT_GE(blocks.load(), 400);

    // Afterwards every instrument plays a note normally.
    for (MInstrument* inst : all)
    {
        // Brings each instrument to a known state: voices killed, filter type 0, volume 0, the
        // first group active, controller 7 at 127 and controller 64 at 0. A single note should
        // then sound.
        inst->killAllVoices();
        relaxedStore(inst->settings.filterType, 0);
        relaxedStore(inst->settings.volume, 0.0f);
        inst->updateSettings();
        inst->activateGroup(inst->getGroup(0));
        controller(*inst, 7, 127);
        controller(*inst, 64, 0);
        noteOn(*inst, 60);
        // Renders 4096 frames, and the RMS of frames 2048 to 4095 of the first channel must exceed
        // 0.01.
        fixtures::EngineRenderer r(*inst, 4, 256);
        r.render(4096);
        EXPECT_GT(fixtures::rms(r.channel(0), 2048, 2048), 0.01);
    }
}

// Zones sharing one sample's data, played by the audio thread and (streamed)
// refilled by the worker while the loader replaces the instrument again and
// again: each replacement frees the data of the last, never under a reader.
TEST(EngineStress, SharedSamplesWhileReplacing)
{
    fixtures::TempDir dir;
    // Six zones share the name "shared" and the same 6000 stereo frames. Zone i covers keys 20i to
    // 20i+19 with root key 40 + 8i, loops from 200 + 100i to 5800, and alternates crossfade type 0
    // and 1.
    auto sharing = [](bool streaming, int streamFrames, uint32_t seed)
    {
        std::vector<fixtures::FixtureZone> zones;
        const std::vector<float> frames = noiseFrames(6000, 2, seed);
        for (int i = 0; i < 6; ++i)
        {
            auto z = zone("shared", frames, 2, 40 + i * 8, i * 20, i * 20 + 19, 44100, true);
            z.settings.loopMode = 2;
            z.settings.loopStart = 200 + i * 100;
            z.settings.loopEnd = 5800;
            z.settings.crossfadeType = i % 2;
            zones.push_back(z);
        }
        auto fi = instrument({ group("shared", zones) }, streaming, true, streamFrames);
        fi.settings.requestedPolyphony = 12;
        return fi;
    };
    // The three files differ in how the sample is held: in memory, streamed with 8192-frame
    // buffers (more than the 6000 frames) and streamed with 1024-frame heads.
    const char* names[] = { "memory.vyx", "whole.vyx", "heads.vyx" };
    ASSERT_TRUE(fixtures::writeInstrument(dir.file(names[0]), sharing(false, 1024, 1)));
    ASSERT_TRUE(fixtures::writeInstrument(dir.file(names[1]), sharing(true, 8192, 2)));
    ASSERT_TRUE(fixtures::writeInstrument(dir.file(names[2]), sharing(true, 1024, 3)));
    MInstrument inst;
    ASSERT_TRUE(inst.loadFromFile(dir.file(names[0])));

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Renders stereo blocks of 128 frames until the stop flag or the deadline, posting one event
    // per block.
    std::thread audio(
        [&]
        {
            std::vector<float> left(128), right(128);
            float* outputs[2] = { left.data(), right.data() };
            uint32_t n = 0;
            while (!stop.load() && std::chrono::steady_clock::now() < deadline)
            {
                {
                    MMidiInputBatch batch(inst);
                    // Key n * 7 % 120 moves across the six zones' ranges. Blocks where n % 3 is 0
                    // send a note-off and the others send a note-on.
                    batch.add(n % 3 ? 0x90 : 0x80, static_cast<uint8_t>(n * 7 % 120), 100,
                        static_cast<int32_t>(n % 128));
                }
                inst.render(outputs, 2, 128);
                ++n;
                blocks.fetch_add(1);
            }
        });
    // Runs 30 loads cycling through the three files. After each one it waits for ten more audio
    // blocks, so the renderer plays every replacement.
    int loads = 0;
    for (; loads < 30 && std::chrono::steady_clock::now() < deadline; ++loads)
    {
        EXPECT_TRUE(inst.loadFromFile(dir.file(names[loads % 3])));
        const long until = blocks.load() + 10;
        while (blocks.load() < until && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    audio.join();
    // Falls short only if the deadline ended the loop.
    EXPECT_EQ(loads, 30);
    EXPECT_GE(blocks.load(), 300);
}

} // namespace
