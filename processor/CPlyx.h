#pragma once
// The plug-in's audio processor: one per plug-in instance, created by the
// wrapper through createPluginFilter and owned by it. It owns the engine, the
// instrument list and the loader thread, and is the engine's delegate.
//
// Threads:
// - the audio thread runs processBlock, which never waits for a lock that a
//   load or the message thread can hold, allocates nothing and logs nothing;
// - the loader thread (one-thread pool) runs loads and state restores in the
//   order queued; it alone rebuilds the engine's groups and voices, and while
//   it does, structureGate is closed;
// - host parameters, program changes and state requests come on the host's
//   threads: they only write fields, queue work or copy blocks, and touch no
//   group that a load is rebuilding (a parameter written meanwhile is applied
//   when the load is done);
// - the message thread runs the folder scan, the dialogs and everything that
//   touches the editor. Work posted to it checks that its processor lives.
#include "CDialogs.h"
#include "CEditorLink.h"
#include "CLookAndFeel.h"
#include "CMessageThreadCalls.h"
#include "CPlyxEditorHooks.h"
#include "CPlyxEngineWriter.h"
#include "CParkedBlock.h"
#include "CUseGate.h"
#include "MInstrument.h"
#include "VYXDelegate.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

class CPlyx : public juce::AudioProcessor, public VYXDelegate, public juce::VST3ClientExtensions
{
public:
    CPlyx();
    ~CPlyx() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static constexpr int numOutputBuses = 16;
    static constexpr int numPeakLevels = 34;
    static constexpr int numHostParameters = 93;

    // ---- Instrument folders and list (message thread; the queries any thread).
    // Rebuilds the instrument list from a ";"-separated folder list and queues
    // the load of its first entry. A scan that finds instruments stores the
    // folders in the settings file unless told not to.
    void scanInstrumentFolders(juce::String folders, bool rememberFolders = true);
    juce::String getInstrumentFolders() const;
    juce::Array<juce::File> getInstrumentList() const;
    // The display name of a listed instrument file ("" when none).
    juce::String getInstrumentDisplayName(const juce::String& fullPath) const;
    int getLoadedInstrumentIndex() const;
    juce::String getLoadedInstrumentPath() const;
    juce::String getRequestedInstrumentPath() const;
    // The path of the last load that failed ("" after a success).
    juce::String getFailedInstrumentPath() const;
    // What the last load that failed reported ("" after a success).
    juce::String getLoadFailureMessage() const;

    // ---- Loading (any thread but the audio thread).
    void loadInstrument(int index, juce::String path, juce::MemoryBlock state, bool applyState);
    // Previous / next entry of the list after the loaded one (no wrap).
    void loadAdjacentInstrument(int step);
    bool isLoadingInstrument() const { return isLoading.load(); }
    bool didLastLoadSucceed() const { return lastLoadSucceeded.load(); }
    // True while the loader has a job queued or running.
    bool hasLoaderWork() const;

    // ---- Missing samples (loader thread: searches, then asks the user on the
    // message thread). The found path, or "".
    juce::String locateMissingSample(const juce::String& samplePath);

    // ---- Engine, settings file, peak levels.
    MInstrument& getEngine() { return engine; }
    std::shared_ptr<juce::PropertiesFile> getSettingsFile() const { return settingsFile; }
    juce::String getFolderKey() const;
    float getPeakLevel(int index) const;
    // Reads and clears one peak in a single step (the editor's meter pass).
    // Out-of-range indexes and values that are not finite read 0.
    float takePeakLevel(int index);
    void clearPeakLevels();

    // ---- Editor (see CPlyxEditorHooks). getGUI: message thread; null while
    // no editor is open.
    CPlyxEditorHooks* getGUI() const { return editorLink.get(); }
    void attachEditor(CPlyxEditorHooks* editor);
    void detachEditor(CPlyxEditorHooks* editor);

    // The dialogs the processor shows (the platform's own by default).
    void setDialogs(std::shared_ptr<CDialogs> dialogs);
    std::shared_ptr<CDialogs> getDialogs() const;

    // A layout the editor refused (message thread): shown in a message box once
    // per load, however often editors are built for it. The box is posted, never
    // shown here: the editor may be built inside a host's call that holds the
    // framework's message lock.
    void showLayoutError(const juce::String& title, const juce::String& message);

    // The about box (message thread; returns at once, the box stays until closed).
    void showAboutBox();
    // What the about box shows for the instrument loaded now.
    CAboutBoxContent aboutBoxContent() const;

    // ---- Host parameters: called by the parameters when the host sets one.
    void parameterChanged(int parameterIndex);

    // ---- Paths.
    // The plug-in file: the VST2 module, or the VST3 bundle that holds the module.
    static juce::String getPluginFilePath();
    // Makes new instances take another plug-in file than their module ("" for
    // the module again): for tests, which must not touch the build tree.
    static void overridePluginFilePath(const juce::String& path);
    static juce::String pluginFileFor(const juce::String& modulePath);
    // Beside the plug-in file, named like it with ".instruments" instead of its extension.
    static juce::String defaultInstrumentFolder(const juce::String& pluginFilePath);
    // The engine's byte string: UTF-8.
    static std::string toStdString(const juce::String& text);

    // ---- VST3: interfaces offered ahead of the wrapper's own. The VST3 module
    // installs the hook (see processor/vst3); the VST2 module has none.
    using Vst3InterfaceHook = int32_t (*)(juce::AudioProcessor&, const Steinberg::TUID, void**);
    static void setVst3InterfaceHook(Vst3InterfaceHook hook);
    int32_t queryIAudioProcessor(const Steinberg::TUID iid, void** obj) override;

    // ---- VYXDelegate.
    bool reportLoadProgress(float fraction, const std::string& groupName, const std::string& sampleName) override;
    void groupsChanged() override;
    void locateMissingFile(const std::string& path, char answer[512]) override;
    void engineChanged() override;

private:
    struct LoadJob;

    static BusesProperties makeBusesProperties();
    void createHostParameters();
    void requestEditorRefresh();

    // Pending engine writes: host parameters by index and the sample rate.
    static constexpr int kSampleRateBit = 127;
    void markPending(int bit);
    // Carries out the marked writes unless a load rebuilds the engine. The
    // sample rate waits for the callback lock, so the audio thread and the
    // parameter writes that may come on it leave it to the other threads.
    void applyPendingWrites(bool withSampleRate = true);
    // The same for the loader, which holds the gate closed. Every marked write
    // is carried out, but for a parameter that the host moved away and back
    // while the first instrument loaded (afterFirstLoad: the drain that ends it).
    void drainPendingWrites(bool withSampleRate, bool afterFirstLoad = false);
    void noteParameterValuesAtCreation();
    void noteMoveDuringFirstLoad(int index);
    bool isFirstLoadNudge(int index) const;
    // The marked sample rate alone (loader, before blocks run again).
    void applyPendingSampleRate();
    // Gives the engine the last rate the host set while no block runs: under
    // the callback lock, which the loader only tries when the host renders
    // offline (a block may hold it while it waits for the loader), taking a
    // parked block's place otherwise. Never on the audio thread.
    void applySampleRate();

    // Audio thread, offline: waits for the loads and restores that were asked
    // for and not applied yet, within a budget per request.
    void waitForQueuedLoads();

    // Loader.
    // A restore passes the block it restores: saved in place of the engine's
    // state until it is applied.
    void requestLoad(
        int index, juce::String path, juce::MemoryBlock state, bool applyState, const juce::MemoryBlock* restoredBlock);
    void queueJob(std::function<void()> job);
    void instrumentLoadJob(const LoadJob& job);
    void applyStateJob(const juce::String& path, const juce::MemoryBlock& state, juce::int64 serial);
    void finishLoadOnMessageThread(bool succeeded);
    // Message thread: the host updates its program display and parameter names.
    void tellHostOfLoad();
    void applySavedState(const juce::MemoryBlock& block);
    void setWaitCursor(bool show);
    juce::MemoryBlock captureState();
    void takeStateSnapshot();
    int resolveLoadedIndex(const juce::String& path, int index) const;
    // Runs on the message thread now, or posts it there (guarded by alive).
    void onMessageThread(std::function<void()> fn);

    // Declared first, destroyed last: everything else may refer to it.
    MInstrument engine;

    // Made the framework's default by the constructor.
    CLookAndFeel lookAndFeel;

    const juce::String vendorName { "Zyq" };
    const juce::String pluginName { "Lumo62" };

    // Guards the lists, paths, snapshot and restore fields below. Never held
    // across a wait for another thread, never taken by the audio thread.
    juce::CriticalSection dataLock;
    juce::Array<juce::File> instrumentList;
    juce::HashMap<juce::String, juce::String> instrumentNames;
    juce::String instrumentFolders;
    juce::String loadedInstrumentPath;
    int loadedInstrumentIndex = -1;
    juce::String requestedInstrumentPath;
    juce::String failedInstrumentPath;
    juce::String loadFailureMessage;
    // Loads that have run, and the one whose layout refusal was shown last.
    juce::int64 loadsRun = 0;
    juce::int64 layoutErrorShownForLoad = -1;
    // Whether the engine holds the instrument of loadedInstrumentPath (a failed
    // load may have emptied it).
    bool engineHoldsLoaded = true;
    // The state as it was before the running (or last failed) load.
    juce::MemoryBlock stateSnapshot;
    // A restored block not applied yet (its load pending or failed), saved
    // in place of the engine's state; the serial of its request.
    juce::MemoryBlock pendingRestore;
    juce::int64 pendingRestoreSerial = 0;
    juce::int64 requestSerial = 0;
    juce::int64 latestLoadSerial = 0;

    std::atomic<bool> isLoading { false };
    std::atomic<bool> lastLoadSucceeded { true };
    std::atomic<bool> shuttingDown { false };

    std::shared_ptr<juce::PropertiesFile> settingsFile;
    std::shared_ptr<CDialogs> dialogs;
    juce::CriticalSection dialogsLock;

    std::array<std::atomic<float>, numPeakLevels> peakLevels {};

    // Closed by the loader while it rebuilds the engine's groups and voices.
    CUseGate structureGate;
    // Entered by each block; closed only by the loader, while the engine reads
    // a file: blocks are silent then and their MIDI is dropped.
    CUseGate blockGate;
    std::atomic<juce::Thread::ThreadID> loaderThread { nullptr };
    CParkedBlock parkedBlock;
    // Loader jobs queued and not ended (or dropped), and how many were ever queued.
    std::atomic<int> unendedJobs { 0 };
    std::atomic<juce::int64> jobsQueued { 0 };
    // Audio thread only: the queued count the offline wait's budget was given
    // for, and what is left of it.
    juce::int64 offlineWaitRequests = -1;
    double offlineWaitLeftMs = 0.0;
    std::array<std::atomic<juce::uint64>, 2> pendingWrites {};
    std::atomic<double> pendingSampleRate { 0.0 };
    std::array<CPlyxEngineWriter*, numHostParameters> engineWriters {};
    // Normalised parameter values when the instance was made, the parameters
    // the host moved from them before the first load was done, and whether it is.
    std::array<std::atomic<float>, numHostParameters> valuesAtCreation {};
    std::array<std::atomic<juce::uint64>, 2> movedDuringFirstLoad {};
    std::atomic<bool> firstLoadDrained { false };

    // Host MIDI that found the engine's queue busy, delivered with the next block.
    std::array<MMidiEvent, 256> heldMidi {};
    int heldMidiCount = 0;

    CEditorLink editorLink;
    CMessageThreadCalls messageCalls;
    // Entered by work posted to the message thread; closed for good by the destructor.
    std::shared_ptr<CUseGate> alive = std::make_shared<CUseGate>();

    // Serialises load requests from different threads.
    juce::CriticalSection requestLock;
    std::unique_ptr<juce::ThreadPool> loaderPool;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPlyx)
};
