/*
 * Reads a standard MIDI file once, in the constructor, into three tables: tempo segments, time
 * signatures in seconds, and non-meta events at sample positions. The constructor merges all
 * tracks by tick, then builds the tempo map, and only after that converts every event's tick to
 * seconds, since ticksToSeconds reads that map. positionAt later answers the play head from the
 * tempo segments and signatures alone.
 */
#include "MidiSchedule.h"

#include "HostError.h"

#include <algorithm>
#include <cmath>

namespace
{

// message points into the MidiFile, which lives only in the constructor; scheduled events hold
// copies.
struct TickEvent
{
    double tick;
    const juce::MidiMessage* message;
};

} // namespace

MidiSchedule::MidiSchedule(const juce::File& file, double sampleRate)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
        throw HostError("cannot read the MIDI file " + file.getFullPathName().toStdString());

    juce::MidiFile midi;
    int fileType = -1;
    if (!midi.readFrom(in, false, &fileType))
        throw HostError("not a standard MIDI file: " + file.getFullPathName().toStdString());
    if (fileType != 0 && fileType != 1)
        throw HostError("MIDI file format " + std::to_string(fileType)
            + " is not played (only 0 and 1): " + file.getFullPathName().toStdString());

    timeFormat = midi.getTimeFormat();
    // A zero division, or an SMPTE division with zero ticks per frame, would make ticksToSeconds
    // divide by zero.
    if (timeFormat == 0 || (timeFormat < 0 && (timeFormat & 0xff) == 0))
        throw HostError("the MIDI file has no valid time division: " + file.getFullPathName().toStdString());

    // Every event of every track; tempo and time signature changes count in
    // whatever track they stand (format 1 keeps them in the first).
    std::vector<TickEvent> all;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack(t))
            all.push_back({ holder->message.getTimeStamp(), &holder->message });
    // A stable sort keeps track order, then in-track order, among events at one tick.
    std::stable_sort(all.begin(), all.end(), [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });

    // A default segment at tick 0 with 0.5 s per quarter (120 bpm) covers the time before the
    // first tempo event.
    tempo.push_back({});
    for (const auto& e : all)
    {
        if (!e.message->isTempoMetaEvent())
            continue;
        // Events come in tick order, so the segments built so far already cover this tick; at 480
        // ticks per quarter, a change at tick 960 under the default lands at 1.0 s and ppq 2.
        const double seconds = ticksToSeconds(e.tick);
        const auto& last = tempo.back();
        const double ppq = last.startPpq + (seconds - last.startSeconds) / last.secondsPerQuarter;
        const TempoSegment segment { e.tick, seconds, ppq, e.message->getTempoSecondsPerQuarterNote() };
        // The negated test also drops a NaN tempo.
        if (!(segment.secondsPerQuarter > 0.0))
            continue;
        // A change at the current segment's tick replaces that segment, including the default
        // segment at tick 0.
        if (last.startTick == e.tick)
            tempo.back() = segment; // the later of two changes at one time wins
        else
            tempo.push_back(segment);
    }

    for (const auto& e : all)
    {
        const double seconds = ticksToSeconds(e.tick);
        // Meta events such as end of track count toward the end time too.
        lastEventSeconds = std::max(lastEventSeconds, seconds);

        int numerator = 0, denominator = 0;
        if (e.message->isTimeSignatureMetaEvent())
        {
            e.message->getTimeSignatureInfo(numerator, denominator);
            // Signatures arrive in time order because all is sorted, so they stay sorted by
            // seconds.
            if (numerator > 0 && denominator > 0)
                signatures.push_back({ seconds, numerator, denominator });
        }
        if (e.message->isMetaEvent())
            continue;

        juce::MidiMessage message(*e.message);
        message.setTimeStamp(seconds);
        // The sample is seconds times the rate, rounded to the nearest; 1.0 s at 44100 Hz gives
        // sample 44100.
        scheduled.push_back({ std::llround(seconds * sampleRate), std::move(message) });
    }
}

double MidiSchedule::ticksToSeconds(double tick) const
{
    if (timeFormat < 0)
    {
        // SMPTE division: frames per second (as a negative byte) and ticks per frame.
        const int framesPerSecond = -static_cast<signed char>(timeFormat >> 8);
        const int ticksPerFrame = timeFormat & 0xff;
        // With an SMPTE division the tempo map plays no part; 25 frames of 40 ticks each make 1000
        // ticks per second.
        return tick / (double(framesPerSecond) * ticksPerFrame);
    }
    const double ticksPerQuarter = timeFormat;
    // upper_bound finds the first segment starting after tick, so the one before it holds tick; a
    // tick before every segment falls back to the first.
    auto segment = std::upper_bound(
        tempo.begin(), tempo.end(), tick, [](double t, const TempoSegment& s) { return t < s.startTick; });
    const auto& s = segment == tempo.begin() ? tempo.front() : *std::prev(segment);
    // At 480 ticks per quarter, in a segment starting at tick 960 and 1.0 s with 0.5 s per
    // quarter, tick 1440 gives 1.0 + 1 × 0.5 = 1.5 s.
    return s.startSeconds + (tick - s.startTick) / ticksPerQuarter * s.secondsPerQuarter;
}

MidiSchedule::Position MidiSchedule::positionAt(double seconds) const
{
    Position position;
    auto segment = std::upper_bound(
        tempo.begin(), tempo.end(), seconds, [](double t, const TempoSegment& s) { return t < s.startSeconds; });
    const auto& s = segment == tempo.begin() ? tempo.front() : *std::prev(segment);
    position.bpm = 60.0 / s.secondsPerQuarter;
    // ppq goes on linearly from the segment's start, so 0.5 s into a 120 bpm segment adds one
    // quarter.
    position.ppq = s.startPpq + (seconds - s.startSeconds) / s.secondsPerQuarter;

    // The last signature at or before the time wins; before the first one, Position's 4/4 stands.
    for (const auto& signature : signatures)
    {
        if (signature.seconds > seconds)
            break;
        position.numerator = signature.numerator;
        position.denominator = signature.denominator;
    }
    return position;
}
