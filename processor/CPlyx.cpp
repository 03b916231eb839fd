#include "CPlyx.h"

#include "CPlyxGUI.h"

#include "CSettingsFile.h"
#include "PlatformFpu.h"
#include "PlatformModule.h"

CPlyx::CPlyx()
    : juce::AudioProcessor(makeBusesProperties())
{
    // The constructing thread is the host's: its floating-point mode is its own.
    plat::ScopedNoDenormals noDenormals;

    loaderPool = std::make_unique<juce::ThreadPool>(1);
    settingsFile = CSettingsFile::acquire();
    dialogs = CDialogs::createNative();
    clearPeakLevels();
    // The framework's default look reaches for the display; a headless instance
    // (a render without one) has no window to draw, and takes it with its editor.
    if (plat::hasGraphicalDisplay())
        lookAndFeel.makeDefault();

    instrumentFolders = defaultInstrumentFolder(getPluginFilePath());
    // A stored folder replaces the default when it names an existing folder. When
    // it does not (a drive not mounted yet), the default folder is scanned, but
    // the stored value is kept for the next time.
    const juce::String stored = settingsFile->getValue(getFolderKey());
    bool remember = true;
    if (juce::File::isAbsolutePath(stored) && juce::File(stored).isDirectory())
        instrumentFolders = stored;
    else if (stored.trim().isNotEmpty())
        remember = false;

    engine.setDelegate(this);
    isLoading = false;
    lastLoadSucceeded = true;

    // Before the scan: the first load may finish while the constructor runs.
    createHostParameters();
    noteParameterValuesAtCreation();
    scanInstrumentFolders(instrumentFolders, remember);
}

CPlyx::~CPlyx()
{
    // 1. Stop the loader. Its waits end now, a running load cancels at its next
    // zone, and nothing posted to the message thread touches this object once
    // the gate is closed (on the message thread nothing posted can be running
    // alongside, so there is nothing to wait for).
    shuttingDown = true;
    // A long sample read or folder walk ends within a slice or an entry: the
    // pool's destructor kills a job that does not end in time.
    engine.cancelLoading();
    if (juce::MessageManager::existsAndIsCurrentThread())
        alive->closeWithoutWaiting(); // whatever is inside runs below us on this thread
    else
        alive->close();
    messageCalls.cancelAll();
    loaderPool.reset();
    // Its dialogs still open close with it, unanswered: the wrappers end a
    // processor on the message thread or holding the framework's message lock.
    if (auto open = getDialogs())
        open->closeAll();

    // 2. The settings file, written if it holds changes; the object itself goes
    // with the last instance that shares it.
    if (settingsFile != nullptr)
        settingsFile->saveIfNeeded();
    settingsFile.reset();

    engine.setDelegate(nullptr);
}

juce::AudioProcessor::BusesProperties CPlyx::makeBusesProperties()
{
    BusesProperties buses;
    for (int n = 1; n <= numOutputBuses; ++n)
        buses = buses.withOutput("Output " + juce::String(n), juce::AudioChannelSet::stereo(), true);
    return buses;
}

const juce::String CPlyx::getName() const
{
    return pluginName;
}

void CPlyx::prepareToPlay(double sampleRate, int)
{
    // Recomputes every group: left to the loader while a load rebuilds them (it
    // applies the rate before it lets blocks run again).
    pendingSampleRate.store(sampleRate);
    markPending(kSampleRateBit);
    if (!isLoading.load())
        applyPendingWrites();
}

void CPlyx::releaseResources() { }

double CPlyx::getTailLengthSeconds() const
{
    return 0.0;
}

bool CPlyx::acceptsMidi() const
{
    return true;
}

bool CPlyx::producesMidi() const
{
    return false;
}

// Playing voices fade out through their release. The engine applies the
// request on the audio thread, so this may come from any thread.
void CPlyx::reset()
{
    if (!engine.busy)
        engine.releaseAllVoices(false, false);
}

juce::AudioProcessorEditor* CPlyx::createEditor()
{
    lookAndFeel.makeDefault();
    return new CPlyxGUI(*this);
}

bool CPlyx::hasEditor() const
{
    return true;
}

// The first output bus is stereo; every other one is stereo or switched off.
// Never wider: JUCE's VST2 wrapper takes its channel count from what is accepted
// here, and no inputs at all.
bool CPlyx::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    for (const auto& input : layouts.inputBuses)
        if (!input.isDisabled())
            return false;

    if (layouts.outputBuses.isEmpty() || layouts.outputBuses.getReference(0) != juce::AudioChannelSet::stereo())
        return false;

    for (int i = 1; i < layouts.outputBuses.size(); ++i)
    {
        const auto& bus = layouts.outputBuses.getReference(i);
        if (!bus.isDisabled() && bus != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

void CPlyx::attachEditor(CPlyxEditorHooks* editor)
{
    editorLink.attach(editor);
}

void CPlyx::detachEditor(CPlyxEditorHooks* editor)
{
    // Blocks run under the callback lock: with it held no block is mirroring,
    // and the link's gate waits for the other threads that are inside.
    const juce::ScopedLock blocks(getCallbackLock());
    editorLink.detach(editor);
}

void CPlyx::setDialogs(std::shared_ptr<CDialogs> replacement)
{
    const juce::ScopedLock guard(dialogsLock);
    dialogs = std::move(replacement);
}

void CPlyx::requestEditorRefresh()
{
    editorLink.withEditor([](CPlyxEditorHooks& editor) { editor.requestRefresh(); });
}

void CPlyx::onMessageThread(std::function<void()> fn)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        fn();
        return;
    }
    juce::MessageManager::callAsync(
        [token = alive, work = std::move(fn)]
        {
            CUseGate::Scope scope(*token);
            if (scope)
                work();
        });
}

namespace
{

juce::SpinLock pluginFileLock;
juce::String& pluginFileOverride()
{
    static juce::String path;
    return path;
}

} // namespace

juce::String CPlyx::getPluginFilePath()
{
    {
        const juce::SpinLock::ScopedLockType guard(pluginFileLock);
        if (pluginFileOverride().isNotEmpty())
            return pluginFileOverride();
    }
    return pluginFileFor(juce::String::fromUTF8(plat::modulePath().c_str()));
}

void CPlyx::overridePluginFilePath(const juce::String& path)
{
    const juce::SpinLock::ScopedLockType guard(pluginFileLock);
    pluginFileOverride() = path;
}

juce::String CPlyx::pluginFileFor(const juce::String& modulePath)
{
    if (modulePath.isEmpty())
        return {};
    // A VST3 bundle: <name>.vst3/Contents/<architecture>/<module>. The bundle is
    // what the user installs and sees, so it counts as the plug-in file.
    const juce::File module(modulePath);
    const juce::File contents = module.getParentDirectory().getParentDirectory();
    const juce::File bundle = contents.getParentDirectory();
    if (contents.getFileName() == "Contents" && bundle.getFileExtension().equalsIgnoreCase(".vst3"))
        return bundle.getFullPathName();
    return module.getFullPathName();
}

juce::String CPlyx::defaultInstrumentFolder(const juce::String& pluginFilePath)
{
    // Name: the file name without its extension; a name whose only full stop
    // comes first keeps it.
    // Either separator splits (a path may come from either OS); the platform's own joins.
    const int lastSlash = pluginFilePath.lastIndexOfAnyOf("/\\") + 1;
    const juce::String fileName = pluginFilePath.substring(lastSlash);
    const int lastDot = fileName.lastIndexOfChar('.');
    const juce::String name = lastDot > 0 ? fileName.substring(0, lastDot) : fileName;
    const juce::String parent = lastSlash > 1 ? pluginFilePath.substring(0, lastSlash - 1) : juce::String();
    return parent + juce::File::getSeparatorString() + name + ".instruments";
}

std::string CPlyx::toStdString(const juce::String& text)
{
    return text.toStdString();
}

juce::String CPlyx::getFolderKey() const
{
    return vendorName + ":" + pluginName + ".instruments";
}

namespace
{

std::atomic<CPlyx::Vst3InterfaceHook> vst3InterfaceHook { nullptr };

} // namespace

void CPlyx::setVst3InterfaceHook(Vst3InterfaceHook hook)
{
    vst3InterfaceHook.store(hook);
}

int32_t CPlyx::queryIAudioProcessor(const Steinberg::TUID iid, void** obj)
{
    if (auto hook = vst3InterfaceHook.load())
        return hook(*this, iid, obj);
    return juce::VST3ClientExtensions::queryIAudioProcessor(iid, obj);
}

// The wrapper's creation hook. Instruments may stream many sample files at once.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    plat::raiseOpenFileLimit(2048);
    return new CPlyx();
}
