/*
 * Builds a standard MIDI file in memory. Small helpers turn tempo, notes, controllers and pitch
 * bends into tick-stamped byte lists. buildMidiFile writes the MThd header, then for each track
 * sorts a copy of its events by tick, encodes delta times as variable-length quantities and
 * inserts meta event lengths. Each track is closed with an end-of-track event and wrapped in an
 * MTrk chunk with its length.
 */
#include "MidiFileWriter.h"

#include "WaveWriter.h"

#include <algorithm>
#include <cmath>

namespace fixtures
{
namespace
{
// Big-endian, as MIDI header fields and chunk lengths require.
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Variable-length quantity: seven bits per byte, most significant first, with the high bit set on
// every byte but the last; 200 is written as 0x81 0x48.
void putVariable(std::vector<uint8_t>& out, uint32_t v)
{
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = static_cast<uint8_t>(v & 0x7F);
    while ((v >>= 7) != 0)
        bytes[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
    while (n > 0)
        out.push_back(bytes[--n]);
}
} // namespace

MidiFileEvent midiTempo(uint32_t tick, double beatsPerMinute)
{
    // Microseconds per quarter note, three bytes: 120 bpm gives 500000, written 0x07 0xA1 0x20.
    const auto micros = static_cast<uint32_t>(std::lround(60000000.0 / beatsPerMinute));
    return { tick,
        { 0xFF, 0x51, static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8),
            static_cast<uint8_t>(micros) } };
}

MidiFileEvent midiNoteOn(uint32_t tick, int channel, int note, int velocity)
{
    return { tick,
        { static_cast<uint8_t>(0x90 | (channel & 15)), static_cast<uint8_t>(note & 127),
            static_cast<uint8_t>(velocity & 127) } };
}

MidiFileEvent midiNoteOff(uint32_t tick, int channel, int note)
{
    // Note-off with a fixed release velocity of 64.
    return { tick, { static_cast<uint8_t>(0x80 | (channel & 15)), static_cast<uint8_t>(note & 127), 64 } };
}

MidiFileEvent midiController(uint32_t tick, int channel, int controller, int value)
{
    return { tick,
        { static_cast<uint8_t>(0xB0 | (channel & 15)), static_cast<uint8_t>(controller & 127),
            static_cast<uint8_t>(value & 127) } };
}

MidiFileEvent midiPitchBend(uint32_t tick, int channel, int value14)
{
    // The 14-bit value is split into low seven bits, then high seven bits: 8192 gives 0x00 0x40.
    return { tick,
        { static_cast<uint8_t>(0xE0 | (channel & 15)), static_cast<uint8_t>(value14 & 127),
            static_cast<uint8_t>((value14 >> 7) & 127) } };
}

std::vector<uint8_t> buildMidiFile(const MidiFileDescription& description)
{
    std::vector<uint8_t> out { 'M', 'T', 'h', 'd' };
    put32(out, 6);
    put16(out, static_cast<uint32_t>(description.format));
    put16(out, static_cast<uint32_t>(description.tracks.size()));
    put16(out, static_cast<uint32_t>(description.ticksPerQuarter));
    for (const MidiFileTrack& track : description.tracks)
    {
        std::vector<MidiFileEvent> events = track.events;
        // A stable sort keeps events with equal ticks in the order given, so a note-off listed
        // before a note-on at the same tick stays first.
        std::stable_sort(events.begin(), events.end(),
            [](const MidiFileEvent& a, const MidiFileEvent& b) { return a.tick < b.tick; });
        std::vector<uint8_t> data;
        uint32_t now = 0;
        for (const MidiFileEvent& e : events)
        {
            // Empty events are skipped and do not advance the running time.
            if (e.bytes.empty())
                continue;
            // Each delta is taken from the previous written event; after the sort it is never
            // negative.
            putVariable(data, e.tick - now);
            now = e.tick;
            // Meta events get their data length inserted after the type byte; a lone 0xFF falls to
            // the else branch and is copied as it is.
            if (e.bytes[0] == 0xFF && e.bytes.size() >= 2)
            {
                data.push_back(0xFF);
                data.push_back(e.bytes[1]);
                putVariable(data, static_cast<uint32_t>(e.bytes.size() - 2));
                data.insert(data.end(), e.bytes.begin() + 2, e.bytes.end());
            }
            else
                data.insert(data.end(), e.bytes.begin(), e.bytes.end());
        }
        // End of track at delta 0, appended whether or not the given events already end the track.
        data.insert(data.end(), { 0x00, 0xFF, 0x2F, 0x00 });
        out.insert(out.end(), { 'M', 'T', 'r', 'k' });
        put32(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

bool writeMidiFile(const std::string& path, const MidiFileDescription& description)
{
    return writeFile(path, buildMidiFile(description));
}

} // namespace fixtures
