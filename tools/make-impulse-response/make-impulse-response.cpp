// Writes the built-in impulse response of the convolution effect as 4,352
// little-endian float32 values: usage `make-impulse-response <output file>`.
//
// The response is a cabinet-like pulse: fixed opening samples up to the peak,
// a damped ringing that swings to its negative extreme, then a decaying noise
// tail. Every value is an integer step of 1/32768. The decay is pinned so the
// largest step in chosen windows has a chosen value, and the tail ends in a
// few steps of 1/32768, silent from sample 4,274 on. Deterministic: the same
// file on every run and machine.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "PlatformFile.h"
#include "ToolArguments.h"

namespace
{

constexpr int length = 4352;
constexpr int lastNonZero = 4273;
constexpr int peakIndex = 16;
constexpr int peakStep = 32364;
constexpr int lowestStep = -17531;
constexpr std::array<int, 20> opening = { -139, -210, -317, -506, -774, -1082, -1194, -892, -236, 758, 2630, 5831,
    10439, 16241, 22687, 28669, 32364, 32125, 28238, 22700 };

struct Window
{
    int start;
    int target; // the step of largest magnitude in [start, start + 256)
};
constexpr std::array<Window, 4> windows = { { { 256, -5269 }, { 1024, 275 }, { 2048, 86 }, { 4096, -3 } } };
constexpr int windowLength = 256;

// xorshift32: a fixed, portable sequence.
struct Noise
{
    std::uint32_t state = 0x1234567u;
    double uniform()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0;
    }
    // Bounded by 1 in magnitude, bell-shaped, gently low-passed for a darker tail.
    double next()
    {
        smoothed = 0.6 * smoothed + 0.4 * (uniform() + uniform() + uniform() + uniform()) * 0.25;
        return smoothed;
    }
    double smoothed = 0.0;
};

// Damped ringing after the peak; tapered to nothing by sample 250.
double ringing(int n)
{
    const double theta = 0.216;
    const double tau = 23.8;
    const double t = n - peakIndex;
    double v = peakStep * std::exp(-t / tau) * std::cos(theta * t);
    if (n >= 150)
        v *= n >= 250 ? 0.0 : 0.5 * (1.0 + std::cos(std::numbers::pi * (n - 150) / 100.0));
    return v;
}

// Log-linear interpolation of the noise envelope between (position, level) knots.
double envelopeAt(const std::vector<std::pair<int, double>>& knots, int n)
{
    if (n <= knots.front().first)
        return knots.front().second;
    for (std::size_t i = 1; i < knots.size(); ++i)
    {
        const auto& [x0, y0] = knots[i - 1];
        const auto& [x1, y1] = knots[i];
        if (n <= x1)
        {
            const double f = static_cast<double>(n - x0) / (x1 - x0);
            if (y0 <= 0.0 || y1 <= 0.0)
                return y0 + (y1 - y0) * f;
            return std::exp(std::log(y0) + (std::log(y1) - std::log(y0)) * f);
        }
    }
    return knots.back().second;
}

bool check(bool condition, const char* what)
{
    if (!condition)
        std::fprintf(stderr, "make-impulse-response: %s does not hold\n", what);
    return condition;
}

} // namespace

const char* const kHelp = "usage: make-impulse-response OUTFILE\n"
                          "Writes the convolution effect's built-in impulse response: 4,352 little-endian\n"
                          "float32 values (resources/BuiltInImpulseResponse.f32).\n";

int makeResponse(const std::vector<std::string>& args)
{
    const tools::Arguments parsed = tools::parseArguments(args, {});
    if (parsed.positional.size() != 1)
        throw tools::UsageError("needs one OUTFILE");
    const std::string& path = parsed.positional[0];

    std::vector<double> noise(length, 0.0);
    Noise generator;
    for (double& v : noise)
        v = generator.next();

    // Flat envelope over each pinned window, so its largest sample stays where
    // it is; the window's level makes that sample land on the target.
    std::vector<std::pair<int, double>> knots = { { 40, 0.0 }, { 64, 8000.0 } };
    for (const Window& w : windows)
    {
        double largest = 0.0;
        for (int n = w.start; n < w.start + windowLength && n <= lastNonZero; ++n)
            largest = std::max(largest, std::fabs(noise[n]));
        const double level = (std::abs(w.target) + 0.45) / largest;
        knots.push_back({ w.start, level });
        knots.push_back({ w.start + windowLength - 1, level });
    }

    // The ringing's negative lobe is scaled to reach the lowest step exactly.
    double lowestRinging = 0.0;
    for (int n = static_cast<int>(opening.size()); n < 250; ++n)
        lowestRinging = std::min(lowestRinging, ringing(n));
    const double ringingScale = -lowestStep / -lowestRinging;

    std::vector<long> steps(length, 0);
    for (std::size_t n = 0; n < opening.size(); ++n)
        steps[n] = opening[n];
    for (int n = static_cast<int>(opening.size()); n <= lastNonZero; ++n)
    {
        const double value = ringing(n) * ringingScale + envelopeAt(knots, n) * noise[n];
        steps[n] = std::lround(value);
    }

    // Pin each window: its largest sample gets the target (sign included) and
    // no other sample reaches that magnitude.
    for (const Window& w : windows)
    {
        const int end = std::min(w.start + windowLength, lastNonZero + 1);
        int where = w.start;
        for (int n = w.start; n < end; ++n)
            if (std::fabs(noise[n]) > std::fabs(noise[where]))
                where = n;
        const long limit = std::abs(w.target);
        for (int n = w.start; n < end; ++n)
            steps[n] = std::clamp(steps[n], -(limit - 1), limit - 1);
        steps[where] = w.target;
    }
    // The tail ends on a single negative step and is silent afterwards.
    steps[lastNonZero] = -1;
    for (int n = lastNonZero + 1; n < length; ++n)
        steps[n] = 0;
    // The lowest step occurs once, in the ringing.
    int lowestAt = 0;
    for (int n = 0; n < length; ++n)
        if (steps[n] < steps[lowestAt])
            lowestAt = n;
    steps[lowestAt] = lowestStep;

    bool ok = true;
    long highest = steps[0];
    long lowest = steps[0];
    int largestAt = 0;
    for (int n = 0; n < length; ++n)
    {
        highest = std::max(highest, steps[n]);
        lowest = std::min(lowest, steps[n]);
        if (std::labs(steps[n]) > std::labs(steps[largestAt]))
            largestAt = n;
    }
    ok &= check(highest == peakStep && lowest == lowestStep, "the range of steps");
    ok &= check(largestAt == peakIndex, "the position of the peak");
    for (int n = 0; n < length; ++n)
        if (n != peakIndex && std::labs(steps[n]) >= peakStep)
            ok &= check(false, "a single peak");
    if (!ok)
        return 1;

    const auto file = plat::OutputFile::create(path);
    if (!file)
        throw tools::Failure("cannot write " + path);
    for (int n = 0; n < length; ++n)
    {
        const float value = static_cast<float>(steps[n]) / 32768.0f;
        std::uint32_t bits;
        static_assert(sizeof bits == sizeof value);
        std::memcpy(&bits, &value, sizeof bits);
        const unsigned char bytes[4] = { static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
            static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24) };
        if (!file->write(bytes, 4))
            throw tools::Failure("cannot write " + path);
    }
    if (!file->flush())
        throw tools::Failure("cannot write " + path);
    return 0;
}

int main(int argc, char** argv)
{
    return tools::toolMain("make-impulse-response", kHelp, argc, argv, makeResponse);
}
