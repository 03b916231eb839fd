// Audio block processing and peak levels (audio thread). Nothing here waits
// for a lock another thread can hold for long, allocates or logs.
#include "CPlyx.h"

#include "PlatformClock.h"
#include "PlatformFpu.h"
#include "PlatformThreads.h"

#include <algorithm>
#include <cmath>

namespace
{

// Attempts at the engine's queue lock before the block's MIDI is held over to
// the next block. The other holders only append or take events.
constexpr int kQueueLockAttempts = 64;

// An offline render runs faster than real time, so before each block the
// disk worker gets up to this long to fill the stream buffers the voices asked
// for; a stuck disk slows the export but never hangs the host.
constexpr double kOfflineStreamWaitMs = 250.0;
constexpr int64_t kOfflineStreamPollMicroseconds = 50;

// The same for an instrument load or a restore asked for before an offline
// block: a batch renderer makes an instance and renders at once, while the
// first instrument still loads. Each request gets this much of waiting in all.
constexpr double kOfflineLoadWaitMs = 20000.0;
constexpr int64_t kOfflineLoadPollMicroseconds = 500;

void waitForStreamBuffers(const MInstrument& engine)
{
    if (!engine.streamRequestsPending())
        return;
    const double until = plat::systemNowMs() + kOfflineStreamWaitMs;
    while (engine.streamRequestsPending() && plat::systemNowMs() < until)
        plat::sleepMicroseconds(kOfflineStreamPollMicroseconds);
}

// A peak that is not a number (or infinite) would pin a meter for good.
float finiteLevel(float level)
{
    return std::isfinite(level) && level > 0.0f ? level : 0.0f;
}

// The meter pass may take the value meanwhile: the larger one always stays.
void raisePeak(std::atomic<float>& peak, float level)
{
    float stored = peak.load(std::memory_order_relaxed);
    while (level > stored && !peak.compare_exchange_weak(stored, level, std::memory_order_relaxed))
    {
    }
}

bool isMirrored(juce::uint8 status)
{
    const int kind = status & 0xF0;
    return kind == 0x80 || kind == 0x90 || kind == 0xB0 || kind == 0xE0;
}

} // namespace

// Never for a loader that waits on the message thread (a missing sample's
// question, or the editor): the host may be rendering on that thread, and a
// user's answer has no bound.
void CPlyx::waitForQueuedLoads()
{
    if (unendedJobs.load() == 0)
        return;
    const juce::int64 requests = jobsQueued.load();
    if (requests != offlineWaitRequests)
    {
        offlineWaitRequests = requests;
        offlineWaitLeftMs = kOfflineLoadWaitMs;
    }
    const double until = plat::systemNowMs() + offlineWaitLeftMs;
    parkedBlock.park();
    while (unendedJobs.load() > 0 && messageCalls.waitingCount() == 0 && !shuttingDown.load()
        && plat::systemNowMs() < until)
        plat::sleepMicroseconds(kOfflineLoadPollMicroseconds);
    parkedBlock.leave();
    offlineWaitLeftMs = std::max(0.0, until - plat::systemNowMs());
}

void CPlyx::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const plat::ScopedNoDenormals noDenormals;
    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    const bool offline = isNonRealtime();
    if (offline)
        waitForQueuedLoads();

    // While the engine reads a file: silence, and the MIDI is dropped.
    const CUseGate::Scope block(blockGate);
    if (!block || isSuspended() || shuttingDown.load(std::memory_order_relaxed))
    {
        buffer.clear();
        midiMessages.clear();
        return;
    }

    // A parameter or sample rate that arrived during a load.
    if ((pendingWrites[0].load(std::memory_order_relaxed) | pendingWrites[1].load(std::memory_order_relaxed)) != 0
        && !isLoading.load())
        applyPendingWrites(false);

    editorLink.withEditor(
        [&](CPlyxEditorHooks& editor)
        {
            if (offline || !editor.isMirroringMidi())
                return;
            for (const auto metadata : midiMessages)
            {
                if (metadata.numBytes < 1 || metadata.numBytes > 3 || !isMirrored(metadata.data[0]))
                    continue;
                editor.mirrorMidi(juce::MidiMessage(metadata.data, metadata.numBytes, metadata.samplePosition));
            }
        });

    // Host MIDI into the engine's queue, within the capacity it keeps (a full
    // queue drops events rather than grow here).
    if (!engine.busy)
    {
        bool locked = false;
        for (int attempt = 0; attempt < kQueueLockAttempts && !locked; ++attempt)
            locked = engine.queueMutex.tryLock();
        auto& queue = engine.midiInput;
        if (locked)
        {
            // Events held over from a block that found the queue busy come first.
            for (int i = 0; i < heldMidiCount && queue.size() < queue.capacity(); ++i)
                queue.push_back(heldMidi[static_cast<size_t>(i)]);
            heldMidiCount = 0;
        }
        for (const auto metadata : midiMessages)
        {
            // Longer messages (system exclusive and the like) have no place in a queue record.
            if (metadata.numBytes < 1 || metadata.numBytes > 3)
                continue;
            MMidiEvent event {};
            event.status = metadata.data[0];
            event.data1 = metadata.numBytes > 1 ? metadata.data[1] : 0;
            event.data2 = metadata.numBytes > 2 ? metadata.data[2] : 0;
            event.sampleOffset = metadata.samplePosition;
            if (locked)
            {
                if (queue.size() < queue.capacity())
                    queue.push_back(event);
            }
            else if (heldMidiCount < static_cast<int>(heldMidi.size()))
            {
                event.sampleOffset = 0;
                heldMidi[static_cast<size_t>(heldMidiCount++)] = event;
            }
        }
        if (locked)
            engine.queueMutex.unlock();
    }
    midiMessages.clear();

    // Tempo and beat unit from the host, when it tells them.
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            const double bpm = position->getBpm().orFallback(120.0);
            const auto signature = position->getTimeSignature().orFallback(juce::AudioPlayHead::TimeSignature {});
            engine.setTempo(static_cast<float>(bpm), signature.denominator);
        }
    }

    // In real time the worker has the block's duration; offline it must be given it.
    if (offline)
        waitForStreamBuffers(engine);
    engine.render(buffer.getArrayOfWritePointers(), channels, samples);

    if (offline)
        return;
    float evenMaximum = 0.0f;
    float oddMaximum = 0.0f;
    const int recorded = std::min(channels, 32);
    for (int c = 0; c < recorded; ++c)
    {
        const float level = finiteLevel(buffer.getMagnitude(c, 0, samples));
        raisePeak(peakLevels[static_cast<size_t>(c)], level);
        float& side = (c % 2 == 0) ? evenMaximum : oddMaximum;
        side = std::max(side, level);
    }
    raisePeak(peakLevels[32], evenMaximum);
    raisePeak(peakLevels[33], oddMaximum);
}

float CPlyx::getPeakLevel(int index) const
{
    if (index < 0 || index >= numPeakLevels)
        return 0.0f;
    return finiteLevel(peakLevels[static_cast<size_t>(index)].load(std::memory_order_relaxed));
}

float CPlyx::takePeakLevel(int index)
{
    if (index < 0 || index >= numPeakLevels)
        return 0.0f;
    // One step, so a rise between a read and a clear is never lost.
    return finiteLevel(peakLevels[static_cast<size_t>(index)].exchange(0.0f, std::memory_order_relaxed));
}

void CPlyx::clearPeakLevels()
{
    for (auto& peak : peakLevels)
        peak.store(0.0f, std::memory_order_relaxed);
}
