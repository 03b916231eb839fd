/*
 * Streams a note's sample from disk through two alternating buffers that follow the zone's
 * preloaded head. On the audio side the head counts as segment -1 and later segments 0, 1, 2… are
 * read from buffer segment & 1, with each buffer asked for again as the voice leaves it. Requests
 * and completions are 64-bit tags holding the note generation in the high 32 bits and the segment
 * in the low 32 bits. The worker (serviceRequests, fill) fills a buffer only for the current
 * generation and then marks it ready with that tag. Bumping the generation in startNote or stop
 * turns every outstanding request of the old note stale. Notes whose zone does not match the
 * buffer shape play from memory through MVoice.
 */
#include "voices/MDSVoice.h"

#include "voices/MVoiceKernel.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

MDSVoice::MDSVoice(
    const MVoiceContext& owner, VYXWakeUp& wakeUp, int32_t frames, bool use16BitSamples, void* storage)
    : MVoice(owner)
    , worker(wakeUp)
    , bufferFrames(std::max(1, frames))
    , buffers16(use16BitSamples)
{
    // Each buffer keeps room for two channels even for mono zones; for 4096 frames it holds 8192
    // samples, and buffer 1 starts 8192 elements after buffer 0 in storage.
    const size_t samples = static_cast<size_t>(bufferFrames) * 2;
    for (int b = 0; b < 2; ++b)
    {
        if (buffers16)
            int16Buffers[b] = static_cast<int16_t*>(storage) + samples * static_cast<size_t>(b);
        else
            floatBuffers[b] = static_cast<float*>(storage) + samples * static_cast<size_t>(b);
    }
}

size_t MDSVoice::bufferSamples(int32_t frames)
{
    // Two buffers of frames × 2 samples each, the same layout the constructor carves out of
    // storage; for 4096 frames that is 16384 elements, and a non-positive count is treated as 1.
    return static_cast<size_t>(std::max(1, frames)) * 2 * 2;
}

MDSVoice::~MDSVoice() = default;

uint32_t MDSVoice::nextGeneration()
{
    // On wrap-around generation 0 is skipped, so a note's generation is never 0.
    uint32_t g = noteGeneration + 1;
    if (g == 0)
        g = 1;
    noteGeneration = g;
    return g;
}

bool MDSVoice::startNote(MZone* z, uint8_t newNote, uint8_t velocity, uint8_t newTag)
{
    // Taken before MVoice::startNote changes playing and restartPending.
    const bool fresh = z != nullptr && !playing && !restartPending;
    if (!MVoice::startNote(z, newNote, velocity, newTag))
        return false;
    if (!fresh)
        return true; // legato: the stream runs on
    const int32_t channels = z->getChannels();
    // The note streams when the zone holds only a head that matches these buffers;
    // otherwise it plays from the zone's memory like any voice.
    streaming = z->streaming && z->preloadFrames == bufferFrames && z->use16Bit == buffers16
        && (channels == 1 || channels == 2) && z->getHeldFrames() == bufferFrames;
    if (!streaming)
        return true;

    // The head occupies stream frames 0 to F-1, so the first switch falls at F; it lives in the
    // zone's memory and is therefore ready at once.
    const int64_t F = bufferFrames;
    bufferPosition = 0.0;
    currentSegment = -1;
    segmentBase = 0;
    nextSegmentAt = static_cast<double>(F);
    currentIsReady = true;
    // The head's frame before index 0 is the sample's frame before the start.
    z->readFrameBeforeStart(previousFrameLeft, previousFrameRight);
    // Without a loop the head covers only the frames left after the start, at least 1: with 1000
    // frames, start 200 and F 4096 it is 800.
    if (z->loops())
        headFrames = F;
    else
        headFrames = std::clamp<int64_t>(z->getFrameCount() - z->settings.start, 1, F);

    // Publish the note before asking for its buffers.
    const uint32_t g = nextGeneration();
    // The generation goes out before the zone and the requests for segments 0 and 1 (buffers 0 and
    // 1), so the worker never pairs a new request with the old generation.
    generation.store(g, std::memory_order_release);
    streamZone.store(z, std::memory_order_release);
    requestTag[0].store(makeTag(g, 0), std::memory_order_release);
    requestTag[1].store(makeTag(g, 1), std::memory_order_release);
    worker.wakeUp();
    return true;
}

void MDSVoice::stop()
{
    if (streaming)
    {
        // Requests of the note that ends are dropped by the worker.
        streaming = false;
        // No new requests follow, so every outstanding tag carries the old generation and fails
        // the worker's pending test.
        generation.store(nextGeneration(), std::memory_order_release);
    }
    MVoice::stop();
}

bool MDSVoice::segmentReady(int64_t segment)
{
    if (segment < 0)
        return true;
    // A buffer that still holds segment - 2, or a segment of an earlier note, carries a different
    // tag and is not ready.
    return readyTag[segment & 1].load(std::memory_order_acquire) == makeTag(noteGeneration, segment);
}

bool MDSVoice::currentReady()
{
    // Only a true result is cached; a buffer that is not ready is checked again on the next call.
    if (!currentIsReady)
        currentIsReady = segmentReady(currentSegment);
    return currentIsReady;
}

void MDSVoice::requestSegment(int64_t segment)
{
    std::atomic<uint64_t>& slot = requestTag[segment & 1];
    const uint64_t tag = makeTag(noteGeneration, segment);
    // A request already posted is not repeated, so the worker is not woken again for nothing.
    if (slot.load(std::memory_order_relaxed) == tag)
        return;
    slot.store(tag, std::memory_order_release);
    worker.wakeUp();
}

bool MDSVoice::fetchFrame(int64_t segment, int64_t index, float& left, float& right)
{
    if (segment < 0)
    {
        // Frames past a short sample read its last frame, as memory playback does.
        zone->readFrame(std::min(index, headFrames - 1), left, right);
        return true;
    }
    const bool ready = segment == currentSegment ? currentReady() : segmentReady(segment);
    if (!ready)
        return false;
    // Mono frames are packed one sample each and stereo frames two.
    const size_t at = static_cast<size_t>(index) * (mono ? 1 : 2);
    const int b = static_cast<int>(segment & 1);
    if (buffers16)
    {
        left = voice_kernel::sampleValue(int16Buffers[b][at]);
        right = mono ? left : voice_kernel::sampleValue(int16Buffers[b][at + 1]);
    }
    else
    {
        left = floatBuffers[b][at];
        right = mono ? left : floatBuffers[b][at + 1];
    }
    return true;
}

void MDSVoice::readFrame(int64_t index, float& left, float& right, bool otherBuffer)
{
    if (!streaming)
    {
        MVoice::readFrame(index, left, right, false);
        return;
    }
    if (!fetchFrame(otherBuffer ? currentSegment + 1 : currentSegment, index, left, right))
        left = right = 0.0f;
}

void MDSVoice::interpolate(double at, float& left, float& right)
{
    if (!streaming)
    {
        MVoice::interpolate(at, left, right);
        return;
    }
    const int64_t F = bufferFrames;
    // fi is an absolute stream frame and i its index inside the current segment: with F 4096,
    // segment 0 (base 4096) and position 5000.25, i is 904 and x is 0.25.
    const int64_t fi = static_cast<int64_t>(bufferPosition);
    const double x = bufferPosition - static_cast<double>(fi);
    const int64_t i = fi - segmentBase;
    const int64_t next = currentSegment + 1;
    bool ok;
    if (x == 0.0)
    {
        ok = fetchFrame(currentSegment, i, left, right);
    }
    else
    {
        float p0L = 0.0f, p0R = 0.0f, p1L = 0.0f, p1R = 0.0f, p2L = 0.0f, p2R = 0.0f, p3L = 0.0f, p3R = 0.0f;
        // The frame before index 0 is the one switchToSegment saved from the previous segment, or
        // the sample's frame before the start while in the head.
        if (i == 0)
        {
            p0L = previousFrameLeft;
            p0R = previousFrameRight;
            ok = true;
        }
        else
            ok = fetchFrame(currentSegment, i - 1, p0L, p0R);
        ok = fetchFrame(currentSegment, i, p1L, p1R) && ok;
        // Near the end of a segment the later points come from frames 0 and 1 of the next segment,
        // which may not be filled yet.
        if (i == F - 1)
        {
            ok = fetchFrame(next, 0, p2L, p2R) && ok;
            ok = fetchFrame(next, 1, p3L, p3R) && ok;
        }
        else
        {
            ok = fetchFrame(currentSegment, i + 1, p2L, p2R) && ok;
            if (i == F - 2)
                ok = fetchFrame(next, 0, p3L, p3R) && ok;
            else
                ok = fetchFrame(currentSegment, i + 2, p3L, p3R) && ok;
        }
        // ok joins every fetch, so one missing point silences the sample and counts an underrun.
        if (ok)
        {
            const float xf = static_cast<float>(x);
            left = interpolateSample(xf, p0L, p1L, p2L, p3L, interpolation);
            right = mono ? left : interpolateSample(xf, p0R, p1R, p2R, p3R, interpolation);
        }
    }
    if (!ok)
    {
        left = right = 0.0f;
        countUnderrun();
    }
}

void MDSVoice::advanceStream(double inc)
{
    if (!streaming)
        return;
    // The read position moves with the same increment as the note's position,
    // so a streamed note reads exactly the frames a note in memory reads.
    bufferPosition += inc;
    // With F 4096 a position of 4096.5 gives 4096 / 4096 - 1 = segment 0; jumping from the head to
    // 12300 gives segment 2.
    if (bufferPosition >= nextSegmentAt)
        switchToSegment(static_cast<int64_t>(bufferPosition) / bufferFrames - 1);
}

void MDSVoice::switchToSegment(int64_t segment)
{
    const int64_t F = bufferFrames;
    float left = 0.0f, right = 0.0f;
    // Stepping into the next segment keeps its last frame as the previous point for interpolation
    // at index 0.
    if (segment == currentSegment + 1)
    {
        if (!fetchFrame(currentSegment, F - 1, left, right))
            left = right = 0.0f;
        // The buffer just left is refilled with the segment after the next one;
        // leaving the head asks nothing (both buffers were asked for at the start).
        if (currentSegment >= 0)
            requestSegment(currentSegment + 2);
    }
    else
    {
        // A jump over whole segments (an extreme pitch): ask for what is needed now.
        requestSegment(segment);
        // After a jump the previous frame stays at zero.
        requestSegment(segment + 1);
    }
    previousFrameLeft = left;
    previousFrameRight = right;
    currentSegment = segment;
    // Segment 1 with F 4096 gives base 8192 and the next switch at 12288; readiness is checked
    // again on the next read.
    segmentBase = (segment + 1) * F;
    nextSegmentAt = static_cast<double>((segment + 2) * F);
    currentIsReady = false;
}

int32_t MDSVoice::renderSegment(const MVoiceRun& run, int32_t first)
{
    if (!streaming)
        return MVoice::renderSegment(run, first);
    const bool stereo = !mono;
    // Interpolation kinds 0 to 2 are instantiated for each sample type and channel count; any
    // other kind takes the generic path.
    switch (interpolation)
    {
    case 0:
        return buffers16 ? (stereo ? renderStream<0, int16_t, 2>(run, first) : renderStream<0, int16_t, 1>(run, first))
                         : (stereo ? renderStream<0, float, 2>(run, first) : renderStream<0, float, 1>(run, first));
    case 1:
        return buffers16 ? (stereo ? renderStream<1, int16_t, 2>(run, first) : renderStream<1, int16_t, 1>(run, first))
                         : (stereo ? renderStream<1, float, 2>(run, first) : renderStream<1, float, 1>(run, first));
    case 2:
        return buffers16 ? (stereo ? renderStream<2, int16_t, 2>(run, first) : renderStream<2, int16_t, 1>(run, first))
                         : (stereo ? renderStream<2, float, 2>(run, first) : renderStream<2, float, 1>(run, first));
    default:
        return renderGeneric(run, first);
    }
}

template<typename Sample, int C> struct MDSVoice::StreamSource
{
    // The stream's own read position moves with the note's increment.
    static constexpr bool ownPosition = true;
    MDSVoice& voice;
    const Sample* head;
    const Sample* buffers[2];

    // The current buffer (or the head); a buffer that is not ready serves nothing.
    voice_kernel::SourceView<Sample> view()
    {
        voice_kernel::SourceView<Sample> v;
        const bool inHead = voice.currentSegment < 0;
        v.base = inHead ? head : buffers[voice.currentSegment & 1];
        v.first = voice.segmentBase;
        const int64_t valid = inHead ? voice.headFrames : voice.bufferFrames;
        const bool ready = voice.currentReady();
        // The readable range leaves out the buffer's first frame and its last frame; a buffer that
        // is not ready gives an empty range (lowest 1 above highest 0).
        v.lowest = ready ? v.first + 1 : 1;
        v.highest = ready ? v.first + valid - 2 : 0;
        v.nextAt = voice.nextSegmentAt;
        return v;
    }
    double readStart(double) const { return voice.bufferPosition; }
    voice_kernel::SourceView<Sample> switchAt(double readAt)
    {
        voice.bufferPosition = readAt;
        // The position is set first, because switchToSegment and view read it.
        voice.switchToSegment(static_cast<int64_t>(readAt) / voice.bufferFrames - 1);
        return view();
    }
    void commit(double readAt) { voice.bufferPosition = readAt; }
};

template<int Kind, typename Sample, int C> int32_t MDSVoice::renderStream(const MVoiceRun& run, int32_t first)
{
    const uint32_t starts = startCount;
    const MZone* z = zone;
    const Sample* head;
    const Sample* buffer0;
    const Sample* buffer1;
    if constexpr (std::is_same_v<Sample, int16_t>)
    {
        head = z->int16Samples();
        buffer0 = int16Buffers[0];
        buffer1 = int16Buffers[1];
    }
    else
    {
        head = z->floatSamples();
        buffer0 = floatBuffers[0];
        buffer1 = floatBuffers[1];
    }
    const int32_t pair = pairChannel(z, run.channels);
    float* outLeft = run.outputs[pair] + run.offset;
    float* outRight = run.outputs[pair + 1] + run.offset;
    // The modulated variant is taken when glide, LFO depth or a moving bend can change the
    // increment within the run.
    const bool modulated = glideTime > 0.0f || run.lfoDepth > 0.0f || run.anyBendMoving;
    auto advance = [this](double inc) { MDSVoice::advanceStream(inc); };
    int32_t i = first;
    while (i < run.count)
    {
        StreamSource<Sample, C> source { *this, head, { buffer0, buffer1 } };
        // fastLoop returns the index where it stopped; that one sample then goes through
        // interpolate, which handles the seams between segments and missing buffers, and
        // finishAndMix advances the stream through advance.
        i = modulated ? fastLoop<Kind, Sample, C, true>(run, i, outLeft, outRight, source)
                      : fastLoop<Kind, Sample, C, false>(run, i, outLeft, outRight, source);
        if (i >= run.count)
            break;
        // One sample the general way.
        float left, right;
        MDSVoice::interpolate(position, left, right);
        // finishAndMix returning false ends the note, and the samples rendered so far are
        // reported.
        if (!finishAndMix(run, i, starts, left, right, outLeft, outRight, advance))
            return i + 1;
        ++i;
    }
    return run.count;
}

// ---- Worker side ----

int64_t MDSVoice::segmentStart(const MZone& z, int64_t segment) const
{
    const MZoneSettings& s = z.settings;
    // Segment k starts F frames per segment after the head; past loopEnd it wraps into the loop:
    // with start 0, F 4096, loop 1000 to 5000, segment 1 (8192) maps to 1000 + 3192 % 4000 = 4192.
    int64_t p = s.start + (segment + 1) * static_cast<int64_t>(bufferFrames);
    const int64_t loopLength = s.loopEnd - s.loopStart;
    if (z.loops() && loopLength > 0 && p > s.loopEnd)
        p = s.loopStart + (p - s.loopEnd) % loopLength;
    return p;
}

void MDSVoice::serviceRequests()
{
    // Each pass serves at most the two buffers; a few more rounds catch a note
    // that restarted meanwhile.
    for (int round = 0; round < 4; ++round)
    {
        const uint64_t r0 = requestTag[0].load(std::memory_order_acquire);
        const uint64_t r1 = requestTag[1].load(std::memory_order_acquire);
        const uint32_t g = generation.load(std::memory_order_acquire);
        // A buffer is pending when its request belongs to the current note and differs from the
        // tag of what it holds.
        const bool pending0 = static_cast<uint32_t>(r0 >> 32) == g && r0 != readyTag[0].load(std::memory_order_relaxed);
        const bool pending1 = static_cast<uint32_t>(r1 >> 32) == g && r1 != readyTag[1].load(std::memory_order_relaxed);
        if (!pending0 && !pending1)
            return;
        int b;
        // When both buffers are pending, the lower segment, which is needed sooner, is filled
        // first.
        if (pending0 && pending1)
            b = static_cast<uint32_t>(r0) <= static_cast<uint32_t>(r1) ? 0 : 1;
        else
            b = pending0 ? 0 : 1;
        const uint64_t tag = b == 0 ? r0 : r1;
        MZone* z = streamZone.load(std::memory_order_acquire);
        // A generation that changed between the loads means a new note started; the next round
        // reads its requests.
        if (z == nullptr || generation.load(std::memory_order_acquire) != g)
            continue;
        fill(b, *z, g, static_cast<uint32_t>(tag));
        // Ready only for the note it was filled for; a note that started meanwhile
        // has asked again and gets its own fill.
        if (generation.load(std::memory_order_acquire) == g)
            readyTag[b].store(tag, std::memory_order_release);
        fills.store(fills.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

bool MDSVoice::hasPendingRequests() const
{
    const uint32_t g = generation.load(std::memory_order_acquire);
    for (int b = 0; b < 2; ++b)
    {
        const uint64_t r = requestTag[b].load(std::memory_order_acquire);
        if (static_cast<uint32_t>(r >> 32) == g && r != readyTag[b].load(std::memory_order_acquire))
            return true;
    }
    return false;
}

void MDSVoice::fill(int32_t b, MZone& z, uint32_t g, int64_t segment)
{
    const int64_t F = bufferFrames;
    const MZoneSettings& s = z.settings;
    // A new note resets the worker's sequential read cursor.
    if (g != workerGeneration)
    {
        workerGeneration = g;
        workerNextSegment = 0;
        workerPosition = segmentStart(z, 0);
        workerTailValid = false;
    }
    // In order, the position follows the reads (as the loop reader advances it);
    // after a jump it is computed from the segment.
    const int64_t p = segment == workerNextSegment ? workerPosition : segmentStart(z, segment);
    const int channels = z.getChannels() == 1 ? 1 : 2;
    const size_t samples = static_cast<size_t>(F) * 2;
    void* dest;
    if (buffers16)
    {
        std::fill_n(int16Buffers[b], samples, static_cast<int16_t>(0));
        dest = int16Buffers[b];
    }
    else
    {
        std::fill_n(floatBuffers[b], samples, 0.0f);
        dest = floatBuffers[b];
    }
    // The buffer is cleared first: a read that delivers less (a file that went
    // away) leaves silence, never the audio of an earlier segment.
    const int64_t next = z.readWithLoop(p, dest);
    workerPosition = next;
    workerNextSegment = segment + 1;
    if (z.loops())
        return;

    // Past the end of a sample without a loop, every frame is the last one, as in
    // memory playback (whose reads are clamped to the last frame).
    const int64_t got = std::clamp<int64_t>(next - p, 0, F);
    // A full buffer still inside the sample needs no padding.
    if (got == F && next < z.getFrameCount())
        return;
    auto pad = [&](auto* buffer, auto* tail)
    {
        using T = std::remove_pointer_t<decltype(buffer)>;
        T frame[2] = { 0, 0 };
        // Frames that were read pad the rest with the last one; at the sample's end it is kept as
        // the tail for later segments that read nothing.
        if (got > 0)
        {
            for (int c = 0; c < channels; ++c)
                frame[c] = buffer[(got - 1) * channels + c];
            if (next >= z.getFrameCount())
            {
                for (int c = 0; c < channels; ++c)
                    tail[c] = frame[c];
                workerTailValid = true;
            }
        }
        else if (workerTailValid)
        {
            for (int c = 0; c < channels; ++c)
                frame[c] = tail[c];
        }
        else
        {
            // Without a tail, the sample's last frame counted from the start (with 1000 frames and
            // start 200, index 799) is taken from the held head when it lies there; otherwise the
            // padding stays silent.
            const int64_t last = z.getFrameCount() - 1 - s.start;
            if (last >= 0 && last < F && last < z.getHeldFrames())
            {
                const T* held;
                if constexpr (std::is_same_v<T, int16_t>)
                    held = z.int16Samples();
                else
                    held = z.floatSamples();
                for (int c = 0; c < channels; ++c)
                    frame[c] = held[last * channels + c];
            }
        }
        // The frames not read, from got up to F, are filled with the chosen frame.
        for (int64_t k = got; k < F; ++k)
            for (int c = 0; c < channels; ++c)
                buffer[k * channels + c] = frame[c];
    };
    if (buffers16)
        pad(int16Buffers[b], workerTailInt16);
    else
        pad(floatBuffers[b], workerTailFloat);
}
