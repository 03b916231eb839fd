#pragma once
// The instrument's effect rack on output pair 0, one stereo sample at a time: distortion,
// convolution with the built-in impulse response, tempo-synchronised stereo delay, chorus
// and reverb, in this order, each switched on and off by the settings block.
//
// Threads:
// - processSample: the audio thread only.
// - setParameters and setTempo: any thread, also while processSample runs (the message
//   thread for edits and host parameters, the audio thread for tempo changes). They only
//   store requests in atomics (the chain's own and its stages'); processSample takes them
//   over at its start. Nothing blocks and nothing allocates. Calls from two threads at once
//   resolve setting by setting, the last store winning; a delay time is always computed
//   from the newest tempo, on the audio thread.
// - prepare: the preparation path (allocates); never while processSample runs.
#include "data/MInstrumentSettings.h"
#include "effects/MChorus.h"
#include "effects/MDriveUnit.h"
#include "effects/MStereoDelay.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace juce
{
class Reverb;
}

class MEffectChain
{
public:
    // Builds every stage; all switches off, rate 48 kHz, tempo 120, beat unit 4. The owner
    // calls prepare and setParameters before the chain first runs.
    MEffectChain();
    ~MEffectChain();
    MEffectChain(const MEffectChain&) = delete;
    MEffectChain& operator=(const MEffectChain&) = delete;

    // ---- preparation: never while processSample runs ---------------------------------
    // A rate that is not finite and positive counts as 44.1 kHz. Every stage takes the new
    // rate over at once; the delay lines, the reverb, the chorus lines and the convolvers
    // are silenced; the chorus modulators go back to 0.7 Hz and 0.9 Hz until the next
    // setParameters. Switches and targets survive.
    void prepare(double sampleRate);

    // ---- settings: any thread --------------------------------------------------------
    // Takes over the switches and the parameters of every stage that is on. With the
    // reverb switch off and a reverb send above 0, the reverb runs on the send and the
    // block's reverb mix, damping, size and width are rewritten (send, 1, 0.6, 0.7).
    // Values that are not finite are ignored; amounts are held within 0..1 and the free
    // delay time within 0..8 s. A synchronised time above 8 s is ignored (the line keeps
    // its time).
    void setParameters(MInstrumentSettings& settings);
    // Stores the host tempo (beats per minute) and the note value of one beat (4 = quarter
    // note); the next setParameters with the delay on computes its times from them.
    void setTempo(float tempo, int32_t beatUnit);

    // ---- audio thread ---------------------------------------------------------------
    void processSample(float& left, float& right);

    // ---- inspection: state of the audio side, read while processSample is not running ---
    struct Switches
    {
        bool distortion, convolution, delay, chorus, reverb;
    };
    Switches activeStages() const { return { distortionOn, convolutionOn, delayOn, chorusOn, reverbOn }; }
    struct ReverbSettings
    {
        float roomSize, damping, wetLevel, dryLevel, width, freezeMode;
    };
    ReverbSettings reverbSettings() const;
    double currentSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
    const MStereoDelay& delayStage() const { return delay; }
    const MChorus& chorusStage() const { return chorus; }
    const MDriveUnit& driveUnit(int channel) const { return driveUnits[channel & 1]; }
    const MDriveUnit& convolutionUnit(int channel) const { return convolutionUnits[channel & 1]; }

private:
    // Takes over the requests of setParameters (switches, delay times, reverb settings).
    void applyPendingSettings();

    std::unique_ptr<juce::Reverb> reverb;
    MStereoDelay delay;
    MDriveUnit driveUnits[2]; // left, right; drive path only
    MDriveUnit convolutionUnits[2]; // left, right; convolution path only
    MChorus chorus;
    std::atomic<double> sampleRate { 48000.0 }; // as given to the last prepare, made usable
    bool distortionOn = false;
    bool delayOn = false;
    bool chorusOn = false;
    bool reverbOn = false;
    bool convolutionOn = false;
    // Tempo (float bits, low half) and beat unit (high half) in one word, so that a reader
    // never pairs a new tempo with an old beat unit.
    std::atomic<uint64_t> tempoAndBeatUnit;

    // Requests from the settings side, taken over by the audio side.
    enum : uint32_t
    {
        pendingSwitches = 1u,
        pendingDelayTimes = 2u,
        pendingReverb = 4u,
    };
    std::atomic<uint32_t> pending { 0 };
    std::atomic<uint32_t> requestedSwitches { 0 };
    // Free time (float bits, low half; NaN when the block's time was unusable), left and
    // right sync index (16 bits each, 0 for the free time) in one word.
    std::atomic<uint64_t> requestedDelayTimes { 0 };
    std::atomic<float> requestedRoomSize { 0.5f };
    std::atomic<float> requestedDamping { 0.5f };
    std::atomic<float> requestedWet { 0.33f };
    std::atomic<float> requestedWidth { 1.0f };
};
