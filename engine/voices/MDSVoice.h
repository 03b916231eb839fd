#pragma once
// A voice of a streaming pool: it plays the head a zone holds in memory and
// then two stream buffers in turn, which the engine worker refills from the
// sample file while the voice plays the other one.
//
// The buffers carry the stream's segments in order (segment s holds the
// frames F x (s + 1) .. F x (s + 2) - 1 counted from the zone's start, loop
// unrolled, F = the buffer length), segment s in buffer s mod 2. Each buffer
// has a request tag and a ready tag: a note generation (bumped by every fresh
// start) and the segment wanted or delivered. The audio thread asks for a
// segment by writing the request tag (release) after the zone is published;
// the worker fills the buffer and writes the ready tag (release) only then.
// A buffer is read only while its ready tag names the segment and the note
// being played; one that is not ready plays silence and counts an underrun,
// never the audio of another segment or an earlier note. No lock is shared
// with the worker: it may hold a buffer across disk I/O without the audio
// thread ever waiting.
#include "voices/MVoice.h"
#include "voices/VYXWakeUp.h"

#include <atomic>
#include <cstdint>
#include <memory>

class MDSVoice final : public MVoice
{
public:
    // Two buffers of bufferFrames stereo frames, int16 or float, in storage
    // of the pool's (bufferSamples() of the type use16BitSamples names), which
    // outlives the voice. They are left uninitialised: no buffer is read before
    // the worker has filled it. The worker is woken through worker, which
    // outlives the voice too.
    MDSVoice(const MVoiceContext& owner, VYXWakeUp& worker, int32_t bufferFrames, bool use16BitSamples,
        void* storage);
    // The samples a voice's storage holds, for bufferFrames as the constructor takes it.
    static size_t bufferSamples(int32_t bufferFrames);
    ~MDSVoice() override;

    bool startNote(MZone* zone, uint8_t note, uint8_t velocity, uint8_t tag) override;
    void stop() override;
    void interpolate(double position, float& left, float& right) override;
    void readFrame(int64_t index, float& left, float& right, bool otherBuffer) override;

    // Worker thread: serves every pending request of this voice, the earlier
    // segment first. The caller holds the instrument's structure shared.
    void serviceRequests();
    // Any thread: a requested buffer of the current note is not filled yet.
    bool hasPendingRequests() const;
    // Output samples that played silence because their buffer was not ready.
    uint64_t getUnderruns() const { return underruns.load(std::memory_order_relaxed); }
    int32_t getBufferFrames() const { return bufferFrames; }
    bool usesInt16() const { return buffers16; }
    bool isStreamingNote() const { return streaming; }
    // Fills served so far (any thread; for tests).
    uint64_t getFillCount() const { return fills.load(std::memory_order_relaxed); }

protected:
    void advanceStream(double increment) override;
    int32_t renderSegment(const MVoiceRun& run, int32_t first) override;

private:
    static uint64_t makeTag(uint32_t generation, int64_t segment)
    {
        return (static_cast<uint64_t>(generation) << 32) | static_cast<uint32_t>(segment);
    }
    uint32_t nextGeneration();
    // Audio thread.
    bool segmentReady(int64_t segment);
    bool currentReady();
    void requestSegment(int64_t segment);
    void switchToSegment(int64_t segment);
    // One frame of the head (-1) or of a segment's buffer; false when not ready.
    bool fetchFrame(int64_t segment, int64_t index, float& left, float& right);
    void countUnderrun() { underruns.store(underruns.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
    template<int Kind, typename Sample, int C> int32_t renderStream(const MVoiceRun& run, int32_t first);
    // The current buffer (or head) for the fast loop.
    template<typename Sample, int C> struct StreamSource;
    // Worker.
    void fill(int32_t buffer, MZone& zone, uint32_t generation, int64_t segment);
    int64_t segmentStart(const MZone& zone, int64_t segment) const;

    VYXWakeUp& worker;
    const int32_t bufferFrames;
    const bool buffers16;
    int16_t* int16Buffers[2] = { nullptr, nullptr };
    float* floatBuffers[2] = { nullptr, nullptr };

    // Audio thread: where the note reads.
    double bufferPosition = 0.0;
    int64_t currentSegment = -1; // -1: the zone's head
    int64_t segmentBase = 0; // first frame index (from the start) of the current segment
    double nextSegmentAt = 0.0; // bufferPosition at which the next segment begins
    int64_t headFrames = 0; // frames of the head that hold the sample (clamped reads beyond)
    uint32_t noteGeneration = 0;
    bool currentIsReady = true;
    std::atomic<uint64_t> underruns { 0 };

    // Shared with the worker.
    std::atomic<uint32_t> generation { 0 };
    std::atomic<MZone*> streamZone { nullptr };
    std::atomic<uint64_t> requestTag[2] {};
    std::atomic<uint64_t> readyTag[2] {};
    std::atomic<uint64_t> fills { 0 };

    // Worker only: the stream position follows the fills of one note in order.
    uint32_t workerGeneration = 0;
    int64_t workerNextSegment = 0;
    int64_t workerPosition = 0;
    bool workerTailValid = false;
    float workerTailFloat[2] = {};
    int16_t workerTailInt16[2] = {};
};
