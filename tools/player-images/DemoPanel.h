#pragma once
// Where the demo instrument's controls sit: the artwork (make-player-images)
// draws the fader's track, the meters' wells and scales under them, and the
// layout (make-demo) puts the controls there.
namespace demo_panel
{

struct Box
{
    int x, y, width, height;
    constexpr int right() const { return x + width; }
    constexpr int bottom() const { return y + height; }
    constexpr float centreX() const { return x + width * 0.5f; }
};

constexpr int kWidth = 640;
constexpr int kHeight = 320;

// Envelope knobs (filmstrip of kKnobFrames frames of kKnobSize pixels) and the pan knob.
constexpr int kKnobSize = 56;
constexpr int kKnobFrames = 64;
constexpr int kKnobTop = 76;
constexpr int kKnobLeft = 20;
constexpr int kKnobPitch = 66;
constexpr Box kPan { 288, 82, 44, 44 };
constexpr int kCaptionTop = 136; // captions under the knobs
constexpr int kRowTop = 194; // the row of buttons

// The volume fader: the built-in 31 x 34 handle travels over the track.
constexpr Box kFader { 372, 54, 31, 112 };
constexpr int kFaderHandleHeight = 34;
// Its positions are volumes from -30 to +6 dB, linear in dB.
constexpr float kFaderLowestDb = -30.0f;
constexpr float kFaderHighestDb = 6.0f;

// Two bar meters, left and right, each a bar image drawn from the bottom.
constexpr Box kMeterLeft { 414, 60, 7, 100 };
constexpr Box kMeterRight { 425, 60, 7, 100 };
constexpr float kMeterLowestDb = -30.0f; // a level meter's range is -30..0 dB

// The VU meter: a filmstrip of square frames, first at the lowest level, last
// at the highest; the layout gives it this range.
constexpr Box kVu { 456, 56, 100, 100 };
constexpr int kVuFrames = 61;
constexpr float kVuLowestDb = -30.0f;
constexpr float kVuHighestDb = 0.0f;

// Switches (LED buttons, two 40 x 20 halves) of the effects column.
constexpr int kSwitchWidth = 40;
constexpr int kSwitchHeight = 20;
constexpr int kEffectsLeft = 577;

// The switch of the bell layer, in the row of buttons.
constexpr Box kBellSwitch { 350, kRowTop + 3, kSwitchWidth, kSwitchHeight };

constexpr Box kKeyboard { 12, 240, 616, 72 };

// A fraction 0..1 of a range in dB, as the meters map a level.
constexpr float fractionOf(float db, float lowest, float highest)
{
    const float f = (db - lowest) / (highest - lowest);
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

// The y of the fader handle's centre at a volume in dB.
constexpr float faderCentreY(float db)
{
    const float travel = static_cast<float>(kFader.height - kFaderHandleHeight);
    return kFader.y + (1.0f - fractionOf(db, kFaderLowestDb, kFaderHighestDb)) * travel + kFaderHandleHeight * 0.5f;
}

} // namespace demo_panel
