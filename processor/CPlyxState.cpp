// The host state: saved from the engine, restored through the loader. The
// block itself is read and written by CHostState.
#include "CPlyx.h"

#include "CHostState.h"

namespace
{

juce::MemoryBlock toMemoryBlock(const std::vector<uint8_t>& bytes)
{
    return juce::MemoryBlock(bytes.data(), bytes.size());
}

// The path as saved: a full path as the platform spells it.
std::string savedPath(const juce::String& path)
{
    if (juce::File::isAbsolutePath(path))
        return CPlyx::toStdString(juce::File(path).getFullPathName());
    return CPlyx::toStdString(path);
}

} // namespace

juce::MemoryBlock CPlyx::captureState()
{
    juce::String path;
    {
        const juce::ScopedLock guard(dataLock);
        path = loadedInstrumentPath;
    }
    return toMemoryBlock(CHostState::capture(savedPath(path), engine));
}

// Loader thread, before it changes the engine: the state as it stands, for the
// saves made while the engine is being rebuilt or after a load that failed.
void CPlyx::takeStateSnapshot()
{
    {
        const juce::ScopedLock guard(dataLock);
        if (!engineHoldsLoaded)
            return; // the snapshot of the instrument loaded before stays
    }
    juce::MemoryBlock snapshot = captureState();
    const juce::ScopedLock guard(dataLock);
    stateSnapshot = std::move(snapshot);
}

void CPlyx::getStateInformation(juce::MemoryBlock& destData)
{
    const juce::ScopedLock guard(dataLock);
    // A restore that has not reached the engine (still loading, or its load
    // failed): the project keeps what it gave us.
    if (!pendingRestore.isEmpty())
    {
        destData.append(pendingRestore.getData(), pendingRestore.getSize());
        return;
    }
    if (engineHoldsLoaded)
    {
        CUseGate::Scope scope(structureGate);
        if (scope)
        {
            const auto block = CHostState::capture(savedPath(loadedInstrumentPath), engine);
            destData.append(block.data(), block.size());
            return;
        }
    }
    // A load is rebuilding the engine, or the last one failed: the state of the
    // instrument loaded before (taken by the loader before it began).
    destData.append(stateSnapshot.getData(), stateSnapshot.getSize());
}

void CPlyx::setStateInformation(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;
    const auto split = CHostState::split(data, static_cast<size_t>(sizeInBytes));
    if (!split.usable)
        return; // no readable path: nothing is restored
    const juce::String path = juce::String::fromUTF8(split.path.data(), static_cast<int>(split.path.size()));
    const juce::MemoryBlock whole(data, static_cast<size_t>(sizeInBytes));
    requestLoad(-1, path, toMemoryBlock(split.settingsPart), true, &whole);
}

// Loader thread, with the structure gate closed.
void CPlyx::applySavedState(const juce::MemoryBlock& block)
{
    if (block.isEmpty())
        return;
    CHostState::apply(engine, CHostState::parse(block.getData(), block.getSize()));
}
