#pragma once
// One sample region of a group: its stored settings block, its sample file and
// the sample data it holds (the whole sample, or only the head when streaming),
// and the derived gains and envelope coefficients the voices use. Zones that
// hold the same whole sample read the same way share one buffer of it; a
// looping zone held in memory keeps the frames around its loop's seam apart.
#include "data/MLoadContext.h"
#include "data/MLoopSeam.h"
#include "data/MSampleCache.h"
#include "data/MSampleData.h"
#include "data/MZoneSettings.h"
#include "files/MSoundFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MGroup;

class MZone
{
public:
    // Takes the storage settings in use from the load's context and opens the
    // sample: the audio block at blockPosition of file when a file is given, else
    // the WAVE file at path. The context outlives the zone.
    MZone(MLoadContext& load, const std::string& path, std::shared_ptr<plat::File> file, int64_t blockPosition);
    ~MZone();
    MZone(const MZone&) = delete;
    MZone& operator=(const MZone&) = delete;

    bool open(const std::string& path, std::shared_ptr<plat::File> file, int64_t position);
    // After the stored block was read: takes its values over (points clamped,
    // floats that are not finite replaced), fills the pre-loop copy and
    // reloads the head, or makes the loop seam of a zone held in memory.
    void finishLoading();
    void updateCoefficients();
    void loadHead();
    void loadAll();
    // Reads count frames from the sound file's position into buffer (int16 or float by
    // the storage width) at frameOffset x channels; the caller sizes the buffer.
    int64_t readFrames(void* buffer, int64_t count, int64_t frameOffset);
    // Fills buffer (preloadFrames x channels samples of the storage width) from
    // position, wrapping at the loop; returns the next position. The frames of
    // the crossfaded end of the loop carry the crossfade of their place in it,
    // whichever buffer they fall in.
    int64_t readWithLoop(int64_t position, void* buffer);
    void applyLoopCrossfade(void* buffer, int64_t index, int64_t count);
    int32_t getCrossfadeLength() const;
    // One frame of the held data as floats; the index is clamped to the data held.
    void readFrame(int64_t index, float& left, float& right) const;
    // One frame as a note held in memory reads it (wrapped: the note has
    // wrapped at the loop end). A zone with a loop seam reads the loop written
    // out, as a stream does: past the loop end, the loop's start; after a
    // wrap, before the loop start, the loop's end; in the crossfaded end, its
    // crossfade. Otherwise readFrame.
    void readNoteFrame(int64_t index, bool wrapped, float& left, float& right) const;
    // A streamed zone's frame before its start, kept with its head: a note
    // interpolates its first frames with it, as a note from memory does with
    // the data (silence for a start at 0, and for a zone that is not streamed).
    void readFrameBeforeStart(float& left, float& right) const
    {
        left = beforeStart[0];
        right = beforeStart[1];
    }
    MSoundFile* getSoundFile() const { return soundFile.get(); }
    bool isLoaded() const { return loaded; }
    // Only loop mode 2 loops. 1 is the one-shot; 0 and any other value a file
    // holds play to the end, streamed or from memory alike.
    bool loops() const { return settings.loopMode == 2; }

    int32_t getChannels() const { return channels; }
    // The sample's own rate as found when the zone was opened: the worker
    // reopens the sound file while voices start, so they do not ask it.
    int32_t getSampleRate() const { return sampleRate; }
    int64_t getFrameCount() const { return frameCount; }
    int64_t getHeldFrames() const { return data ? data->getFrames() : 0; }
    // The held frames at the storage width (the other width gives none). The
    // audio thread reads them; they change only under the structure lock.
    const int16_t* int16Samples() const { return data && use16Bit ? data->int16Samples() : nullptr; }
    const float* floatSamples() const { return data && !use16Bit ? data->floatSamples() : nullptr; }
    // The held data, which other zones may share (none when nothing is held).
    const MSampleData* getSampleData() const { return data.get(); }
    // The WAVE file's path, or an audio block's sample name as the instrument file stores it.
    const std::string& getSamplePath() const { return samplePath; }
    // Whether the sample is an audio block inside the instrument file.
    bool isEmbedded() const;
    // The frames around the loop's seam, for a looping zone held in memory whose
    // loop ends after its start; none otherwise. Replaced only under the
    // structure lock, as the data.
    const MLoopSeam* getLoopSeam() const { return loopSeam.get(); }
    // Bytes of sample data, pre-loop copy and loop seam the zone holds, with
    // data it may share with other zones.
    size_t heldBytes() const;

    MZoneSettings settings;
    // Derived values: written by whichever thread recomputes the zone, read by the
    // audio thread (relaxedLoad / relaxedStore).
    float attackCoeff = 1.0f;
    float decayCoeff = 0.0f;
    float releaseCoeff = 0.0f;
    float sustainGain = 1.0f;
    float panLeftGain = 1.0f;
    float panRightGain = 1.0f;
    float volumeGain = 1.0f;
    MGroup* group = nullptr;
    bool loaded = false;
    std::unique_ptr<MSoundFile> soundFile;
    bool mono = false;
    bool streaming;
    // Streaming was asked for, but the sample is no longer than a head and is
    // held whole instead (played from memory).
    bool heldWhole = false;
    bool use16Bit;
    int32_t preloadFrames;
    // The crossfade length of frames before the loop start, allocated only when the
    // zone crossfades its loop.
    std::vector<float> preLoop;

private:
    // Opens the sound file again; false (and closed) when it no longer has the
    // channel count the zone's buffers were made for.
    bool reopenSound();
    // The whole sample read from the open sound file into a new buffer, offered
    // to the zones that follow; closes the file.
    std::shared_ptr<const MSampleData> readWhole();
    void buildLoopSeam();
    // Frame start - 1 of a streamed zone, read from the open sound file.
    void readBeforeStart();
    // Blends count frames of buffer from index on toward the pre-loop copy, as
    // frames rampOffset.. of a crossfade of rampFrames frames.
    void blendLoopCrossfade(void* buffer, int64_t index, int64_t count, int64_t rampFrames, int64_t rampOffset);
    // Frame index of d as floats (in range).
    void readHeldFrame(const MSampleData& d, int64_t index, float& left, float& right) const;
    // Bytes of frames of this sample at the storage width.
    uint64_t sampleBytes(int64_t frames) const;

    MLoadContext* load;
    // Replaced and freed only under the structure lock, never on the audio thread.
    std::shared_ptr<const MSampleData> data;
    std::unique_ptr<MLoopSeam> loopSeam;
    // Left and right of the frame before the start, for a streamed zone.
    float beforeStart[2] = { 0.0f, 0.0f };
    MSampleCache::Key wholeKey;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int64_t frameCount = 0;
    std::string samplePath;
};
