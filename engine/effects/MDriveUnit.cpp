#include "effects/MDriveUnit.h"

#include "effects/MEffectLimits.h"
#include "effects/MImpulseResponse.h"
#include "voices/MInterpolation.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace
{

// The tone network's rate: a usable rate, within the band where its float
// coefficients keep both poles inside the unit circle.
double toneRate(double rate)
{
    return std::clamp(MEffectLimits::sampleRate(rate), MEffectLimits::lowestToneRate, MEffectLimits::highestToneRate);
}

} // namespace

MDriveUnit::MDriveUnit()
{
    impulseResponse.resize(impulseResponseLength);

    driveRamp.setLength(rampLength);
    driveRamp.setTarget(0.99f);
    designedDrive = 0.99f;

    // Designs for drive 0.9 at 8 x 44.1 kHz.
    requestedDrive.store(0.9f, std::memory_order_relaxed);
    requestedRate.store(44100.0, std::memory_order_relaxed);
    stepToneDesign(0.9f, 44100.0, 1);

    gainRamp.setLength(rampLength);
    gainRamp.setTarget(1.0f);
    mixRamp.setLength(rampLength);
    mixRamp.setTarget(1.0f);

    shaper = waveshaperTable().data();
    // Designs the low-pass and clears the tone network's state.
    resetDriveState();

    loadImpulseResponse();
}

void MDriveUnit::loadImpulseResponse()
{
    // A damaged embedded table leaves the response silent rather than reading past it.
    const std::span<const float> response = builtInImpulseResponse();
    impulseResponse.setZero();
    if (response.size() == impulseResponseLength)
        std::copy(response.begin(), response.end(), impulseResponse.getData());
    convolver.init(impulseResponse.getData(), impulseResponseLength);
}

void MDriveUnit::designToneFilter(float drive, double rate)
{
    float d;
    if (!MEffectLimits::clampSetting(drive, 0.0f, 1.0f, d))
        return;
    requestedDrive.store(d, std::memory_order_relaxed);
    requestedRate.store(toneRate(rate), std::memory_order_relaxed);
    toneCalls.fetch_add(1, std::memory_order_release);
    pending.fetch_or(pendingTone, std::memory_order_release);
}

void MDriveUnit::setGain(float gain)
{
    float g;
    if (!MEffectLimits::clampSetting(gain, 0.0f, 1.0f, g))
        return;
    requestedGain.store(g, std::memory_order_relaxed);
    pending.fetch_or(pendingGain, std::memory_order_release);
}

void MDriveUnit::setMix(float mix)
{
    float m;
    if (!MEffectLimits::clampSetting(mix, 0.0f, 1.0f, m))
        return;
    requestedMix.store(m, std::memory_order_relaxed);
    pending.fetch_or(pendingMix, std::memory_order_release);
}

void MDriveUnit::applyPendingSettings()
{
    const uint32_t changes = pending.exchange(0, std::memory_order_acquire);
    if (changes == 0)
        return;
    if (changes & pendingTone)
    {
        const uint32_t calls = toneCalls.exchange(0, std::memory_order_acquire);
        if (calls > 0)
            stepToneDesign(
                requestedDrive.load(std::memory_order_relaxed), requestedRate.load(std::memory_order_relaxed), calls);
    }
    if (changes & pendingGain)
        gainRamp.setTarget(requestedGain.load(std::memory_order_relaxed));
    if (changes & pendingMix)
        mixRamp.setTarget(requestedMix.load(std::memory_order_relaxed));
}

void MDriveUnit::stepToneDesign(float drive, double rate, uint32_t calls)
{
    // Each call steps the ramp once and redesigns when the ramp value moved. Once the
    // ramp rests on the drive and the last design saw that value, further calls change
    // nothing, so the loop ends after at most one full ramp.
    driveRamp.setTarget(drive);
    bool redesign = false;
    for (uint32_t i = 0; i < calls; ++i)
    {
        const float v = driveRamp.next();
        if (v != designedDrive)
        {
            designedDrive = v;
            redesign = true;
        }
        else if (!driveRamp.isRamping())
            break;
    }
    if (!redesign)
        return;
    sampleRate = static_cast<float>(rate);
    computeToneCoefficients(drive, rate);
}

void MDriveUnit::computeToneCoefficients(float drive, double rate)
{
    // H(s) = (1 + B1 s + P s^2) / (1 + A1 s + P s^2): feedback 1 MOhm || 10 pF, leg to
    // ground R in series with 47 nF, through the bilinear transform at the oversampled rate.
    const float r = (1.0f - drive) * 1000000.0f + 4700.0f;
    const double c1 = 1e-6 * 0.047;
    const double c2 = 1e-12 * 10.0;
    const double rf = 1000000.0;
    const double k = 2.0 / (1.0 / (oversampling * rate));
    const double a1 = c1 * r + c2 * rf;
    const double b1 = c1 * rf + a1;
    const double p = c2 * c1 * r * rf;
    toneA0 = static_cast<float>(1.0 + a1 * k + p * k * k);
    toneA1 = static_cast<float>(2.0 - 2.0 * p * k * k);
    toneA2 = static_cast<float>(1.0 - a1 * k + p * k * k);
    toneB0 = static_cast<float>(1.0 + b1 * k + p * k * k);
    toneB1 = static_cast<float>(2.0 - 2.0 * p * k * k);
    toneB2 = static_cast<float>(1.0 - b1 * k + p * k * k);
    toneDrive = drive;
}

void MDriveUnit::resetDriveState()
{
    applyPendingSettings();
    lowPass.design(sampleRate * 0.5f, static_cast<float>(oversampling) * sampleRate);
    toneX1 = toneX2 = toneY1 = toneY2 = 0.0f;
}

void MDriveUnit::prepare(double rate)
{
    applyPendingSettings();
    const double r = toneRate(rate);
    if (static_cast<float>(r) != sampleRate)
    {
        sampleRate = static_cast<float>(r);
        computeToneCoefficients(toneDrive, r);
    }
    resetDriveState();
    // Nothing played before the new set-up may come back: neither as the start of the
    // next up-sampling ramp nor out of the convolver.
    previousInput = 0.0f;
    convolver.clearState();
}

namespace
{

// The waveshaper lookup, inlined into the oversampled loop.
inline float shapeAt(const float* table, float y)
{
    // Clamping to +-4.5 keeps the index within 500..9500, so all four points exist;
    // the first test also catches NaN.
    float c = y;
    if (!(c >= -4.5f))
        c = -4.5f;
    else if (c > 4.5f)
        c = 4.5f;
    const float r = c * 1000.0f + 5000.0f;
    const int i = static_cast<int>(std::floor(r));
    const float f = r - static_cast<float>(i);
    if (f == 0.0f)
        return table[i];
    return interpolateSample(f, table[i - 1], table[i], table[i + 1], table[i + 2], 2);
}

} // namespace

float MDriveUnit::shape(const float* table, float y)
{
    return shapeAt(table, y);
}

// The drive path's per-step state, copied into locals for the oversampled loop so that
// the compiler keeps it in registers: stores to one unit can then never be taken as
// possible changes to the other unit's state.
struct MDriveUnit::OversampledState
{
    float a0, a1, a2, b0, b1, b2;
    float x1, x2, y1, y2;
    MOnePoleFilter lowPass;
    MLinearRamp gain;
    const float* table;

    explicit OversampledState(const MDriveUnit& u)
        : a0(u.toneA0)
        , a1(u.toneA1)
        , a2(u.toneA2)
        , b0(u.toneB0)
        , b1(u.toneB1)
        , b2(u.toneB2)
        , x1(u.toneX1)
        , x2(u.toneX2)
        , y1(u.toneY1)
        , y2(u.toneY2)
        , lowPass(u.lowPass)
        , gain(u.gainRamp)
        , table(u.shaper)
    {
    }

    void storeTo(MDriveUnit& u) const
    {
        u.toneX1 = x1;
        u.toneX2 = x2;
        u.toneY1 = y1;
        u.toneY2 = y2;
        u.lowPass = lowPass;
        u.gainRamp = gain;
    }

    // One oversampled step: gain, tone network, waveshaper, low-pass.
    float step(float u)
    {
        const float g = gain.next();
        u = (g * 1.5f) * u;
        const float y = (b1 * x1 + b0 * u + b2 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1;
        x1 = u;
        y2 = y1;
        y1 = y;
        return lowPass.process(shapeAt(table, y));
    }
};

inline void MDriveUnit::finishDrive(float& x, float filtered)
{
    previousInput = x;
    // Decimation by picking the last oversampled value, after the low-pass at half the base rate.
    const float wet = filtered * wetMakeUpGain;
    const float m = mixRamp.next();
    x = (1.0f - m) * x + (m * wet) * 0.38f;
    // A sample that is not finite, coming in or grown in the network, would stay in
    // the recursion for good: the state starts again from silence.
    if (!(std::isfinite(x) && std::isfinite(toneY1) && std::isfinite(toneY2) && std::isfinite(lowPass.y1)))
    {
        previousInput = 0.0f;
        toneX1 = toneX2 = toneY1 = toneY2 = 0.0f;
        lowPass.x1 = lowPass.y1 = 0.0f;
        x = 0.0f;
    }
}

void MDriveUnit::processDrive(float& x)
{
    if (pending.load(std::memory_order_relaxed) != 0)
        applyPendingSettings();

    const float in = x;
    const float start = previousInput;
    const float d = (in - start) / static_cast<float>(oversampling);
    OversampledState state(*this);
    float filtered = 0.0f;
    for (int32_t k = 1; k <= oversampling; ++k)
        filtered = state.step(start + d * static_cast<float>(k));
    state.storeTo(*this);
    finishDrive(x, filtered);
}

#if LUMO_INTERPOLATION_SSE2
namespace
{

// The drive pair's steps for one input sample, stage by stage rather than step by step:
// only the tone network's and the low-pass's recursions run step after step; the
// up-sampling, the feed-forward sums and the waveshaper run two steps of both units at
// a time. Every value is formed by the scalar step's operations in the same order, so
// the results are the same bit for bit.
constexpr int32_t blockSteps = 8;
constexpr int blockVectors = blockSteps / 2;

inline __m128 pair(float a, float b)
{
    return _mm_setr_ps(a, b, a, b);
}

// The waveshaper on four values: lanes 0 and 2 read tableA, lanes 1 and 3 tableB. The
// clamp sends NaN to -4.5 as the scalar test does; within 500..9500 truncation is the floor.
inline __m128 shapeFour(__m128 y, const float* tableA, const float* tableB)
{
    const __m128 c = _mm_min_ps(_mm_max_ps(y, _mm_set1_ps(-4.5f)), _mm_set1_ps(4.5f));
    const __m128 r = _mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(1000.0f)), _mm_set1_ps(5000.0f));
    const __m128i index = _mm_cvttps_epi32(r);
    const __m128 f = _mm_sub_ps(r, _mm_cvtepi32_ps(index));
    alignas(16) int32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), index);
    // Each lane's T[i-1], T[i], T[i+1], T[i+2], transposed into the four points.
    __m128 p0 = _mm_loadu_ps(tableA + i[0] - 1);
    __m128 p1 = _mm_loadu_ps(tableB + i[1] - 1);
    __m128 p2 = _mm_loadu_ps(tableA + i[2] - 1);
    __m128 p3 = _mm_loadu_ps(tableB + i[3] - 1);
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    // On a table point the point itself, not the interpolation.
    return selectFour(_mm_cmpeq_ps(f, _mm_setzero_ps()), p1, interpolateFour<2>(f, p0, p1, p2, p3));
}

} // namespace
#endif

void MDriveUnit::processDrivePair(MDriveUnit& a, float& xa, MDriveUnit& b, float& xb)
{
    if (&a == &b || a.oversampling != b.oversampling)
    {
        a.processDrive(xa);
        b.processDrive(xb);
        return;
    }
    if (a.pending.load(std::memory_order_relaxed) != 0)
        a.applyPendingSettings();
    if (b.pending.load(std::memory_order_relaxed) != 0)
        b.applyPendingSettings();

    const int32_t steps = a.oversampling;
    const float inA = xa, inB = xb;
    const float startA = a.previousInput, startB = b.previousInput;
    const float da = (inA - startA) / static_cast<float>(steps);
    const float db = (inB - startB) / static_cast<float>(steps);
    OversampledState sa(a), sb(b);
    float fa = 0.0f, fb = 0.0f;
#if LUMO_INTERPOLATION_SSE2
    if (steps == blockSteps)
    {
        // Each vector holds two steps, [a(k), b(k), a(k+1), b(k+1)]; "earlier" vectors
        // are the same one step back, shuffled from two neighbours in registers.
        const auto earlier = [](__m128 before, __m128 v) { return _mm_shuffle_ps(before, v, _MM_SHUFFLE(1, 0, 3, 2)); };

        // Up-sampling and input gain; a resting ramp gives its target at every step.
        __m128 u[blockVectors];
        const bool ramping = sa.gain.isRamping() || sb.gain.isRamping();
        const __m128 restingGain = _mm_mul_ps(pair(sa.gain.target, sb.gain.target), _mm_set1_ps(1.5f));
        const __m128 start = pair(startA, startB), delta = pair(da, db);
        for (int j = 0; j < blockVectors; ++j)
        {
            __m128 g = restingGain;
            if (ramping)
            {
                const float ga = sa.gain.next(), gb = sb.gain.next();
                g = _mm_mul_ps(_mm_setr_ps(ga, gb, sa.gain.next(), sb.gain.next()), _mm_set1_ps(1.5f));
            }
            const float step = static_cast<float>(2 * j + 1);
            const __m128 n = _mm_setr_ps(step, step, step + 1.0f, step + 1.0f);
            u[j] = _mm_mul_ps(g, _mm_add_ps(start, _mm_mul_ps(delta, n)));
        }

        // Tone network: the feed-forward sums two steps at a time, then the recursion.
        const __m128 b0 = pair(sa.b0, sb.b0), b1 = pair(sa.b1, sb.b1), b2 = pair(sa.b2, sb.b2);
        const __m128 a0 = pair(sa.a0, sb.a0), a1 = pair(sa.a1, sb.a1), a2 = pair(sa.a2, sb.a2);
        __m128 before = _mm_setr_ps(sa.x2, sb.x2, sa.x1, sb.x1);
        __m128 y2 = pair(sa.y2, sb.y2), y1 = pair(sa.y1, sb.y1);
        __m128 y[blockVectors];
        for (int j = 0; j < blockVectors; ++j)
        {
            const __m128 forward
                = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b1, earlier(before, u[j])), _mm_mul_ps(b0, u[j])), _mm_mul_ps(b2, before));
            before = u[j];
            const __m128 first = _mm_div_ps(_mm_sub_ps(_mm_sub_ps(forward, _mm_mul_ps(a1, y1)), _mm_mul_ps(a2, y2)), a0);
            const __m128 second = _mm_div_ps(
                _mm_sub_ps(_mm_sub_ps(_mm_movehl_ps(forward, forward), _mm_mul_ps(a1, first)), _mm_mul_ps(a2, y1)), a0);
            y[j] = _mm_movelh_ps(first, second);
            y2 = first;
            y1 = second;
        }

        // Waveshaper and low-pass: its feed-forward sums two steps at a time, then the recursion.
        const __m128 lpB0 = pair(sa.lowPass.b0, sb.lowPass.b0), lpB1 = pair(sa.lowPass.b1, sb.lowPass.b1);
        const __m128 lpA1 = pair(sa.lowPass.a1, sb.lowPass.a1);
        __m128 shapedBefore = _mm_setr_ps(0.0f, 0.0f, sa.lowPass.x1, sb.lowPass.x1);
        __m128 filtered = pair(sa.lowPass.y1, sb.lowPass.y1);
        for (int j = 0; j < blockVectors; ++j)
        {
            const __m128 shaped = shapeFour(y[j], sa.table, sb.table);
            const __m128 forward = _mm_add_ps(_mm_mul_ps(lpB0, shaped), _mm_mul_ps(lpB1, earlier(shapedBefore, shaped)));
            shapedBefore = shaped;
            filtered = _mm_sub_ps(forward, _mm_mul_ps(lpA1, filtered));
            filtered = _mm_sub_ps(_mm_movehl_ps(forward, forward), _mm_mul_ps(lpA1, filtered));
        }

        alignas(16) float out[4];
        const auto lanes = [&out](__m128 v)
        {
            _mm_store_ps(out, v);
            return out;
        };
        const float* f = lanes(filtered);
        fa = f[0], fb = f[1];
        sa.lowPass.y1 = fa, sb.lowPass.y1 = fb;
        const float* last = lanes(u[blockVectors - 1]);
        sa.x2 = last[0], sb.x2 = last[1], sa.x1 = last[2], sb.x1 = last[3];
        last = lanes(y[blockVectors - 1]);
        sa.y2 = last[0], sb.y2 = last[1], sa.y1 = last[2], sb.y1 = last[3];
        last = lanes(shapedBefore);
        sa.lowPass.x1 = last[2], sb.lowPass.x1 = last[3];
    }
    else
#endif
    {
        // The two units' steps alternate, so that the processor overlaps their recursions.
        for (int32_t k = 1; k <= steps; ++k)
        {
            fa = sa.step(startA + da * static_cast<float>(k));
            fb = sb.step(startB + db * static_cast<float>(k));
        }
    }
    sa.storeTo(a);
    sb.storeTo(b);
    a.finishDrive(xa, fa);
    b.finishDrive(xb, fb);
}

void MDriveUnit::processConvolution(float& x)
{
    // What is not finite would stay in the convolver's history: it goes in as
    // silence, and a history grown past float clears.
    x = std::isfinite(x) ? x * 0.02f : 0.0f;
    convolver.process(&x, &x);
    x *= 2.7f;
    if (!std::isfinite(x))
    {
        convolver.clearState();
        x = 0.0f;
    }
}
