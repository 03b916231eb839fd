#pragma once
// One channel of two effect stages, each using one of the unit's two independent paths:
// - the drive path: an 8x oversampled overdrive (input gain, a tone network modelled on a
//   non-inverting amplifier stage, a table waveshaper, a one-pole low-pass) with a
//   dry/wet mix;
// - the convolution path: the built-in impulse response through a zero-latency
//   partitioned convolver, wet only.
//
// Threads: the setters (designToneFilter, setGain, setMix) may run on any thread while
// the audio thread is inside processDrive; they only store requests in atomics, which the
// audio thread takes over at the start of its next sample. Nothing blocks, nothing races.
// resetDriveState, prepare and loadImpulseResponse belong to the preparation path and
// must not run while processDrive or processConvolution does.
#include "effects/MLinearRamp.h"
#include "effects/MOnePoleFilter.h"
#include "effects/MWaveshaperTable.h"
#include "effects/convolution/ConvolverBuffer.h"
#include "effects/convolution/ImprovConv.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class MDriveUnit
{
public:
    MDriveUnit();
    ~MDriveUnit() = default;
    MDriveUnit(const MDriveUnit&) = delete;
    MDriveUnit& operator=(const MDriveUnit&) = delete;

    // ---- settings: any thread --------------------------------------------------------
    // Steps the drive ramp once per call and redesigns the tone network while the ramp
    // moves (always from `drive` itself). Drive is held within 0..1, where the network is
    // stable; a drive that is not finite is ignored.
    void designToneFilter(float drive, double sampleRate);
    // Input gain and dry/wet mix targets, 0..1; values that are not finite are ignored.
    void setGain(float gain);
    void setMix(float mix);

    // ---- preparation: never while processDrive runs ----------------------------------
    // Low-pass redesigned for half the design rate at the oversampled rate; tone state 0.
    void resetDriveState();
    // Takes over a new base rate at once: tone network redesigned for the drive of its
    // last design, then resetDriveState; both paths forget all past input.
    void prepare(double sampleRate);
    // Copies the built-in impulse response into the unit and initialises the convolver
    // with it. Allocates.
    void loadImpulseResponse();

    // ---- audio thread ---------------------------------------------------------------
    void processDrive(float& x);
    // processDrive of `a` on xa and of `b` on xb, with the same results, faster.
    static void processDrivePair(MDriveUnit& a, float& xa, MDriveUnit& b, float& xb);
    // The built-in response at 0.054 x its level, no dry signal, no added delay.
    void processConvolution(float& x);
    // Takes over pending settings now (also done at the start of every processDrive).
    void applyPendingSettings();

    // ---- inspection -----------------------------------------------------------------
    struct ToneCoefficients
    {
        float a0, a1, a2, b0, b1, b2;
    };
    ToneCoefficients toneCoefficients() const { return { toneA0, toneA1, toneA2, toneB0, toneB1, toneB2 }; }
    float designSampleRate() const { return sampleRate; }
    int32_t oversamplingFactor() const { return oversampling; }
    const MLinearRamp& gainRampState() const { return gainRamp; }
    const MLinearRamp& mixRampState() const { return mixRamp; }
    const MLinearRamp& driveRampState() const { return driveRamp; }
    const MOnePoleFilter& lowPassState() const { return lowPass; }
    const float* impulseResponseData() const { return impulseResponse.getData(); }

    // Make-up gain of the wet signal: the float nearest to 1 / T[10000].
    static constexpr float wetMakeUpGain = 6.2215986f;
    static constexpr int32_t rampLength = 441;
    static constexpr std::size_t impulseResponseLength = 4352;

    // The waveshaper read from `table` (the waveshaper table) at a tone-network output.
    // Inputs are clamped to +-4.5 (NaN to -4.5), so every read stays inside the table.
    static float shape(const float* table, float y);

private:
    // The drive ramp's bookkeeping for `calls` calls with the same drive and rate.
    void stepToneDesign(float drive, double rate, uint32_t calls);
    void computeToneCoefficients(float drive, double rate);
    struct OversampledState;
    // The end of processDrive: output pick, make-up gain and mix.
    void finishDrive(float& x, float filtered);

    int32_t oversampling = 8;
    float previousInput = 0.0f;
    float toneA0 = 0.0f, toneA1 = 0.0f, toneA2 = 0.0f;
    float toneB0 = 0.0f, toneB1 = 0.0f, toneB2 = 0.0f;
    float toneX1 = 0.0f, toneX2 = 0.0f, toneY1 = 0.0f, toneY2 = 0.0f;
    MOnePoleFilter lowPass;
    float designedDrive = 0.0f; // ramp value at the last tone design
    float toneDrive = 0.0f; // drive the coefficients were computed from
    MLinearRamp driveRamp;
    MLinearRamp gainRamp;
    MLinearRamp mixRamp;
    float sampleRate = 44100.0f; // base rate of the last tone design
    const float* shaper = nullptr;

    // Requests from the settings side, taken over by the audio side.
    enum : uint32_t
    {
        pendingTone = 1u,
        pendingGain = 2u,
        pendingMix = 4u,
    };
    std::atomic<uint32_t> pending { 0 };
    std::atomic<uint32_t> toneCalls { 0 };
    std::atomic<float> requestedDrive { 0.0f };
    std::atomic<double> requestedRate { 44100.0 };
    std::atomic<float> requestedGain { 1.0f };
    std::atomic<float> requestedMix { 1.0f };

    // The convolution path.
    fftconvolver::ImprovConv convolver;
    fftconvolver::Buffer<float> impulseResponse; // 32-byte aligned, the response the convolver holds
};
