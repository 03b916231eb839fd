#include "instrument/MInstrument.h"

#include "base/MEngineConstants.h"
#include "base/MRelaxed.h"
#include "base/MSimdForm.h"
#include "lumo_res.h"
#include "voices/MDSVoice.h"
#include "voices/MEngineThread.h"

#include <algorithm>
#include <cstring>

namespace
{
std::string defaultLayout()
{
    return std::string(reinterpret_cast<const char*>(lumo_res::DefaultLayout_xml), lumo_res::DefaultLayout_xml_size);
}
} // namespace

MInstrument::MInstrument()
{
    std::memset(&settings, 0, sizeof(settings));
    settings.streamBufferFrames = settings.requestedStreamBufferFrames = engine_limits::kDefaultStreamBufferFrames;
    settings.use16BitSamples = settings.requestedUse16BitSamples = 1;
    settings.streamFromDisk = settings.requestedStreamFromDisk = 1;
    settings.polyphony = settings.requestedPolyphony = engine_limits::kDefaultPolyphony;
    resetSettings();

    midiInput.reserve(engine_limits::kMidiQueueReserve);
    midiWork.reserve(engine_limits::kMidiQueueReserve);
    std::fill(std::begin(lastVelocity), std::end(lastVelocity), static_cast<uint8_t>(127));
    std::fill(std::begin(noteOnTime), std::end(noteOnTime), 0.0);
    // The CPU's features are read here, so that the audio thread is never the first to ask.
    activeSimdForm();
    std::fill(std::begin(controllerValues), std::end(controllerValues), static_cast<uint8_t>(0));
    program = 0;

    createVoices();

    clear();
    {
        MStructureGuard guard(structureLock);
        MGroup* first = addGroupUnlocked("Default Group");
        activateLocked(first); // no delegate yet: nothing to report
        relaxedStore(currentGroup, groups.front().get());
    }
    resetSettings();
    updateSettings();

    registerThreadClient(this);
    startEngineThread();
}

MInstrument::~MInstrument()
{
    busy = true;
    // Removal waits for a worker pass that may be inside this instrument.
    unregisterThreadClient(this);
    stopEngineThread();
    clear();
    deleteVoices();
}

void MInstrument::resetSettings()
{
    settings.resetValues();
    name = "Untitled";
    maker = "Quarnetic";
    image.clear();
    image.shrink_to_fit();
    imageSize = 0;
    layoutXml = defaultLayout();
}

void MInstrument::clear()
{
    MStructureGuard guard(structureLock);
    clearUnlocked();
}

void MInstrument::clearUnlocked()
{
    relaxedStore(currentGroup, static_cast<MGroup*>(nullptr));
    {
        MSpinGuard list(activeGroupsLock);
        activeGroups.clear();
    }
    // Queued requests name groups of the instrument that goes.
    dropGroupRequests();
    // No voice may play on with a zone that goes, nor start a stolen note stored
    // for one later (that note's zone may be the next to go).
    for (const auto& voice : voices)
        if (voice && voice->isPlaying())
            voice->kill();
    groups.clear();
    image.clear();
    image.shrink_to_fit();
    imageSize = 0;
    extraText.clear();
    stringList.clear();
    embeddedFile.reset();
}

MGroup* MInstrument::addGroup(const std::string& groupName)
{
    MStructureGuard guard(structureLock);
    return addGroupUnlocked(groupName);
}

MGroup* MInstrument::addGroupUnlocked(const std::string& groupName)
{
    groups.push_back(std::make_unique<MGroup>(groupName));
    // Group switching appends to the active list on the audio thread: it must never
    // need to grow there.
    {
        MSpinGuard list(activeGroupsLock);
        activeGroups.reserve(groups.size());
    }
    MGroup* added = groups.back().get();
    relaxedStore(currentGroup, added);
    return added;
}

void MInstrument::resetToDefaultGroup()
{
    {
        MStructureGuard guard(structureLock);
        clearUnlocked();
        MGroup* group = addGroupUnlocked("Default Group");
        activateGroup(group);
        relaxedStore(currentGroup, groups.front().get());
        resetSettings();
    }
    updateSettings();
}

MGroup* MInstrument::getGroup(int32_t index) const
{
    if (index < 0 || index >= getGroupCount())
        return nullptr;
    return groups[static_cast<size_t>(index)].get();
}

void MInstrument::setCurrentGroup(int32_t index)
{
    relaxedStore(currentGroup, getGroup(index));
}

int32_t MInstrument::getCurrentGroupIndex() const
{
    const MGroup* current = getCurrentGroup();
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].get() == current)
            return static_cast<int32_t>(i);
    return -1;
}

bool MInstrument::isGroupActive(const MGroup* group) const
{
    MSpinGuard list(activeGroupsLock);
    return std::find(activeGroups.begin(), activeGroups.end(), group) != activeGroups.end();
}

std::vector<MGroup*> MInstrument::getActiveGroups() const
{
    // The audio thread takes this lock to switch groups: the copy's storage is
    // taken before it, never while it is held.
    std::vector<MGroup*> copy;
    for (;;)
    {
        size_t size;
        {
            MSpinGuard list(activeGroupsLock);
            size = activeGroups.size();
            if (size <= copy.capacity())
            {
                copy.assign(activeGroups.begin(), activeGroups.end());
                return copy;
            }
        }
        copy.reserve(size);
    }
}

bool MInstrument::activateLocked(MGroup* group)
{
    if (group == nullptr || std::find(activeGroups.begin(), activeGroups.end(), group) != activeGroups.end())
        return false;
    activeGroups.push_back(group);
    relaxedStore(group->settings.active, 1);
    return true;
}

bool MInstrument::deactivateLocked(MGroup* group)
{
    auto it = std::find(activeGroups.begin(), activeGroups.end(), group);
    if (it == activeGroups.end())
        return false;
    activeGroups.erase(it);
    relaxedStore(group->settings.active, 0);
    return true;
}

void MInstrument::reportGroupsChanged(int changes)
{
    if (delegate == nullptr)
        return;
    for (int i = 0; i < changes; ++i)
        delegate->groupsChanged();
}

void MInstrument::activateGroup(MGroup* group)
{
    bool changed;
    {
        MSpinGuard list(activeGroupsLock);
        changed = activateLocked(group);
    }
    reportGroupsChanged(changed ? 1 : 0);
}

void MInstrument::deactivateGroup(MGroup* group)
{
    bool changed;
    {
        MSpinGuard list(activeGroupsLock);
        changed = deactivateLocked(group);
    }
    reportGroupsChanged(changed ? 1 : 0);
}

void MInstrument::clearActiveGroups()
{
    MSpinGuard list(activeGroupsLock);
    for (MGroup* group : activeGroups)
        relaxedStore(group->settings.active, 0);
    activeGroups.clear();
}

void MInstrument::threadCallback()
{
    if (busy)
        return;
    MStructureTryLock structure(*this);
    if (!structure)
    {
        // A rebuild holds the structure: the next render wakes the worker again for
        // whatever the voices still wait for.
        streamServiceMissed.store(true, std::memory_order_relaxed);
        return;
    }
    // A pool without streaming voices has nothing to serve.
    for (MDSVoice* voice : streamVoices)
        voice->serviceRequests();
}

uint64_t MInstrument::getStreamUnderruns() const
{
    MStructureTryLock structure(const_cast<MInstrument&>(*this));
    uint64_t total = 0;
    if (structure)
        for (const MDSVoice* voice : streamVoices)
            total += voice->getUnderruns();
    return total;
}

bool MInstrument::streamRequestsPending() const
{
    MStructureTryLock structure(const_cast<MInstrument&>(*this));
    if (!structure)
        return false;
    for (const MDSVoice* voice : streamVoices)
        if (voice->hasPendingRequests())
            return true;
    return false;
}
