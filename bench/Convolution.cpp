// Convolution and real-FFT throughput, side by side with references:
//   Convolution/BuiltIn        our three-stage convolver, one sample per call
//   Convolution/EveryBlockFft  the straightforward zero-latency scheme: a
//                              transform pair of the head's block for every call
//   Convolution/DirectFir      direct-form FIR over the whole response
//   Convolution/FftwUniform    uniformly partitioned FFTW convolver (one block
//                              of latency), when FFTW is available
//   RealFft/R4/<N>, RealFft/Fftw/<N>  forward plus inverse transform; R4
//                              computes in double, so RealFft/FftwDouble/<N>
//                              is shown beside the single-precision FFTW
// The R4 transform and the convolver use AVX2 where the processor has it;
// "Convolution/BuiltIn/Sse2" and "RealFft/R4Sse2/<N>" force the SSE2 code, so both stay measured.
// An item is one sample of one channel. The convolution benchmarks also
// report the largest difference from the direct FIR ("maxDiff").
#include "ComplexBlock.h"
#include "ConvolverBuffer.h"
#include "ImprovConv.h"
#include "MImpulseResponse.h"
#include "R4Fft.h"
#include "base/MSimdForm.h"
#include "TestNoise.h"
#include "ComplexBlockArithmetic.h"

#include <benchmark/benchmark.h>

#if LUMO_HAVE_FFTW || LUMO_HAVE_FFTW_DOUBLE
#include <fftw3.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// Used both for the accuracy check and for each timed iteration, so one iteration counts 4,096
// items.
constexpr std::size_t samplesPerIteration = 4096;

// Copies the built-in response and drops trailing samples whose magnitude is under 1e-6, so the
// references work on the shortest response that still matters; a response that is quiet throughout
// yields an empty vector.
std::vector<float> trimmedBuiltIn()
{
    const auto ir = builtInImpulseResponse();
    std::vector<float> h(ir.begin(), ir.end());
    while (!h.empty() && std::fabs(h.back()) < 1e-6f)
        h.pop_back();
    return h;
}

// ---------------------------------------------------------------------------
// Reference: zero latency by transforming the whole current block (zero-padded)
// on every call, so each call costs one forward and one inverse transform.
class EveryCallConvolver
{
public:
    // Cuts the response into parts of block samples, each zero-padded to 2 * block and transformed
    // once here, so process only has to transform input.
    void init(std::uint64_t block, const float* ir, std::uint64_t length)
    {
        // Trailing samples under 1e-6 count as silence, as in trimmedBuiltIn.
        while (length > 0 && std::fabs(ir[length - 1]) < 1e-6f)
            --length;
        // Rounds up: 4,000 samples in blocks of 128 give 32 parts, the last holding 32 samples.
        // With no parts, init stops here and process writes only zeros.
        parts = length == 0 ? 0 : (length + block - 1) / block;
        if (parts == 0)
            return;
        blockSize = block;
        // A real transform of 2 * block points has block + 1 bins, 129 for a block of 128.
        spectrumSize = block + 1;
        fft.init(2 * block);
        time.resize(2 * block);
        for (std::uint64_t i = 0; i < parts; ++i)
        {
            inputSpectra.push_back(std::make_unique<fftconvolver::ComplexBlock>(spectrumSize));
            auto s = std::make_unique<fftconvolver::ComplexBlock>(spectrumSize);
            time.setZero();
            // The last part may be shorter than a block; the rest of time stays zero from setZero.
            std::memcpy(time.getData(), ir + i * block, std::min(block, length - i * block) * sizeof(float));
            fft.fft(time.getData(), s->re.getData(), s->im.getData());
            irSpectra.push_back(std::move(s));
        }
        older.resize(spectrumSize);
        current.resize(spectrumSize);
        overlap.resize(block);
        input.resize(block);
    }

    // Accepts any n, but each pass consumes at most what is left of the current block, so n = 1
    // still costs one forward and one inverse transform.
    void process(const float* in, float* out, std::uint64_t n)
    {
        if (parts == 0)
        {
            std::fill(out, out + n, 0.0f);
            return;
        }
        while (n > 0)
        {
            // k stops at the block boundary: with blockSize 128, fill 120 and n 20, the first pass
            // takes 8 samples and the second takes 12 after the block rolls over.
            const std::uint64_t k = std::min(n, blockSize - fill);
            std::memcpy(input.getData() + fill, in, k * sizeof(float));
            time.setZero();
            // The partial block, zero beyond fill, is transformed into the newest slot, which is
            // overwritten on every pass until the block completes.
            std::memcpy(time.getData(), input.getData(), blockSize * sizeof(float));
            fftconvolver::ComplexBlock& newest = *inputSpectra[newestIndex];
            fft.fft(time.getData(), newest.re.getData(), newest.im.getData());
            // Older input blocks don't change within a block, so their products with parts 1 to
            // parts - 1 are summed once when a block starts and reused by its later passes; slot
            // (newestIndex + i) % parts holds the block i blocks back.
            if (fill == 0)
            {
                older.setZero();
                for (std::uint64_t i = 1; i < parts; ++i)
                    fftconvolver::multiplyAccumulateSpectra(
                        older, *irSpectra[i], *inputSpectra[(newestIndex + i) % parts]);
            }
            // current starts as a copy of that sum so that older stays intact for the remaining
            // passes of the block.
            std::memcpy(current.re.getData(), older.re.getData(), spectrumSize * sizeof(float));
            std::memcpy(current.im.getData(), older.im.getData(), spectrumSize * sizeof(float));
            fftconvolver::multiplyAccumulateSpectra(current, newest, *irSpectra[0]);
            fft.ifft(time.getData(), current.re.getData(), current.im.getData());
            // The k new outputs are positions fill to fill + k of the inverse transform combined
            // with the same positions of overlap, the tail the previous full block left past its
            // end.
            fftconvolver::addArrays(out, time.getData() + fill, overlap.getData() + fill, k);
            fill += k;
            in += k;
            out += k;
            n -= k;
            // Only at a completed block does time hold the full block's result, so its second half
            // becomes the next block's overlap, and input is cleared so the next block's zero
            // padding holds.
            if (fill == blockSize)
            {
                input.setZero();
                fill = 0;
                std::memcpy(overlap.getData(), time.getData() + blockSize, blockSize * sizeof(float));
                // Steps the ring back one slot, wrapping 0 to parts - 1: with 32 parts, 0 becomes
                // 31, and slot (31 + 1) % 32 = 0 then holds the block just finished.
                newestIndex = (newestIndex > 0 ? newestIndex : parts) - 1;
            }
        }
    }

private:
    // fill counts the samples of the current block already taken; between calls it lies in 0 to
    // blockSize - 1.
    std::uint64_t blockSize = 0, spectrumSize = 0, parts = 0, newestIndex = 0, fill = 0;
    audiofft::R4Fft fft;
    std::vector<std::unique_ptr<fftconvolver::ComplexBlock>> inputSpectra, irSpectra;
    fftconvolver::ComplexBlock older, current;
    fftconvolver::Buffer<float> time, overlap, input;
};

// Head over the first 4,096 samples in blocks of 128, middle over the next
// 4,096 added one 4,096-block later (the built-in response needs no more).
class EveryCallThreeStage
{
public:
    void init(const std::vector<float>& h)
    {
        head.init(128, h.data(), std::min<std::size_t>(h.size(), 4096));
        // Responses of 4,096 samples or fewer use the head alone; samples past 8,192 are never
        // convolved.
        middleInUse = h.size() > 4096;
        if (middleInUse)
            middle.init(128, h.data() + 4096, std::min<std::size_t>(h.size() - 4096, 4096));
        middleOut.assign(4096, 0.0f);
        middleReady.assign(4096, 0.0f);
        tailInput.assign(4096, 0.0f);
    }

    float process(float x)
    {
        float y;
        head.process(&x, &y, 1);
        if (!middleInUse)
            return y;
        // middleReady holds the middle's output for the previous 4,096 inputs at the same offset,
        // delaying that stage by exactly the 4,096 samples where its part of the response starts;
        // it is zero during the first 4,096 samples.
        y += middleReady[fill];
        tailInput[fill++] = x;
        if (fill % 128 == 0)
        {
            // Runs the middle on the 128 samples just collected, writing to the same offsets of
            // middleOut.
            middle.process(tailInput.data() + fill - 128, middleOut.data() + fill - 128, 128);
            if (fill == 4096)
            {
                // The finished window becomes readable, and the buffer swapped out is overwritten
                // chunk by chunk during the next window.
                middleReady.swap(middleOut);
                fill = 0;
            }
        }
        return y;
    }

private:
    EveryCallConvolver head, middle;
    bool middleInUse = false;
    std::vector<float> middleOut, middleReady, tailInput;
    std::size_t fill = 0;
};

// ---------------------------------------------------------------------------
class DirectFir
{
public:
    // Stores the taps reversed so one dot product over the history, oldest sample first, gives the
    // convolution; history holds two copies of the last taps samples.
    explicit DirectFir(const std::vector<float>& h)
        : reversed(h.rbegin(), h.rend())
        , history(2 * h.size(), 0.0f)
    {
    }

    // A history written twice keeps the newest taps contiguous.
    float process(float x)
    {
        const std::size_t taps = reversed.size();
        history[position] = x;
        history[position + taps] = x;
        position = position + 1 == taps ? 0 : position + 1;
        // With 3 taps, the first sample x0 lands at 0 and 3, position becomes 1, and the window
        // history[1..3] = [0, 0, x0] against [h2, h1, h0] gives h0 * x0.
        return fftconvolver::dotProduct(history.data() + position, reversed.data(), taps);
    }

private:
    std::vector<float> reversed;
    std::vector<float> history;
    std::size_t position = 0;
};

#if LUMO_HAVE_FFTW
// Uniformly partitioned overlap-save with FFTW: blocks of 128, transforms of
// 256, output one block late.
class FftwUniform
{
public:
    // parts rounds the response up to whole blocks of 128; bins is 129, the bin count of a
    // 256-point real transform.
    explicit FftwUniform(const std::vector<float>& h)
        : parts((h.size() + block - 1) / block)
        , bins(block + 1)
    {
        time = fftwf_alloc_real(2 * block);
        spectrum = fftwf_alloc_complex(bins);
        // FFTW_MEASURE may overwrite time and spectrum while planning, so both plans are made
        // before any response data is written into them.
        forward = fftwf_plan_dft_r2c_1d(2 * block, time, spectrum, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d(2 * block, spectrum, time, FFTW_MEASURE);
        // Spectra are stored interleaved, real then imaginary for each bin (parts * 129 * 2
        // floats), matching the fftwf_complex layout so memcpy moves them directly.
        irSpectra.assign(parts * bins * 2, 0.0f);
        inputSpectra.assign(parts * bins * 2, 0.0f);
        for (std::size_t p = 0; p < parts; ++p)
        {
            std::fill(time, time + 2 * block, 0.0f);
            std::copy(h.begin() + p * block, h.begin() + std::min(h.size(), (p + 1) * block), time);
            fftwf_execute(forward);
            std::memcpy(&irSpectra[p * bins * 2], spectrum, bins * 2 * sizeof(float));
        }
        window.assign(2 * block, 0.0f);
        output.assign(block, 0.0f);
        accumulator.assign(bins * 2, 0.0f);
    }
    ~FftwUniform()
    {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_free(time);
        fftwf_free(spectrum);
    }

    // Returns the value computed for this offset in the previous block, which is the one block of
    // latency (zero for the first 128 calls), while the new sample goes into the second half of
    // window.
    float process(float x)
    {
        const float y = output[fill];
        window[block + fill] = x;
        if (++fill == block)
        {
            runBlock();
            fill = 0;
        }
        return y;
    }

private:
    void runBlock()
    {
        // window holds the previous block followed by the current one; the circular convolution of
        // this 256-sample window is correct only in its second half, and that half is the one
        // kept.
        std::memcpy(time, window.data(), 2 * block * sizeof(float));
        fftwf_execute(forward);
        // Stepping newest back makes slot (newest + p) % parts the input from p blocks ago, which
        // is paired with response part p.
        newest = (newest + parts - 1) % parts;
        std::memcpy(&inputSpectra[newest * bins * 2], spectrum, bins * 2 * sizeof(float));
        std::fill(accumulator.begin(), accumulator.end(), 0.0f);
        for (std::size_t p = 0; p < parts; ++p)
        {
            const float* a = &inputSpectra[((newest + p) % parts) * bins * 2];
            const float* b = &irSpectra[p * bins * 2];
            float* acc = accumulator.data();
            for (std::size_t k = 0; k < 2 * bins; k += 2)
            {
                // Complex multiply-accumulate: (ar + i ai)(br + i bi) = (ar br - ai bi) + i(ar bi
                // + ai br).
                acc[k] += a[k] * b[k] - a[k + 1] * b[k + 1];
                acc[k + 1] += a[k] * b[k + 1] + a[k + 1] * b[k];
            }
        }
        std::memcpy(spectrum, accumulator.data(), bins * 2 * sizeof(float));
        fftwf_execute(inverse);
        // The round trip grows values by the transform length, 256, so they are scaled back once
        // per block.
        const float scale = 1.0f / static_cast<float>(2 * block);
        for (std::size_t i = 0; i < block; ++i)
            output[i] = time[block + i] * scale;
        // Moves the current block into the first half, where it becomes the previous block of the
        // next window.
        std::memmove(window.data(), window.data() + block, block * sizeof(float));
    }

    static constexpr std::size_t block = 128;
    std::size_t parts, bins;
    float* time;
    fftwf_complex* spectrum;
    fftwf_plan forward, inverse;
    std::vector<float> irSpectra, inputSpectra, window, output, accumulator;
    std::size_t newest = 0, fill = 0;
};
#endif

// Runs `process` over noise, one sample per call, and reports throughput and
// the largest difference from the direct FIR (after `latency` samples).
template<typename Process> void runConvolution(benchmark::State& state, Process process, std::size_t latency = 0)
{
    // The check runs before timing, and the same process object then continues into the timed loop
    // with whatever state the check left.
    const std::vector<float> h = trimmedBuiltIn();
    // A fixed seed means every convolution benchmark checks and times the same noise.
    const std::vector<float> x = fixtures::xorshiftNoise(samplesPerIteration, 0x1234567u);
    {
        DirectFir reference(h);
        std::vector<float> expected(x.size());
        for (std::size_t n = 0; n < x.size(); ++n)
            expected[n] = reference.process(x[n]);
        double maxDiff = 0.0;
        std::vector<float> check(x.size());
        for (std::size_t n = 0; n < x.size(); ++n)
            check[n] = process(x[n]);
        // With latency 128, output n is compared with reference output n - 128, and the first 128
        // outputs are skipped.
        for (std::size_t n = latency; n < x.size(); ++n)
            maxDiff = std::max(maxDiff, std::fabs(static_cast<double>(check[n]) - expected[n - latency]));
        state.counters["maxDiff"] = maxDiff;
    }
    // Each iteration replays the same 4,096 samples; DoNotOptimize keeps every call's result from
    // being discarded.
    for (auto _ : state)
    {
        for (float s : x)
            benchmark::DoNotOptimize(process(s));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
}

// Forces the SSE2 form for one benchmark, or leaves the processor's choice.
class SimdFormFor
{
public:
    // With sse2 false nothing is set and the processor's choice stays.
    explicit SimdFormFor(bool sse2)
    {
        if (sse2)
            setSimdForm(MSimdForm::sse2);
    }
    // Resets in both cases so the next benchmark starts from the default form; copying is deleted
    // so each reset belongs to exactly one object.
    ~SimdFormFor() { resetSimdForm(); }
    SimdFormFor(const SimdFormFor&) = delete;
    SimdFormFor& operator=(const SimdFormFor&) = delete;
};

template<bool Sse2> void convolutionBuiltIn(benchmark::State& state)
{
    // Held for the whole function, so init and every timed call use the same form.
    const SimdFormFor form(Sse2);
    const auto ir = builtInImpulseResponse();
    fftconvolver::ImprovConv conv;
    // Takes the untrimmed response while the reference uses the trimmed one, so maxDiff also
    // includes the dropped tail below 1e-6.
    conv.init(ir.data(), ir.size());
    runConvolution(state,
        [&](float s)
        {
            // Processes the one sample in place, with input and output both pointing at s.
            conv.process(&s, &s);
            return s;
        });
}

void convolutionEveryBlockFft(benchmark::State& state)
{
    EveryCallThreeStage conv;
    conv.init(trimmedBuiltIn());
    runConvolution(state, [&](float s) { return conv.process(s); });
}

void convolutionDirectFir(benchmark::State& state)
{
    DirectFir fir(trimmedBuiltIn());
    runConvolution(state, [&](float s) { return fir.process(s); });
}

#if LUMO_HAVE_FFTW
void convolutionFftwUniform(benchmark::State& state)
{
    FftwUniform conv(trimmedBuiltIn());
    // The latency of 128 equals the block size, which lines the delayed output up with the FIR in
    // the check.
    runConvolution(
        state, [&](float s) { return conv.process(s); }, 128);
}
#endif

template<bool Sse2> void realFftR4(benchmark::State& state)
{
    const SimdFormFor form(Sse2);
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    audiofft::R4Fft fft;
    fft.init(n);
    // re and im hold n / 2 + 1 bins: 129 for n = 256 and 4,097 for n = 8,192.
    std::vector<float> x = fixtures::xorshiftNoise(n, 0x55u), re(n / 2 + 1), im(n / 2 + 1);
    for (auto _ : state)
    {
        fft.fft(x.data(), re.data(), im.data());
        // The inverse writes back into x, so each iteration transforms the result of the previous
        // round trip.
        fft.ifft(x.data(), re.data(), im.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

#if LUMO_HAVE_FFTW
void realFftFftw(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    float* x = fftwf_alloc_real(n);
    fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, x, spectrum, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, x, FFTW_MEASURE);
    const std::vector<float> input = fixtures::xorshiftNoise(static_cast<std::size_t>(n), 0x55u);
    std::copy(input.begin(), input.end(), x);
    // Without this factor each round trip would multiply the data by n; at n = 256, values near 1
    // would pass the float range after about 16 iterations.
    const float scale = 1.0f / static_cast<float>(n);
    for (auto _ : state)
    {
        fftwf_execute(forward);
        fftwf_execute(inverse);
        for (int j = 0; j < n; ++j) // FFTW leaves the 1/N to the caller
            x[j] *= scale;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(x);
    fftwf_free(spectrum);
}
#endif

#if LUMO_HAVE_FFTW_DOUBLE
void realFftFftwDouble(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    double* x = fftw_alloc_real(n);
    fftw_complex* spectrum = fftw_alloc_complex(n / 2 + 1);
    fftw_plan forward = fftw_plan_dft_r2c_1d(n, x, spectrum, FFTW_MEASURE);
    fftw_plan inverse = fftw_plan_dft_c2r_1d(n, spectrum, x, FFTW_MEASURE);
    const std::vector<float> input = fixtures::xorshiftNoise(static_cast<std::size_t>(n), 0x55u);
    // std::copy converts the float noise to double, so both precisions transform the same values.
    std::copy(input.begin(), input.end(), x);
    const double scale = 1.0 / n;
    for (auto _ : state)
    {
        fftw_execute(forward);
        fftw_execute(inverse);
        for (int j = 0; j < n; ++j)
            x[j] *= scale;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(x);
    fftw_free(spectrum);
}
#endif

} // namespace

// The two instantiations measure the convolver once with the processor's own form and once with
// SSE2 forced.
BENCHMARK(convolutionBuiltIn<false>)->Name("Convolution/BuiltIn");
BENCHMARK(convolutionBuiltIn<true>)->Name("Convolution/BuiltIn/Sse2");
BENCHMARK(convolutionEveryBlockFft)->Name("Convolution/EveryBlockFft");
BENCHMARK(convolutionDirectFir)->Name("Convolution/DirectFir");
#if LUMO_HAVE_FFTW
BENCHMARK(convolutionFftwUniform)->Name("Convolution/FftwUniform");
#endif
// Each Arg becomes state.range(0), the transform length n.
BENCHMARK(realFftR4<false>)->Name("RealFft/R4")->Arg(256)->Arg(8192);
BENCHMARK(realFftR4<true>)->Name("RealFft/R4Sse2")->Arg(256)->Arg(8192);
#if LUMO_HAVE_FFTW
BENCHMARK(realFftFftw)->Name("RealFft/Fftw")->Arg(256)->Arg(8192);
#endif
#if LUMO_HAVE_FFTW_DOUBLE
BENCHMARK(realFftFftwDouble)->Name("RealFft/FftwDouble")->Arg(256)->Arg(8192);
#endif

// Defines main, which runs every benchmark registered above.
BENCHMARK_MAIN();
