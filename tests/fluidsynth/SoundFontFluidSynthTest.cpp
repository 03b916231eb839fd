/*
 * Writes small 16-bit sine samples into SoundFonts through the test writer and plays them in
 * FluidSynth to check what the writer produces: it refuses what it cannot store, sounds at the
 * root-key pitch, loops or ends, and keeps stereo channels apart. sineSample builds a sample.
 * Player writes it to a temporary file, loads it into a synth with reverb and chorus off, and
 * renders float blocks into left and right. rms and frequency then measure those blocks. Each
 * Player owns its file, settings and synth, and frees them when it is destroyed.
 */
#include "SoundFontWriter.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using testing_support::SoundFontSample;

constexpr double pi = 3.14159265358979323846;
constexpr int rate = 44100;

// A sine of a whole number of cycles per loop, as 16-bit frames.
SoundFontSample sineSample(int channels, double hz, int frames, bool loop, bool rightSilent = false)
{
    SoundFontSample s;
    s.name = "Sine";
    s.channels = channels;
    s.sampleRate = rate;
    s.rootKey = 69;
    for (int i = 0; i < frames; ++i)
    {
        // At 441 Hz and 44100 frames per second one cycle is exactly 100 frames, and the peak of
        // 16000 stays within int16.
        const int16_t v = static_cast<int16_t>(std::lround(16000 * std::sin(2 * pi * hz * i / rate)));
        s.frames.push_back(v);
        if (channels == 2)
            s.frames.push_back(rightSilent ? 0 : v);
    }
    if (loop)
    {
        // 100 cycles of 441 Hz are exactly 10000 frames.
        s.loop = true;
        // Both loop ends fall on multiples of 100 frames, at phase zero, so the jump back lands on
        // the same value and makes no click.
        s.loopStart = 1000;
        s.loopEnd = 11000;
    }
    return s;
}

class Player
{
public:
    explicit Player(const SoundFontSample& sample)
    {
        // A null function turns logging off for that level, so only errors still reach the output.
        for (int level : { FLUID_WARN, FLUID_INFO, FLUID_DBG })
            fluid_set_log_function(level, nullptr, nullptr);
        // The object's address keeps the file names apart, since some tests have two Players alive
        // at once.
        path = (std::filesystem::temp_directory_path()
            / ("lumo_sf_test_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".sf2"))
                   .string();
        written = testing_support::writeSoundFont(path, sample);
        settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", rate);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        synth = new_fluid_synth(settings);
        // When the write fails, fontId stays FLUID_FAILED and loaded() reports false.
        if (written)
            fontId = fluid_synth_sfload(synth, path.c_str(), 1);
    }
    ~Player()
    {
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        std::filesystem::remove(path);
    }
    bool loaded() const { return written && fontId != FLUID_FAILED; }
    void noteOn(int key) { fluid_synth_noteon(synth, 0, key, 127); }
    void noteOff(int key) { fluid_synth_noteoff(synth, 0, key); }
    void render(int frames)
    {
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        // Offset 0 and stride 1 write the two channels to separate buffers; each render replaces
        // the previous block.
        fluid_synth_write_float(synth, frames, left.data(), 0, 1, right.data(), 0, 1);
    }
    int voices() const { return fluid_synth_get_active_voice_count(synth); }

    std::vector<float> left, right;

private:
    std::string path;
    bool written = false;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int fontId = FLUID_FAILED;
};

double rms(const std::vector<float>& v, size_t from = 0)
{
    double sum = 0;
    for (size_t i = from; i < v.size(); ++i)
        sum += double(v[i]) * v[i];
    // An empty range gives 0 rather than dividing by zero.
    return v.size() > from ? std::sqrt(sum / double(v.size() - from)) : 0.0;
}

// Frequency from rising zero crossings, between the first and the last.
double frequency(const std::vector<float>& v)
{
    int first = -1, last = -1, count = 0;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < 0 && v[i] >= 0)
        {
            if (first < 0)
                first = int(i);
            last = int(i);
            ++count;
        }
    // count - 1 whole periods lie between the first and last crossing: crossings at 100 and 1100
    // with count 11 give 10 * 44100 / 1000 = 441 Hz.
    return count > 1 ? (count - 1) * double(rate) / (last - first) : 0.0;
}

TEST(SoundFontWriter, RejectsWhatItCannotStore)
{
    SoundFontSample s = sineSample(1, 441, 100, false);
    EXPECT_FALSE(testing_support::makeSoundFont(s).empty());
    SoundFontSample none = s;
    none.frames.clear();
    EXPECT_TRUE(testing_support::makeSoundFont(none).empty());
    SoundFontSample three = s;
    three.channels = 3;
    EXPECT_TRUE(testing_support::makeSoundFont(three).empty());
    // With 100 frames, a loop end of 101 lies past the data; the end of 50 then equals the start,
    // which leaves an empty loop.
    SoundFontSample badLoop = s;
    badLoop.loop = true;
    badLoop.loopStart = 50;
    badLoop.loopEnd = 101;
    EXPECT_TRUE(testing_support::makeSoundFont(badLoop).empty());
    badLoop.loopEnd = 50;
    EXPECT_TRUE(testing_support::makeSoundFont(badLoop).empty());
}

TEST(SoundFontWriter, MonoFileSoundsAtTheRootKeyPitch)
{
    Player player(sineSample(1, 441, 20000, true));
    ASSERT_TRUE(player.loaded());
    player.noteOn(69);
    player.render(rate / 2);
    EXPECT_EQ(player.voices(), 1);
    EXPECT_GT(rms(player.left, 2000), 0.01);
    EXPECT_NEAR(frequency(player.left), 441.0, 441.0 * 0.002);
    // An octave up plays at twice the rate.
    player.noteOff(69);
    player.noteOn(81);
    player.render(rate / 4);
    // Only this second block stays in left, so frequency measures the new note away from the
    // switch.
    player.render(rate / 4);
    EXPECT_NEAR(frequency(player.left), 882.0, 882.0 * 0.002);
}

TEST(SoundFontWriter, LoopHoldsTheNoteAndUnloopedSamplesEnd)
{
    // 0.45 s of sample: without the loop it is over within the second rendered.
    Player looped(sineSample(1, 441, 20000, true));
    Player once(sineSample(1, 441, 20000, false));
    ASSERT_TRUE(looped.loaded());
    ASSERT_TRUE(once.loaded());
    looped.noteOn(69);
    once.noteOn(69);
    looped.render(rate * 2);
    once.render(rate * 2);
    // Measuring from 1.5 s on, the 20000-frame unlooped sample has long finished, while the loop
    // still sounds.
    const size_t tail = rate * 3 / 2;
    EXPECT_GT(rms(looped.left, tail), 0.01);
    EXPECT_NEAR(frequency(looped.left), 441.0, 441.0 * 0.002);
    EXPECT_LT(rms(once.left, tail), 1e-6);
    EXPECT_EQ(once.voices(), 0);
    EXPECT_EQ(looped.voices(), 1);
}

TEST(SoundFontWriter, StereoChannelsReachTheirOwnSides)
{
    Player both(sineSample(2, 441, 20000, true));
    Player leftOnly(sineSample(2, 441, 20000, true, true));
    ASSERT_TRUE(both.loaded());
    ASSERT_TRUE(leftOnly.loaded());
    both.noteOn(69);
    leftOnly.noteOn(69);
    both.render(rate / 2);
    leftOnly.render(rate / 2);
    // A stereo note is a linked pair: two voices.
    EXPECT_EQ(both.voices(), 2);
    EXPECT_GT(rms(both.left, 2000), 0.01);
    EXPECT_NEAR(rms(both.left, 2000), rms(both.right, 2000), rms(both.left, 2000) * 0.01);
    EXPECT_GT(rms(leftOnly.left, 2000), 0.01);
    // With silent right frames, the right output stays below a thousandth of the left.
    EXPECT_LT(rms(leftOnly.right, 2000), rms(leftOnly.left, 2000) * 1e-3);
}

} // namespace
