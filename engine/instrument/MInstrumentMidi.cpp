// The MIDI queue: posting from any thread, and the audio thread's sample-accurate
// dispatch with group switching, notes, controllers, bend and programs.
#include "PlatformClock.h"
#include "base/MRelaxed.h"
#include "instrument/MInstrument.h"
#include "voices/MEngineTables.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Lists the controllers that a reset-all set leaves alone: 128 numbers less these 15 gives the 113
// zeroed messages. Because 121 is on the list, the reset never queues or dispatches itself again.
bool isResetExempt(int controller)
{
    switch (controller)
    {
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
    case 40:
    case 43:
    case 72:
    case 73:
    case 74:
    case 75:
    case 76:
    case 89:
    case 91:
    case 121:
        return true;
    default:
        return false;
    }
}
} // namespace

int32_t MInstrument::offsetForNowLocked() const
{
    // The time since the audio thread took the queue over, in samples. The
    // conversion saturates (a clock far ahead of the block plays at its end).
    const double samples
        = std::trunc((plat::nowMs() - blockStartMs) * static_cast<double>(relaxedLoad(sampleRate)) / 1000.0);
    // A clock behind the block start, or a NaN from the arithmetic, fails this test and stamps the
    // event at offset 0. For example, 10 ms after the block start at 48000 Hz gives trunc(10 *
    // 48000 / 1000) = 480.
    if (!(samples > 0.0))
        return 0;
    if (samples >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(samples);
}

void MInstrument::postEvent(uint8_t status, uint8_t data1, uint8_t data2, int32_t time)
{
    MMidiEvent event {};
    event.status = status;
    event.data1 = data1;
    event.data2 = data2;
    plat::ScopedLock guard(queueMutex);
    // A time of -1 means "now" and is measured against the last block start under the lock. Any
    // other value is taken as a sample offset as given.
    event.sampleOffset = time == -1 ? offsetForNowLocked() : time;
    // A full queue drops the event rather than growing the vector.
    if (midiInput.size() < midiInput.capacity())
        midiInput.push_back(event);
}

void MInstrument::postMidiEvent(uint8_t type, uint8_t channel, uint8_t data1, uint8_t data2, int32_t time)
{
    // While busy is set, nothing reaches the queue from this path.
    if (busy)
        return;
    // The type carries the high nibble and the channel the low one. For example, 0x90 | 3 gives
    // status 0x93.
    postEvent(static_cast<uint8_t>(type | channel), data1, data2, time);
}

void MInstrument::postRawMidi(uint8_t byte0, uint8_t byte1, uint8_t byte2, int32_t time)
{
    // Splits the status byte so it passes through the same busy check. For example, 0x93 becomes
    // type 0x90 and channel 3, which postMidiEvent joins again.
    postMidiEvent(static_cast<uint8_t>(byte0 & 0xF0), static_cast<uint8_t>(byte0 & 0x0F), byte1, byte2, time);
}

void MInstrument::postGroupRequest(uint8_t kind, int32_t index)
{
    // Indexes beyond what the two halves carry name no group anyway.
    if (busy || index < 0 || index >= 0x4000)
        return;
    MMidiEvent event {};
    event.status = 0xF0;
    // The index travels as two seven-bit halves, which applyGroupRequest joins again. For example,
    // 300 gives data1 = 44 and data2 = 2, and 44 | (2 << 7) = 300.
    event.data1 = static_cast<uint8_t>(index & 0x7F);
    event.data2 = static_cast<uint8_t>(index >> 7);
    // A non-zero spare is what marks the entry as a group request, both for processMidiUntil and
    // for dropGroupRequests.
    event.spare = kind;
    plat::ScopedLock guard(queueMutex);
    event.sampleOffset = offsetForNowLocked();
    if (midiInput.size() < midiInput.capacity())
        midiInput.push_back(event);
}

void MInstrument::requestGroupSelection(int32_t index)
{
    postGroupRequest(MMidiEvent::kSelectGroup, index);
}

void MInstrument::requestGroupActive(int32_t index, bool active)
{
    postGroupRequest(active ? MMidiEvent::kActivateGroup : MMidiEvent::kDeactivateGroup, index);
}

void MInstrument::requestCurrentGroup(int32_t index)
{
    postGroupRequest(MMidiEvent::kSetCurrentGroup, index);
}

void MInstrument::dropGroupRequests()
{
    plat::ScopedLock guard(queueMutex);
    // Removes only group requests; notes and controllers still waiting in the queue keep their
    // order.
    midiInput.erase(std::remove_if(midiInput.begin(), midiInput.end(),
                        [](const MMidiEvent& event) { return event.spare != 0; }),
        midiInput.end());
}

void MInstrument::applyGroupRequest(const MMidiEvent& request)
{
    MGroup* group = getGroup(request.data1 | (request.data2 << 7));
    // An index that names no group is ignored, and no change is reported.
    if (group == nullptr)
        return;
    int changes = 0;
    {
        MSpinGuard list(activeGroupsLock);
        switch (request.spare)
        {
        case MMidiEvent::kSelectGroup:
            // Selection leaves the chosen group as the only active one. Each other group that was
            // active counts as a change.
            for (MGroup* active : activeGroups)
                if (active != group)
                {
                    relaxedStore(active->settings.active, 0);
                    ++changes;
                }
            activeGroups.clear();
            activeGroups.push_back(group);
            relaxedStore(group->settings.active, 1);
            relaxedStore(currentGroup, group);
            // The editor shows the current group: it hears of the change even
            // when the active list stays the same.
            ++changes;
            break;
        case MMidiEvent::kActivateGroup:
            changes += activateLocked(group) ? 1 : 0;
            break;
        case MMidiEvent::kDeactivateGroup:
            changes += deactivateLocked(group) ? 1 : 0;
            break;
        case MMidiEvent::kSetCurrentGroup:
            relaxedStore(currentGroup, group);
            break;
        default:
            break;
        }
    }
    // The editor is told only whether anything changed, not how much.
    reportGroupsChanged(changes > 0 ? 1 : 0);
}

void MInstrument::resetControllers()
{
    postResetControllers();
}

void MInstrument::postResetControllers()
{
    if (busy)
        return;
    // One hold of the queue for the whole set, at the start of the next block:
    // it comes before anything that block plays. Stamped with the time since
    // the last block began (long ago after a load, or no block yet), it would
    // wait for the block's end and hold the host's events behind it there.
    plat::ScopedLock guard(queueMutex);
    // The loop stops when the queue fills, so a nearly full queue takes only the first part of the
    // set. Each message is controller change on channel 0 with value 0, at offset 0.
    for (int controller = 0; controller < 128 && midiInput.size() < midiInput.capacity(); ++controller)
        if (!isResetExempt(controller))
            midiInput.push_back(MMidiEvent { 0xB0, static_cast<uint8_t>(controller), 0, 0, 0 });
}

namespace
{
bool tryQueueLock(plat::Mutex& queueMutex)
{
    // Tries the lock a fixed number of times and never blocks. A caller that fails must do without
    // the queue for now.
    for (int i = 0; i < engine_limits::kMidiQueueLockTries; ++i)
        if (queueMutex.tryLock())
            return true;
    return false;
}
} // namespace

// The lock taken here is held for the whole life of the batch. A batch that failed to lock, or
// that was built while busy, accepts nothing.
MMidiInputBatch::MMidiInputBatch(MInstrument& inst)
    : instrument(inst)
    , locked(tryQueueLock(inst.queueMutex))
    , accepting(locked && !inst.busy)
{
}

MMidiInputBatch::~MMidiInputBatch()
{
    // Unlocks only when the constructor's try succeeded.
    if (locked)
        instrument.queueMutex.unlock();
}

bool MMidiInputBatch::add(uint8_t byte0, uint8_t byte1, uint8_t byte2, int32_t sampleOffset)
{
    std::vector<MMidiEvent>& queue = instrument.midiInput;
    // The batch writes into the queue directly; it relies on the lock held since construction.
    if (!accepting || queue.size() >= queue.capacity())
        return false;
    MMidiEvent event {};
    event.status = byte0;
    event.data1 = byte1;
    event.data2 = byte2;
    event.sampleOffset = sampleOffset;
    queue.push_back(event);
    return true;
}

void MInstrument::processMidiUntil(uint32_t position, bool isLast)
{
    if (position == 0)
    {
        // Take the queue over: the two vectors swap, so neither side allocates.
        // The lock is only tried: when another thread holds it, the events wait
        // for the next block.
        midiWork.clear();
        queueReadIndex = 0;
        // When the try fails, midiWork stays empty for the whole block and the posted events
        // remain in midiInput.
        if (tryQueueLock(queueMutex))
        {
            blockStartMs = plat::nowMs();
            midiWork.swap(midiInput);
            queueMutex.unlock();
        }
    }
    const size_t count = midiWork.size();
    if (count == 0)
        return;
    // Events run in queue order. The first one stamped past position stops the scan until the next
    // call, even when later entries have earlier stamps.
    while (static_cast<size_t>(queueReadIndex) < count)
    {
        const MMidiEvent& event = midiWork[static_cast<size_t>(queueReadIndex)];
        // On the last call of a block every remaining event runs, whatever its stamp.
        if (static_cast<uint32_t>(event.sampleOffset) > position && !isLast)
            return;
        const MMidiEvent copy = event;
        ++queueReadIndex;
        if (copy.spare != 0)
            applyGroupRequest(copy);
        else
            dispatchEvent(copy);
    }
    // Everything has run. Clearing here makes later calls in this block return at the count check.
    midiWork.clear();
    queueReadIndex = 0;
}

void MInstrument::switchGroupsForEvent(const MMidiEvent& event)
{
    const uint8_t type = event.status & 0xF0;
    const bool system = event.status >= 0xF0;
    const int32_t channel = event.status & 0x0F;
    int changes = 0;
    {
        MSpinGuard list(activeGroupsLock);
        bool cleared = false;
        // Each group is checked against this one event. A disabled group is always taken out of
        // the active list, whatever its mode.
        for (const auto& owned : groups)
        {
            MGroup* group = owned.get();
            const MGroupSettings& g = group->settings;
            if (relaxedLoad(g.disabled) != 0)
            {
                changes += deactivateLocked(group) ? 1 : 0;
                continue;
            }
            switch (relaxedLoad(g.selectionMode))
            {
            // Mode 0 keeps the group active for every event.
            case 0:
                changes += activateLocked(group) ? 1 : 0;
                break;
            case 1:
                // System messages carry no channel.
                if (system)
                    break;
                if (channel == relaxedLoad(g.midiChannel))
                    changes += activateLocked(group) ? 1 : 0;
                else
                    changes += deactivateLocked(group) ? 1 : 0;
                break;
            case 2:
                // Mode 2 switches on a note-on whose note number is the group's switch key. The
                // first matching group empties the active list once per event, so several groups
                // sharing one key all end up active together.
                if (type == 0x90 && !system && event.data1 == relaxedLoad(g.switchKey))
                {
                    if (!cleared)
                    {
                        for (MGroup* active : activeGroups)
                            relaxedStore(active->settings.active, 0);
                        activeGroups.clear();
                        cleared = true;
                    }
                    changes += activateLocked(group) ? 1 : 0;
                }
                break;
            case 3:
            {
                const int32_t controller = relaxedLoad(g.switchController);
                if (controller < 0 || controller > 127)
                    break; // a controller number no message can carry switches nothing
                // Mode 3 is active while the stored value of the switch controller lies within the
                // group's low and high values, both included.
                const int32_t v = controllerValues[controller];
                const bool on = v >= relaxedLoad(g.controllerLow) && v <= relaxedLoad(g.controllerHigh);
                changes += (on ? activateLocked(group) : deactivateLocked(group)) ? 1 : 0;
                break;
            }
            case 4:
                // Mode 4 is active while the current program equals the group's program.
                changes
                    += (program == relaxedLoad(g.program) ? activateLocked(group) : deactivateLocked(group)) ? 1 : 0;
                break;
            default:
                break;
            }
        }
    }
    // Passes the count of activations and deactivations this event caused.
    reportGroupsChanged(changes);
}

// Checks one group again, for controller (3) and program (4) modes only. Any other mode changes
// nothing and reports 0.
void MInstrument::switchGroupByControllerOrProgram(MGroup* group)
{
    if (group == nullptr)
        return;
    const MGroupSettings& g = group->settings;
    const int32_t mode = relaxedLoad(g.selectionMode);
    bool changed = false;
    if (mode == 3)
    {
        const int32_t controller = relaxedLoad(g.switchController);
        if (controller < 0 || controller > 127)
            return;
        const int32_t v = relaxedLoad(controllerValues[controller]);
        MSpinGuard list(activeGroupsLock);
        changed = v >= relaxedLoad(g.controllerLow) && v <= relaxedLoad(g.controllerHigh) ? activateLocked(group)
                                                                                          : deactivateLocked(group);
    }
    else if (mode == 4)
    {
        const int32_t current = relaxedLoad(program);
        MSpinGuard list(activeGroupsLock);
        changed = current == relaxedLoad(g.program) ? activateLocked(group) : deactivateLocked(group);
    }
    reportGroupsChanged(changed ? 1 : 0);
}

void MInstrument::setPitchBend(float position)
{
    relaxedStore(bendPosition, position);
    // The target ratio follows the bend range times the position. For example, a range of 2 and a
    // position of 0.5 give one semitone up.
    relaxedStore(bendTarget, semitonesToRatio(static_cast<float>(relaxedLoad(bendRange)) * position));
}

float MInstrument::getLfoModulation() const
{
    // The LFO's current value scaled by the depth that the mod wheel or aftertouch may set.
    return relaxedLoad(lfo.value) * relaxedLoad(settings.lfoDepth);
}

void MInstrument::dispatchEvent(const MMidiEvent& event)
{
    // Only status bytes with seven-bit data: anything else would index the
    // per-note and per-controller tables out of range.
    if (event.status < 0x80 || event.data1 >= 0x80 || event.data2 >= 0x80)
        return;
    // Group switching runs before the event plays, so a note that switches groups sounds in the
    // groups it has just made active.
    switchGroupsForEvent(event);

    const uint8_t type = event.status & 0xF0;
    const uint8_t noteNumber = event.data1;
    // A note-on with velocity 0 counts as a note-off.
    const bool noteOn = type == 0x90 && event.data2 > 0 && event.status < 0xF0;
    const bool noteOff = (type == 0x80 || (type == 0x90 && event.data2 == 0)) && event.status < 0xF0;
    if (noteOn || noteOff)
    {
        MSpinGuard list(activeGroupsLock);
        for (MGroup* group : activeGroups)
        {
            const bool releaseTrigger = relaxedLoad(group->settings.releaseTrigger) != 0;
            if (noteOn)
            {
                // Release-trigger groups start nothing on note-on; they only record velocity and
                // time, which the matching note-off reads.
                if (!releaseTrigger)
                    startNote(group, event);
                lastVelocity[noteNumber] = event.data2;
                noteOnTime[noteNumber] = plat::nowMs();
            }
            else if (releaseTrigger && !sustainPedal)
            {
                // While the sustain pedal is down, release-trigger groups play nothing on
                // note-off. A note with no recorded velocity plays at 127.
                int32_t v = lastVelocity[noteNumber] != 0 ? lastVelocity[noteNumber] : 127;
                const double decay = relaxedLoad(group->settings.releaseDecay);
                if (decay > 0.0)
                {
                    const double elapsed = plat::nowMs() - noteOnTime[noteNumber];
                    // The velocity falls linearly to 0 over the decay time. For example, velocity
                    // 100, decay 1000 ms and 250 ms held give trunc(0.75 * 100) = 75.
                    v = decay > elapsed ? static_cast<int32_t>(std::trunc((1.0 - elapsed / decay) * v)) : 0;
                }
                MMidiEvent released = event;
                released.data2 = static_cast<uint8_t>(v < 0 ? 0 : v > 127 ? 127 : v);
                startNote(group, released);
            }
        }
    }

    if (event.status >= 0xF0)
        return; // system messages only pass through the group step
    const uint8_t channel = event.status & 0x0F;
    switch (type)
    {
    case 0x80:
    case 0x90:
        if (noteOff)
        {
            // Voices are matched by note and by channel plus one, and each match is released until
            // the search finds none.
            const uint8_t tag = static_cast<uint8_t>(channel + 1);
            while (MVoice* v = findVoiceToRelease(noteNumber, tag))
                v->release();
        }
        break;
    case 0xB0:
        relaxedStore(controllerValues[event.data1], event.data2);
        applyController(event.data1, event.data2);
        break;
    case 0xE0:
    {
        // The bend is 14 bits with data2 as the high part. Value 8192 is the centre, 0 gives -1,
        // and 16383 gives about 0.99988.
        const int32_t value = event.data2 * 128 + event.data1;
        const float position = value == 8192 ? 0.0f : static_cast<float>(value) / 8192.0f - 1.0f;
        relaxedStore(bendTarget, semitonesToRatio(static_cast<float>(relaxedLoad(bendRange)) * position));
        break;
    }
    case 0xA0:
        // Channel aftertouch drives the LFO depth only when the depth source is 2.
        if (relaxedLoad(settings.lfoDepthSource) == 2)
            relaxedStore(settings.lfoDepth, static_cast<float>(event.data2) / 127.0f);
        break;
    case 0xC0:
        relaxedStore(program, event.data1);
        break;
    default:
        break;
    }
}

void MInstrument::applyController(uint8_t controller, uint8_t value)
{
    const float v = static_cast<float>(value);
    // Writes the same value into every group's field and rebuilds each group's zones, then updates
    // settings once.
    auto scaleGroups = [&](float MGroupSettings::*field, float scale)
    {
        for (const auto& group : groups)
        {
            relaxedStore(group->settings.*field, scale);
            group->updateZones();
        }
        updateSettings();
    };
    switch (controller)
    {
    case 120:
    case 123:
        if (!busy)
            for (const auto& voice : voices)
                if (voice->isPlaying())
                    voice->fastRelease();
        break;
    case 64:
        // Values of 64 and above count as pedal down. Lifting the pedal releases each playing
        // voice that the pedal was holding.
        if (value >= 64)
            sustainPedal = true;
        else
        {
            sustainPedal = false;
            if (!busy)
                for (const auto& voice : voices)
                    if (voice->isPlaying() && voice->isSustained())
                        voice->release();
        }
        break;
    case 7:
        // Maps the value to a level in decibels from -60 at 0 to 0 at 127.
        relaxedStore(settings.volume, (127.0f - v) / 127.0f * -60.0f);
        updateSettings();
        break;
    case 8:
    case 10:
        // Multiplying by 0.015625 divides by 64, giving -1 at 0, 0 at 64 and about 0.984 at 127.
        relaxedStore(settings.pan, (v - 64.0f) * 0.015625f);
        updateSettings();
        break;
    case 11:
        // Expression spans -30 to 0 dB, turned into a linear gain. For example, value 64 gives
        // about -14.9 dB, a gain of about 0.18.
        relaxedStore(masterGainTarget, static_cast<float>(std::pow(10.0, (-30.0 * (127.0 - value) / 127.0) / 20.0)));
        break;
    case 6:
        // A value of 0 leaves the bend range as it was.
        if (value != 0)
            relaxedStore(bendRange, static_cast<int32_t>(value));
        break;
    case 1:
        // The mod wheel drives the LFO depth only when the depth source is 1.
        if (relaxedLoad(settings.lfoDepthSource) == 1)
            relaxedStore(settings.lfoDepth, v / 127.0f);
        break;
    case 121:
        // The reset plays here, in the order it would have been queued in: the
        // audio thread never waits for the queue, which other threads hold.
        for (int number = 0; number < 128; ++number)
            if (!isResetExempt(number))
                dispatchEvent(MMidiEvent { 0xB0, static_cast<uint8_t>(number), 0, 0, 0 });
        break;
    case 91:
        relaxedStore(settings.reverbSend, v / 127.0f);
        updateSettings();
        break;
    case 73:
        // Dividing by 63.5 maps 0 to 127 onto 0 to 2, so a value of 63.5 would leave the time
        // unscaled.
        scaleGroups(&MGroupSettings::attackScale, v / 63.5f);
        break;
    case 75:
        scaleGroups(&MGroupSettings::decayScale, v / 63.5f);
        break;
    case 76:
        scaleGroups(&MGroupSettings::sustainScale, v / 127.0f * 2.0f);
        break;
    case 72:
        scaleGroups(&MGroupSettings::releaseScale, v / 63.5f);
        break;
    case 74:
        // Works out as (v / 127) to the fifth power. For example, 64 gives about 0.0325, 127 gives
        // 1, and 0 gives exp(-infinity) = 0.
        relaxedStore(settings.filterCutoff, std::exp(std::log(v / 127.0f) / 0.2f));
        updateSettings();
        break;
    default:
        break;
    }
}
