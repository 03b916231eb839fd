#pragma once
// The engine's instrument: settings block, texts, image and layout, groups of
// zones, voice pool and MIDI queue. One per plug-in instance.
//
// Threads: the audio thread renders and dispatches MIDI, the message thread edits
// settings, the loader thread loads, the engine worker streams. Structural
// changes (groups, zones, the voice pool) happen only under structureLock; the
// audio thread and the worker only ever try it (MStructureTryLock) and skip
// their work for the instrument while it is held.
#include "MGroup.h"
#include "MInstrumentSettings.h"
#include "MMidiEvent.h"
#include "MVoice.h"
#include "PlatformFile.h"
#include "PlatformThreads.h"
#include "VYXDelegate.h"
#include "VYXThreadClient.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MInstrument final : public VYXThreadClient
{
public:
    MInstrument();
    ~MInstrument();
    MInstrument(const MInstrument&) = delete;
    MInstrument& operator=(const MInstrument&) = delete;

    // Worker pass: serves the streaming voices (skipped while the structure is locked).
    void threadCallback() override;

    // Model.
    void resetSettings();
    void clear();
    // Creates a group with the defaults and this name, appends it and makes it
    // current. Call under structureLock (or before the instrument is shared).
    MGroup* addGroup(const std::string& groupName);
    void resetToDefaultGroup();
    int32_t getGroupCount() const { return static_cast<int32_t>(groups.size()); }
    MGroup* getGroup(int32_t index) const;
    MGroup* getCurrentGroup() const { return currentGroup; }
    void setCurrentGroup(int32_t index);
    int32_t getCurrentGroupIndex() const;
    bool isGroupActive(const MGroup* group) const;
    void activateGroup(MGroup* group);
    void deactivateGroup(MGroup* group);
    void clearActiveGroups();
    void setBusy(bool value) { busy = value; }
    void setDelegate(VYXDelegate* d) { delegate = d; }

    // Instrument files.
    bool loadFromFile(const std::string& path);
    static uint32_t readFileInfo(const std::string& path, std::string& text, bool wantMaker);

    // Voice pool.
    void applyRequestedSettings();
    // Rebuilds the pool for the settings in use (takes structureLock).
    void createVoices();
    void deleteVoices();

    // Settings recomputation.
    void updateSettings();

    // Rendering (audio thread) and audio set-up.
    void render(float* const* outputs, int32_t channels, int32_t samples);
    void setSampleRate(float rate);
    void setTempo(float newTempo, int32_t newBeatUnit);
    static int32_t getVersion() { return 295; }
    void releaseAllVoices(bool onlySustained, bool fast);
    void killAllVoices();

    // MIDI queue (posting side). Any thread.
    void postMidiEvent(uint8_t type, uint8_t channel, uint8_t data1, uint8_t data2, int32_t time);
    void postRawMidi(uint8_t byte0, uint8_t byte1, uint8_t byte2, int32_t time);
    void resetControllers();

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
    std::vector<MGroup*> activeGroups;
    std::vector<std::string> stringList;
    uint8_t lastVelocity[128];
    double noteOnTime[128];
    uint8_t controllerValues[128];
    uint8_t program = 0;
    int32_t queueReadIndex = 0;
    MGroup* currentGroup = nullptr;
    std::atomic<bool> busy { false };
    bool sustainPedal = false;
    double blockStartMs = 0.0;
    int32_t lastNote = 60;
    plat::Mutex queueMutex; // guards midiInput (and blockStartMs)
    VYXDelegate* delegate = nullptr;
    float tempo = 120.0f;
    int32_t beatUnit = 4;
    float bendRatio = 1.0f;
    float bendTarget = 1.0f;
    bool bendMoving = false;
    float bendPosition = 0.0f;
    int32_t bendRange = 2;
    float panLeftGain = 1.0f;
    float panRightGain = 1.0f;
    float masterGain = 1.0f;
    float masterGainTarget = 1.0f;
    float sampleRate = 44100.0f;

    // Held by loads (from the clearing on) and every other rebuild of groups,
    // zones and voices. Never waited on by the audio thread or the worker.
    plat::Mutex structureLock;
    // The instrument file of an embedded instrument, shared with its zones; it
    // closes when the instrument and the last of those zones let it go.
    std::shared_ptr<plat::File> embeddedFile;
    // Format version and embedded flag of the last file read.
    int32_t fileVersion = 0;
    bool embedded = false;

private:
    void clearUnlocked();
    MGroup* addGroupUnlocked(const std::string& groupName);
    void createVoicesUnlocked();
    void deleteVoicesUnlocked();
};

// Try-lock of an instrument's structure for the audio thread and the worker:
// never waits; when it fails the caller leaves the instrument alone this time.
class MStructureTryLock
{
public:
    explicit MStructureTryLock(MInstrument& instrument)
        : lock(instrument.structureLock)
        , owned(instrument.structureLock.tryLock())
    {
    }
    ~MStructureTryLock()
    {
        if (owned)
            lock.unlock();
    }
    MStructureTryLock(const MStructureTryLock&) = delete;
    MStructureTryLock& operator=(const MStructureTryLock&) = delete;
    bool ownsLock() const { return owned; }
    explicit operator bool() const { return owned; }

private:
    plat::Mutex& lock;
    bool owned;
};
