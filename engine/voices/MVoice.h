#pragma once
// A voice plays one zone at one pitch: it reads the zone's sample at a
// fractional position with 4-point interpolation, shapes it with an
// exponential attack-decay-sustain-release envelope, applies velocity, zone
// and group gains and pan with per-sample smoothing, and follows pitch bend,
// glide and LFO pitch modulation. MVoice reads the zone's data in memory;
// MDSVoice streams the rest of a sample from disk.
//
// Threads: everything here runs on the audio thread, inside a render (or under
// the instrument's structure lock for teardown).
#include "data/MInstrumentSettings.h"

#include <cstdint>

class MZone;

// What the voices read of the instrument that owns them, handed down when the
// pool is made so that a voice never reaches back up: its settings block and
// the values its MIDI and render loop keep. It outlives the voices.
struct MVoiceContext
{
    const MInstrumentSettings& settings;
    const float& sampleRate; // relaxed
    const int32_t& lastNote;
    const float& bendRatio;
    const bool& bendMoving;
    const float& lfoValue;
};

// What the render loop hands every voice for a run of samples: the per-sample
// values all voices share and where to mix.
struct MVoiceRun
{
    int32_t count = 0; // samples in the run
    const float* bendRatio = nullptr; // per sample
    const uint8_t* bendMoving = nullptr;
    // The LFO's pitch ratio, semitonesToRatio(LFO value x depth), where the LFO
    // is on the pitch (target 1).
    const float* lfoRatio = nullptr;
    const float* masterGain = nullptr;
    const float* panLeft = nullptr;
    const float* panRight = nullptr;
    float lfoDepth = 0.0f;
    int32_t lfoTarget = 0;
    bool anyBendMoving = false; // bendMoving is set somewhere in the run
    float* const* outputs = nullptr;
    int32_t channels = 0;
    int32_t offset = 0; // output index of the run's first sample
};

class MVoice
{
public:
    explicit MVoice(const MVoiceContext& owner)
        : context(owner)
    {
    }
    virtual ~MVoice();
    MVoice(const MVoice&) = delete;
    MVoice& operator=(const MVoice&) = delete;

    // Starts a note (or continues the playing one, legato). False for no zone, a
    // pitch that is not a finite positive ratio, or while a restart is pending
    // (the note is then stored and starts when the fade-out ends).
    virtual bool startNote(MZone* zone, uint8_t note, uint8_t velocity, uint8_t tag);
    // One output frame with the instrument's current bend and LFO values;
    // returns whether the voice still plays.
    virtual bool render(float& left, float& right);
    // Renders samples [first, run.count) of a run and mixes them into the output
    // pair of the voice's group (l x masterGain x panLeft, r likewise).
    void renderRun(const MVoiceRun& run, int32_t first);

    MZone* getZone() const { return zone; }
    bool isPlaying() const { return playing; }
    bool isReleasing() const { return releasing; }
    void release();
    void fastRelease();
    // Silences the voice at once; a stored note then starts.
    virtual void stop();
    // Steal: fades out fast and then starts the note stored by the next startNote.
    void restart();
    void clearPending();
    // Teardown: silences the voice without starting a stored note.
    void kill();
    bool isRestartPending() const { return restartPending; }
    uint8_t getNote() const { return note; }
    uint8_t getTag() const { return tag; }
    double getStartTime() const { return startTime; }
    // Any increasing stamp: the smallest marks the oldest voice.
    void setStartTime(double stamp) { startTime = stamp; }
    bool isSustained() const { return sustained; }
    void setSustained(bool value) { sustained = value; }
    bool matchesPending(uint8_t n, uint8_t t) const
    {
        return restartPending && pendingNote == n && (pendingTag == t || pendingTag == 0);
    }

    // One envelope step.
    void tickEnvelope();
    // The interpolated frame at a position of the sample.
    virtual void interpolate(double position, float& left, float& right);
    // One frame of the zone's data as the note reads it (MZone::readNoteFrame;
    // otherBuffer is for streaming voices).
    virtual void readFrame(int64_t index, float& left, float& right, bool otherBuffer);

    // State, for tests and tools.
    double getPosition() const { return position; }
    double getIncrement() const { return increment; }
    float getEnvelopeLevel() const { return envelopeLevel; }
    float getVelocityGain() const { return velocityGain; }
    float getGlideRatio() const { return glideRatio; }
    double getGainLeft() const { return gainLeft; }
    double getGainRight() const { return gainRight; }
    bool isAttacking() const { return attackStage; }

protected:
    // The increment from the base ratio, bend, glide and (on the pitch) the
    // LFO's ratio.
    void updateIncrement(float bend, bool lfoOnPitch, float lfoRatio);
    // The rest of a sample after its frame was read: envelope, gains, glide,
    // position and end. Defined in MVoiceKernel.h.
    template<typename Advance>
    bool finishSample(const MVoiceRun& run, int32_t i, float& left, float& right, Advance&& advance);
    // A sample the general way after its frame was read: finishSample, then the
    // mix into the run's pair. False when the voice's run ends with this sample:
    // the voice stopped, or a note started on it since `starts` (the sample then
    // goes to that note's pair). Defined in MVoiceKernel.h.
    template<typename Advance>
    bool finishAndMix(const MVoiceRun& run, int32_t i, uint32_t starts, float left, float right, float* outLeft,
        float* outRight, Advance&& advance);
    // The output channel pair of the voice's group for a channel count.
    static int32_t pairChannel(const MZone* z, int32_t channels);
    // Where a streaming voice moves its own read position; nothing here.
    virtual void advanceStream(double) { }

    // Renders from sample first on until the run ends, the voice stops or a new
    // note starts on it (its zone, pair and data may differ); returns the index
    // after the last sample rendered.
    virtual int32_t renderSegment(const MVoiceRun& run, int32_t first);
    int32_t renderGeneric(const MVoiceRun& run, int32_t first);
    template<int Kind, typename Sample, int Channels> int32_t renderMemory(const MVoiceRun& run, int32_t first);
    // The steady state of a note, from sample i on; returns the first sample it
    // left to the general path. Defined in MVoiceKernel.h.
    template<int Kind, typename Sample, int C, bool Modulated, class Source>
    int32_t fastLoop(const MVoiceRun& run, int32_t i, float* outLeft, float* outRight, Source& source);
    template<int Kind, typename Sample, int C, bool Modulated, bool Steady, class Source>
    int32_t fastLoopStage(const MVoiceRun& run, int32_t i, float* outLeft, float* outRight, Source& source,
        float targetLeft, float targetRight);
    // Mixes a sample on the pair of the zone played now.
    void mixOnCurrentPair(const MVoiceRun& run, int32_t i, float left, float right) const;

    const MVoiceContext& context;
    MZone* zone = nullptr;
    bool mono = false;
    bool streaming = false;
    int32_t interpolation = 2;
    bool playing = false;
    bool releasing = false;
    bool attackStage = false;
    bool sustained = false;
    double startTime = 0.0;
    bool restartPending = false;
    bool fastReleasing = false;
    MZone* pendingZone = nullptr;
    uint8_t pendingNote = 0;
    uint8_t pendingVelocity = 0;
    uint8_t pendingTag = 0;
    double increment = 1.0;
    double baseRatio = 1.0;
    double position = 0.0;
    // The note has wrapped at its loop's end: from memory, the frame before the
    // loop start is then the loop's last.
    bool loopWrapped = false;
    uint8_t note = 0;
    uint8_t originNote = 0;
    uint8_t tag = 0;
    double gainLeft = 0.0;
    double gainRight = 0.0;
    float envelopeLevel = 0.0f;
    float velocityGain = 1.0f;
    float glideRatio = 1.0f;
    float glideTarget = 1.0f;
    float glideStep = 0.0f;
    float glideTime = 0.0f;
    float previousFrameLeft = 0.0f;
    float previousFrameRight = 0.0f;
    // Counts fresh note starts, so render loops notice a stored note starting.
    uint32_t startCount = 0;
};
