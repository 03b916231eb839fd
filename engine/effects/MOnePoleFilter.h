#pragma once
// First-order low-pass (bilinear, prewarped at its corner): unity gain at DC and a
// zero at the Nyquist frequency. Used after the drive unit's waveshaper.

struct MOnePoleFilter
{
    float b0 = 0.0f; // input
    float b1 = 0.0f; // previous input
    float a1 = 0.0f; // previous output, subtracted
    float x1 = 0.0f;
    float y1 = 0.0f;

    // Designs for `cutoff` Hz at `sampleRate` Hz and clears the state. A corner at or
    // above Nyquist is designed just below it; a corner that is not finite and
    // positive leaves the filter as it was.
    void design(float cutoff, float sampleRate);

    float process(float x)
    {
        const float y = b0 * x + b1 * x1 - a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};
