// The MIDI queue, posting side: any thread appends under queueMutex.
#include "MInstrument.h"
#include "MRelaxed.h"
#include "PlatformClock.h"

#include <cmath>
#include <limits>

void MInstrument::postMidiEvent(uint8_t type, uint8_t channel, uint8_t data1, uint8_t data2, int32_t time)
{
    if (busy)
        return;
    MMidiEvent event {};
    event.status = static_cast<uint8_t>(type | channel);
    event.data1 = data1;
    event.data2 = data2;
    plat::ScopedLock guard(queueMutex);
    if (time == -1)
    {
        // "Now": the time since the audio thread took the queue over, in samples. The
        // conversion saturates (a clock far ahead of the block plays at its end).
        const double samples
            = std::trunc((plat::nowMs() - blockStartMs) * static_cast<double>(relaxedLoad(sampleRate)) / 1000.0);
        if (!(samples > 0.0))
            time = 0;
        else if (samples >= static_cast<double>(std::numeric_limits<int32_t>::max()))
            time = std::numeric_limits<int32_t>::max();
        else
            time = static_cast<int32_t>(samples);
    }
    event.sampleOffset = time;
    midiInput.push_back(event);
}

void MInstrument::postRawMidi(uint8_t byte0, uint8_t byte1, uint8_t byte2, int32_t time)
{
    postMidiEvent(static_cast<uint8_t>(byte0 & 0xF0), static_cast<uint8_t>(byte0 & 0x0F), byte1, byte2, time);
}

void MInstrument::resetControllers()
{
    for (int controller = 0; controller < 128; ++controller)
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
            continue;
        default:
            postMidiEvent(0xB0, 0, static_cast<uint8_t>(controller), 0, -1);
        }
    }
}
