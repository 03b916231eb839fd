#pragma once
// The engine's instrument: settings block, texts, image and layout, groups of
// zones, voice pool, MIDI queue, LFO and main filter. One per plug-in instance.
//
// Threads and their rules:
// - Structure (groups, zones, the voice pool): changed only under
//   structureLock, taken exclusively by loads and rebuilds. The audio thread
//   (render) and the engine worker (threadCallback) only try it shared and
//   skip their work for the instrument while it is held: render then outputs
//   silence for the block.
// - activeGroups: any thread, under activeGroupsLock (a short spin lock held
//   only for the list work; groupsChanged is called after it is released).
// - Settings and group blocks: any thread writes fields with relaxedStore and
//   then calls updateSettings (never blocks, never loses a change).
// - MIDI: any thread posts into the queue (queueMutex, held only to append a
//   few events; the queue never grows). The audio thread only tries the lock:
//   MMidiInputBatch appends host MIDI, and render takes the queue over; when
//   the lock is busy they leave the events to the next block.
// - releaseAllVoices: any thread; applied by the audio thread at the start of
//   its next block.
// - render and setTempo: the audio thread. setSampleRate: the host's set-up
//   thread, never during a render.
#include "PlatformFile.h"
#include "PlatformThreads.h"
#include "base/MEngineConstants.h"
#include "base/MRelaxed.h"
#include "base/MSpinLock.h"
#include "base/MStructureLock.h"
#include "data/MGroup.h"
#include "data/MInstrumentSettings.h"
#include "data/MLoadContext.h"
#include "data/MMidiEvent.h"
#include "effects/MEffectChain.h"
#include "instrument/VYXDelegate.h"
#include "voices/MFilter.h"
#include "voices/MLFO.h"
#include "voices/MVoice.h"
#include "voices/VYXThreadClient.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MDSVoice;

class MInstrument final : public VYXThreadClient
{
public:
    MInstrument();
    ~MInstrument();
    MInstrument(const MInstrument&) = delete;
    MInstrument& operator=(const MInstrument&) = delete;

    // Worker pass: serves the streaming voices' buffer requests (skipped while a
    // rebuild holds the structure).
    void threadCallback() override;

    // Model.
    void resetSettings();
    void clear();
    // Creates a group with the defaults and this name, appends it and makes it
    // current (takes structureLock).
    MGroup* addGroup(const std::string& groupName);
    void resetToDefaultGroup();
    int32_t getGroupCount() const { return static_cast<int32_t>(groups.size()); }
    MGroup* getGroup(int32_t index) const;
    MGroup* getCurrentGroup() const { return relaxedLoad(currentGroup); }
    void setCurrentGroup(int32_t index);
    int32_t getCurrentGroupIndex() const;
    // Active groups: any thread (activeGroupsLock); activation and removal report
    // through groupsChanged after the lock is released.
    bool isGroupActive(const MGroup* group) const;
    void activateGroup(MGroup* group);
    void deactivateGroup(MGroup* group);
    void clearActiveGroups();
    // Requests from threads that must not touch the lists while the audio
    // thread walks them (the editor): queued with the MIDI, applied by the
    // audio thread in order with it. Dropped when a load rebuilds the groups.
    // Group n becomes the only active group and the current group:
    void requestGroupSelection(int32_t index);
    void requestGroupActive(int32_t index, bool active);
    void requestCurrentGroup(int32_t index);
    // A copy of the active list (any thread).
    std::vector<MGroup*> getActiveGroups() const;
    void setBusy(bool value) { busy = value; }
    void setDelegate(VYXDelegate* d) { delegate = d; }

    // Instrument files. A load that runs out of memory, or would pass the memory
    // budget, fails with the instrument emptied and a consistent voice pool.
    bool loadFromFile(const std::string& path);
    // Why the last load failed: the file refused (each reason in its own words),
    // memory, or a path too long to open. Empty when it loaded, was called off,
    // or the file could not be opened.
    const std::string& getLoadError() const { return loadError; }
    void setLoadMemoryBudget(uint64_t bytes) { loadContext.setBudget(bytes); }
    uint64_t getLoadMemoryBudget() const { return loadContext.getBudget(); }
    // Memory the last load counted against its budget.
    uint64_t getLoadMemoryUsed() const { return loadContext.getUsed(); }
    // During a load: counts bytes about to be allocated; false (and the load
    // fails) when they would pass the budget. Outside a load: always true.
    bool reserveLoadMemory(uint64_t bytes) { return loadContext.reserve(bytes); }
    // Any thread: calls off the running load and every later one (the owner is
    // going away). A load called off stops within one read slice and fails;
    // streaming reads stop too.
    void cancelLoading() { loadContext.cancel(); }
    bool isLoadCancelled() const { return loadContext.isCancelled(); }
    // What the zones of this instrument are made with.
    MLoadContext& getLoadContext() { return loadContext; }
    static uint32_t readFileInfo(const std::string& path, std::string& text, bool wantMaker);

    // Voice pool.
    void applyRequestedSettings();
    // Rebuilds the pool for the settings in use (takes structureLock).
    void createVoices();
    // Teardown (takes structureLock): stored notes of stolen voices never start.
    void deleteVoices();
    void killAllVoices();
    // Any thread: asks the audio thread to release every playing voice (or the
    // sustained ones), fast or with their release, at the start of its next block.
    void releaseAllVoices(bool onlySustained, bool fast);

    // Note start and voice allocation (audio thread, inside render).
    void startNote(MGroup* group, const MMidiEvent& event);
    void stopExclusiveGroup(int32_t exclusiveGroup);
    MVoice* allocateVoice();
    MVoice* findVoiceToRelease(uint8_t note, uint8_t tag);

    // Settings recomputation: any thread, never blocks. Concurrent callers
    // combine: a caller that finds a recompute running leaves its change to it,
    // and the running one recomputes again before it returns.
    void updateSettings();

    // Rendering (audio thread) and audio set-up.
    void render(float* const* outputs, int32_t channels, int32_t samples);
    void setSampleRate(float rate);
    void setTempo(float newTempo, int32_t newBeatUnit);
    static int32_t getVersion() { return 295; }

    // MIDI queue, posting side. Any thread.
    void postMidiEvent(uint8_t type, uint8_t channel, uint8_t data1, uint8_t data2, int32_t time);
    void postRawMidi(uint8_t byte0, uint8_t byte1, uint8_t byte2, int32_t time);
    void resetControllers();
    // MIDI dispatch (audio thread, inside render).
    void processMidiUntil(uint32_t position, bool isLast);
    void switchGroupsForEvent(const MMidiEvent& event);
    // The controller-range and program rules for one group, by the values the
    // MIDI stored last; any thread.
    void switchGroupByControllerOrProgram(MGroup* group);
    // The bend position and its target ratio; any thread.
    void setPitchBend(float position);

    // Any thread.
    int32_t getLastNote() const { return relaxedLoad(lastNote); }
    float getSampleRate() const { return relaxedLoad(sampleRate); }
    float getLfoModulation() const;
    bool isBendMoving() const { return relaxedLoad(bendMoving); }
    float getBendPosition() const { return relaxedLoad(bendPosition); }
    float getBendRatio() const { return relaxedLoad(bendRatio); }

    // Streaming state (any thread; for tests and offline rendering).
    uint64_t getStreamUnderruns() const;
    bool streamRequestsPending() const;
    // Whether the pool streams (not while a load runs).
    bool isStreamingPool() const { return streamingPool; }
    // What this instrument's voices are made with.
    const MVoiceContext& getVoiceContext() const { return voiceContext; }

    MInstrumentSettings settings;
    std::string name;
    std::string maker;
    int32_t imageSize = 0;
    std::vector<uint8_t> image;
    std::string extraText;
    std::string layoutXml;
    std::vector<std::unique_ptr<MGroup>> groups;
    std::vector<std::unique_ptr<MVoice>> voices;
    // The same voices as voices, by index; its size always equals settings.polyphony.
    std::vector<MVoice*> voiceTable;
    std::vector<MMidiEvent> midiInput;
    std::vector<MMidiEvent> midiWork;
    // Capacity is kept at least the group count, so activation never reallocates.
    // Guarded by activeGroupsLock.
    std::vector<MGroup*> activeGroups;
    std::vector<std::string> stringList;
    uint8_t lastVelocity[128];
    double noteOnTime[128];
    uint8_t controllerValues[128]; // written by MIDI dispatch (relaxed), read by any thread
    uint8_t program = 0; // likewise
    int32_t queueReadIndex = 0;
    MGroup* currentGroup = nullptr; // relaxed: the audio thread applies requests
    std::atomic<bool> busy { false };
    bool sustainPedal = false;
    double blockStartMs = 0.0;
    int32_t lastNote = 60;
    // Counts voice starts (audio thread): the order in which voices are stolen.
    // A clock reading would tie for notes started within one tick.
    uint64_t voiceStarts = 0;
    plat::Mutex queueMutex; // guards midiInput (and blockStartMs)
    VYXDelegate* delegate = nullptr;
    MLFO lfo;
    MFilter filterLeft;
    MFilter filterRight;
    MEffectChain effects;
    float tempo = 120.0f;
    int32_t beatUnit = 4;
    float bendRatio = 1.0f;
    float bendTarget = 1.0f;
    bool bendMoving = false;
    float bendPosition = 0.0f; // relaxed: read by other threads
    int32_t bendRange = 2; // relaxed: written by MIDI and by other threads
    float panLeftGain = 1.0f; // relaxed (written by updateSettings)
    float panRightGain = 1.0f;
    float masterGain = 1.0f;
    float masterGainTarget = 1.0f; // relaxed
    float sampleRate = 44100.0f; // relaxed

    // Held exclusively by loads (from the clearing on) and every other rebuild of
    // groups, zones and voices; tried shared by the audio thread and the worker.
    MStructureLock structureLock;
    mutable MSpinLock activeGroupsLock;
    // The instrument file of an embedded instrument, shared with its zones; it
    // closes when the instrument and the last of those zones let it go.
    std::shared_ptr<plat::File> embeddedFile;
    // Format version and embedded flag of the last file read.
    int32_t fileVersion = 0;
    bool embedded = false;
    // Samples the last load gave up (resolved paths; in an embedded file the
    // sample names), each once, in file order: their zones were left out. The
    // list is bounded; zones given up beyond it are only counted.
    std::vector<std::string> samplesNotLoaded;
    int64_t moreSamplesNotLoaded = 0;
    // The size of the last file read when it ended before everything it
    // declares (it loads as far as it goes); -1 when it was read whole.
    int64_t fileCutShortAt = -1;
    // Texts of the last file read that were longer than their field holds: each
    // was kept cut to its limit. In file order; the list is bounded, texts cut
    // beyond it are only counted.
    struct CutText
    {
        std::string what; // "the layout", "the name of group 2", ...
        int64_t length; // bytes of the text in the file
        int64_t kept;
    };
    std::vector<CutText> textsCut;
    int64_t moreTextsCut = 0;

    // Samples the render loop computes per run, at most this many at a time.
    static constexpr int32_t kRunSamples = engine_limits::kRenderRunSamples;

private:
    struct PoolShape
    {
        int32_t use16BitSamples;
        int32_t streamFromDisk;
        int32_t streamBufferFrames;
        int32_t polyphony;
    };
    bool readInstrumentUnlocked(std::shared_ptr<plat::File> file, const std::string& path, const PoolShape& before);
    bool addZoneCounted(MGroup& group, std::unique_ptr<MZone> zone);
    PoolShape poolShape() const;
    uint64_t poolBytes() const;
    // After a load that ran out of memory or budget: the instrument emptied, and a
    // voice pool that matches the settings in use again.
    void recoverFromFailedLoadUnlocked(const PoolShape& before);
    void clearUnlocked();
    MGroup* addGroupUnlocked(const std::string& groupName);
    void createVoicesUnlocked();
    void deleteVoicesUnlocked();
    // Appends to midiInput under queueMutex (dropped when the queue is full).
    void postEvent(uint8_t status, uint8_t data1, uint8_t data2, int32_t time);
    void postGroupRequest(uint8_t kind, int32_t index);
    void applyGroupRequest(const MMidiEvent& request);
    void dropGroupRequests();
    void postResetControllers();
    void noteSampleNotLoaded(const std::string& sample);
    void noteTextCut(std::string what, int64_t length, int64_t kept);
    // The sample offset of an event posted "now" (time -1); under queueMutex.
    int32_t offsetForNowLocked() const;
    void dispatchEvent(const MMidiEvent& event);
    void applyController(uint8_t controller, uint8_t value);
    // Activation steps without lock or report; true when the list changed.
    bool activateLocked(MGroup* group);
    bool deactivateLocked(MGroup* group);
    void reportGroupsChanged(int changes);
    void recomputeSettings();
    void applyReleaseRequest();
    void renderRun(float* const* outputs, int32_t channels, int32_t offset, int32_t count);

    MLoadContext loadContext { settings, sampleRate };
    std::string loadError;

    std::atomic<bool> settingsDirty { false };
    std::atomic<bool> recomputing { false };
    std::atomic<uint32_t> releaseRequest { 0 };
    std::atomic<bool> zoneRateUpdatePending { false };
    std::atomic<bool> streamServiceMissed { false };
    bool streamingPool = false;
    std::vector<MDSVoice*> streamVoices;
    // The stream buffers of all voices of a streaming pool, in one allocation
    // (as many as two per voice cost a mapping and an unmapping each).
    std::unique_ptr<int16_t[]> streamStore16;
    std::unique_ptr<float[]> streamStoreFloat;
    const MVoiceContext voiceContext { settings, sampleRate, lastNote, bendRatio, bendMoving, lfo.value };

    // Per-run values shared by every voice.
    float runBend[kRunSamples];
    uint8_t runBendMoving[kRunSamples];
    float runLfoRatio[kRunSamples];
    float runGain[kRunSamples];
    float runPanLeft[kRunSamples];
    float runPanRight[kRunSamples];
};

// Shared try-lock of an instrument's structure for the audio thread and the
// worker: never waits; when it fails the caller leaves the instrument alone.
class MStructureTryLock
{
public:
    explicit MStructureTryLock(MInstrument& instrument)
        : lock(instrument.structureLock)
        , owned(instrument.structureLock.tryLockShared())
    {
    }
    ~MStructureTryLock()
    {
        if (owned)
            lock.unlockShared();
    }
    MStructureTryLock(const MStructureTryLock&) = delete;
    MStructureTryLock& operator=(const MStructureTryLock&) = delete;
    bool ownsLock() const { return owned; }
    explicit operator bool() const { return owned; }

private:
    MStructureLock& lock;
    bool owned;
};

// Host MIDI appended on the audio thread: tries the queue lock (never waits)
// and holds it for a batch; never allocates (events beyond the queue's
// capacity, or all of them when the lock stayed busy, are dropped).
class MMidiInputBatch
{
public:
    explicit MMidiInputBatch(MInstrument& instrument);
    ~MMidiInputBatch();
    MMidiInputBatch(const MMidiInputBatch&) = delete;
    MMidiInputBatch& operator=(const MMidiInputBatch&) = delete;
    // Three MIDI bytes at a sample offset of the coming block; false when dropped.
    bool add(uint8_t byte0, uint8_t byte1, uint8_t byte2, int32_t sampleOffset);

    // False when the queue could not be taken (every add then drops).
    bool isAccepting() const { return accepting; }

private:
    MInstrument& instrument;
    bool locked;
    bool accepting;
};
