// Instrument loading on the loader thread, and the engine's callbacks.
#include "CPlyx.h"

#include <new>

struct CPlyx::LoadJob
{
    juce::String path;
    int index;
    juce::MemoryBlock state;
    juce::int64 serial;
};

namespace
{

// How long a new request waits for a running job before it goes on regardless.
constexpr int kRequestWaitMs = 1000;

} // namespace

void CPlyx::loadInstrument(int index, juce::String path, juce::MemoryBlock state, bool applyState)
{
    requestLoad(index, std::move(path), std::move(state), applyState, nullptr);
}

void CPlyx::requestLoad(
    int index, juce::String path, juce::MemoryBlock state, bool applyState, const juce::MemoryBlock* restoredBlock)
{
    if (shuttingDown)
        return;
    // Requests from different threads (a restore on the host's thread, the
    // editor on the message thread) queue in the order they decided in.
    const juce::ScopedLock request(requestLock);

    bool queueLoad = false;
    juce::int64 serial = 0;
    {
        const juce::ScopedLock guard(dataLock);
        if (index >= 0 && index < instrumentList.size() && path.isEmpty())
            path = instrumentList.getReference(index).getFullPathName();
        else if (!instrumentList.isEmpty())
        {
            for (int i = 0; i < instrumentList.size(); ++i)
                if (instrumentList.getReference(i).getFullPathName() == path)
                {
                    index = i;
                    break;
                }
        }
        queueLoad = path.isNotEmpty() && path != requestedInstrumentPath;
        if (!queueLoad && !(applyState && !state.isEmpty()))
            return;
        serial = ++requestSerial;
        if (restoredBlock != nullptr)
        {
            // Until it is applied, this block is what the project holds.
            pendingRestore = *restoredBlock;
            pendingRestoreSerial = serial;
        }
        if (queueLoad)
        {
            // From now on host writes wait for this load.
            isLoading = true;
            requestedInstrumentPath = path;
            latestLoadSerial = serial;
        }
    }

    if (queueLoad)
    {
        std::string maker;
        const juce::uint32 colour = MInstrument::readFileInfo(toStdString(path), maker, true);
        onMessageThread(
            [this, colour]
            {
                if (auto* gui = getGUI())
                {
                    gui->setLoadingColour(colour);
                    gui->showLoadingPanel(1000);
                }
            });
        // Queued jobs that have not started give way; a running one may finish.
        loaderPool->removeAllJobs(false, kRequestWaitMs);
        queueJob([this, job = LoadJob { path, index, std::move(state), serial }] { instrumentLoadJob(job); });
        return;
    }

    // The instrument requested last: its settings follow whatever load of it is
    // still queued or running.
    queueJob([this, path, state = std::move(state), serial] { applyStateJob(path, state, serial); });
}

void CPlyx::loadAdjacentInstrument(int step)
{
    int index;
    {
        const juce::ScopedLock guard(dataLock);
        index = loadedInstrumentIndex < 0 ? (step > 0 ? 0 : -1) : loadedInstrumentIndex + step;
        if (index < 0 || index >= instrumentList.size())
            return;
    }
    loadInstrument(index, {}, {}, false);
}

bool CPlyx::hasLoaderWork() const
{
    return loaderPool != nullptr && loaderPool->getNumJobs() > 0;
}

namespace
{

// Counts a loader job from its queueing until it has run or was dropped unrun
// (the pool then deletes it, and with it this).
class CQueuedJobCount
{
public:
    explicit CQueuedJobCount(std::atomic<int>& counter)
        : count(counter)
    {
        ++count;
    }
    ~CQueuedJobCount() { --count; }
    CQueuedJobCount(const CQueuedJobCount&) = delete;
    CQueuedJobCount& operator=(const CQueuedJobCount&) = delete;

private:
    std::atomic<int>& count;
};

} // namespace

void CPlyx::queueJob(std::function<void()> job)
{
    auto counted = std::make_shared<CQueuedJobCount>(unendedJobs);
    ++jobsQueued;
    loaderPool->addJob(
        [this, job = std::move(job), counted]() mutable
        {
            loaderThread = juce::Thread::getCurrentThreadId();
            // An exception that left the loader thread would end the host.
            try
            {
                job();
            }
            catch (const std::bad_alloc&)
            {
            }
            counted.reset();
        });
}

int CPlyx::resolveLoadedIndex(const juce::String& path, int index) const
{
    // The list may have been rescanned since the request.
    if (index >= 0 && index < instrumentList.size() && instrumentList.getReference(index).getFullPathName() == path)
        return index;
    for (int i = 0; i < instrumentList.size(); ++i)
        if (instrumentList.getReference(i).getFullPathName() == path)
            return i;
    return -1;
}

void CPlyx::instrumentLoadJob(const LoadJob& job)
{
    if (shuttingDown)
        return;
    setWaitCursor(true);
    takeStateSnapshot();

    // From here until the groups and voices stand again, parameter writes,
    // restores and saves leave the engine alone.
    structureGate.close();
    blockGate.close();
    bool succeeded = false;
    juce::String failureReason;
    try
    {
        succeeded = engine.loadFromFile(toStdString(job.path));
        failureReason = juce::String::fromUTF8(engine.getLoadError().c_str());
    }
    catch (const std::bad_alloc&)
    {
        // The engine ends a load that runs out of memory itself; this was ours.
        failureReason = "Not enough memory to load this instrument.";
    }
    // A rate the host set meanwhile resets the effect stages: before blocks run.
    applyPendingSampleRate();
    blockGate.open();
    setWaitCursor(false);

    if (succeeded)
    {
        bool latest;
        {
            const juce::ScopedLock guard(dataLock);
            loadedInstrumentPath = job.path;
            loadedInstrumentIndex = resolveLoadedIndex(job.path, job.index);
            engineHoldsLoaded = true;
            failedInstrumentPath = {};
            loadFailureMessage = {};
            ++loadsRun;
            latest = job.serial == latestLoadSerial;
        }
        // Host writes that came while the load was queued or ran belong to the
        // instrument requested last; a restored state still comes after them, as
        // it would have on an instrument that was there all along.
        try
        {
            if (latest)
            {
                drainPendingWrites(true, !firstLoadDrained.load());
                firstLoadDrained = true;
            }
            applySavedState(job.state);
        }
        catch (const std::bad_alloc&)
        {
            // The instrument plays with the settings of its file.
        }
        {
            // What was restored is in the engine now, unless a later restore waits.
            const juce::ScopedLock guard(dataLock);
            if (!pendingRestore.isEmpty() && job.serial >= pendingRestoreSerial)
                pendingRestore.reset();
        }
    }
    else
    {
        const juce::ScopedLock guard(dataLock);
        // The engine may have been emptied: saves keep describing the instrument
        // loaded before. Asking for the same path again retries it.
        engineHoldsLoaded = false;
        failedInstrumentPath = job.path;
        loadFailureMessage = "Unable to load this instrument: " + job.path
            + (failureReason.isEmpty() ? juce::String() : "\n" + failureReason);
        ++loadsRun;
        if (requestedInstrumentPath == job.path)
            requestedInstrumentPath = {};
    }
    structureGate.open();

    lastLoadSucceeded = succeeded;
    {
        const juce::ScopedLock guard(dataLock);
        if (job.serial == latestLoadSerial)
            isLoading = false;
    }
    if (!isLoading)
        applyPendingWrites();

    if (shuttingDown)
        return;
    if (!editorLink.isAttached())
    {
        // The host shows the new program even with no editor open.
        if (succeeded)
            onMessageThread([this] { tellHostOfLoad(); });
        return;
    }
    {
        // The editor shows the outcome before the next job starts.
        const juce::String message = succeeded ? juce::String() : getLoadFailureMessage();
        std::shared_ptr<CDialogs> dialogsToUse;
        {
            const juce::ScopedLock guard(dialogsLock);
            dialogsToUse = dialogs;
        }
        messageCalls.runAndWait(
            [this, token = alive, dialogsToUse, title = pluginName, succeeded, message]
            {
                {
                    CUseGate::Scope scope(*token);
                    if (!scope)
                        return;
                    finishLoadOnMessageThread(succeeded);
                }
                if (!succeeded && dialogsToUse != nullptr)
                    dialogsToUse->showMessage(title, message);
            });
    }
}

void CPlyx::tellHostOfLoad()
{
    // A message loop on a thread the plug-in started itself is the wrapper's own
    // (Linux, until the host attaches its run loop): the host is not on it and
    // may be inside the wrapper right now, so calling it from here races with
    // it. Such a host learns the program from the state it restores.
    if (juce::Thread::getCurrentThread() != nullptr)
        return;
    updateHostDisplay(juce::AudioProcessorListener::ChangeDetails()
                          .withLatencyChanged(true)
                          .withParameterInfoChanged(true)
                          .withProgramChanged(true));
}

void CPlyx::finishLoadOnMessageThread(bool succeeded)
{
    if (succeeded)
        tellHostOfLoad();
    if (auto* gui = getGUI())
    {
        gui->hideLoadingPanel();
        if (succeeded)
            gui->instrumentLoaded();
        else
            gui->instrumentFailed();
    }
}

void CPlyx::showLayoutError(const juce::String& title, const juce::String& message)
{
    {
        const juce::ScopedLock guard(dataLock);
        if (layoutErrorShownForLoad == loadsRun)
            return;
        layoutErrorShownForLoad = loadsRun;
    }
    juce::MessageManager::callAsync(
        [this, token = alive, title, message]
        {
            CUseGate::Scope scope(*token);
            if (!scope)
                return;
            if (auto shown = getDialogs())
                shown->showMessage(title, message);
        });
}

void CPlyx::applyStateJob(const juce::String& path, const juce::MemoryBlock& state, juce::int64 serial)
{
    if (shuttingDown)
        return;
    {
        // Only onto the instrument the state names, loaded with success.
        const juce::ScopedLock guard(dataLock);
        if (!lastLoadSucceeded || !engineHoldsLoaded || loadedInstrumentPath != path)
            return;
    }
    takeStateSnapshot();
    structureGate.close();
    if (!isLoading)
        drainPendingWrites(true); // else they wait for the load asked for since
    applySavedState(state);
    {
        const juce::ScopedLock guard(dataLock);
        if (!pendingRestore.isEmpty() && serial >= pendingRestoreSerial)
            pendingRestore.reset();
    }
    structureGate.open();
    if (!isLoading)
        applyPendingWrites();
}

void CPlyx::setWaitCursor(bool show)
{
    // The wait cursor shows over the plug-in's own window; without one there is
    // nothing to show it on.
    if (!editorLink.isAttached())
        return;
    onMessageThread(
        [show]
        {
            if (show)
                juce::MouseCursor::showWaitCursor();
            else
                juce::MouseCursor::hideWaitCursor();
        });
}

bool CPlyx::reportLoadProgress(float fraction, const std::string&, const std::string&)
{
    // An instance that is going away stops its load at the next zone.
    if (shuttingDown)
        return false;
    editorLink.withEditor([fraction](CPlyxEditorHooks& editor) { editor.setLoadingProgress(fraction); });
    return true;
}

void CPlyx::groupsChanged()
{
    requestEditorRefresh();
}

void CPlyx::engineChanged()
{
    requestEditorRefresh();
}
