// Meter levels over time, the shared driver, and the fader's value handling.
#include "InterfaceTestSupport.h"
#include "RLevelMeterDriver.h"

#include <gtest/gtest.h>

#include <limits>

using namespace interface_test;

namespace
{
// An opaque white image of the given size; the constructor's false leaves the pixels uncleared, so
// the clear is what fills them. The tests choose the shape (2 x 14, 14 x 2, 4 x 40) because the
// meters read their orientation and frame layout from it.
juce::Image solid(int w, int h)
{
    juce::Image image(juce::Image::ARGB, w, h, false);
    image.clear(image.getBounds(), juce::Colours::white);
    return image;
}

// Builds mouse events from the main mouse source with zero pressure, orientation, rotation and
// tilt. A drag is replayed by keeping the same down point while x and y move, since the fader
// measures the drag against that point.
struct FaderEvents
{
    juce::MouseInputSource source = juce::Desktop::getInstance().getMainMouseSource();
    juce::MouseEvent at(RFader& f, float x, float y, float downX, float downY, int clicks = 1)
    {
        return juce::MouseEvent(source, { x, y }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &f, &f, juce::Time(),
                                { downX, downY }, juce::Time(), clicks, false);
    }
};

// Keeps the flag of every notification in order, so a test can compare the whole sequence and see
// notifications that should not have happened.
struct DelegateLog : RFaderDelegate
{
    std::vector<bool> flags;
    void faderValueChanged(RFader*, bool flag) override { flags.push_back(flag); }
};
} // namespace

TEST(LevelMeter, RisesAtOnceAndFallsOneDecibelPerTick)
{
    RLevelMeter meter(solid(2, 14));
    EXPECT_EQ(meter.getMinimum(), -30.0f);
    EXPECT_EQ(meter.getLevel(), 0.0f);
    // Thirty ticks from 0 dB at one decibel each land exactly on the minimum of -30.
    for (int i = 0; i < 30; ++i)
        meter.decay();
    EXPECT_EQ(meter.getLevel(), -30.0f);
    EXPECT_EQ(meter.levelToHeight(meter.getLevel()), 14);
    meter.decay();
    EXPECT_EQ(meter.getLevel(), -31.0f);
    meter.decay();
    EXPECT_EQ(meter.getLevel(), -31.0f); // stops below its minimum
    meter.setLevel(-10.0f);
    EXPECT_EQ(meter.getLevel(), -10.0f);
    // A level below the current one is ignored; only decay brings the meter down.
    meter.setLevel(-40.0f);
    EXPECT_EQ(meter.getLevel(), -10.0f);
    meter.setLevel(3.0f);
    EXPECT_EQ(meter.fillFraction(meter.getLevel()), 1.0f);
}

// After 40 ticks the meter rests at -31. NaN, both infinities, 0 and -1 as linear peaks must all
// leave it there.
TEST(LevelMeter, PeaksThatAreNotFiniteCountAsZero)
{
    RLevelMeter meter(solid(2, 14));
    for (int i = 0; i < 40; ++i)
        meter.decay();
    const float rest = meter.getLevel();
    for (const float peak : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 0.0f, -1.0f })
    {
        meter.setLinearLevel(peak);
        EXPECT_EQ(meter.getLevel(), rest) << peak;
        // Only the non-finite peaks go through setLevel as well, because 0 and -1 are valid
        // decibel levels there and would move the meter.
        if (!std::isfinite(peak))
        {
            meter.setLevel(peak);
            EXPECT_EQ(meter.getLevel(), rest) << peak;
        }
    }
    meter.setLinearLevel(0.5f);
    // A linear 0.5 is 20 * log10(0.5), about -6.0206 dB.
    EXPECT_NEAR(meter.getLevel(), -6.0206f, 1e-3);
}

// In every case the maximum is not above the minimum. The meter must still end with maximum >
// minimum, a fill fraction within 0..1 for levels far outside the range, and a frame index below
// the frame count; snapshot is then run on it.
TEST(LevelMeter, RangeNeverCollapses)
{
    const struct
    {
        float minimum, maximum;
    } cases[] = { { 10.0f, 5.0f }, { 0.0f, 0.0f }, { -5.0f, -5.0f }, { 3.0f, -100.0f } };
    for (const auto& c : cases)
    {
        RVUMeter vu(solid(10, 100));
        vu.setMinimum(c.minimum);
        vu.setMaximum(c.maximum);
        EXPECT_GT(vu.getMaximum(), vu.getMinimum());
        for (float level : { -200.0f, c.minimum, c.maximum, 200.0f })
        {
            const float phi = vu.fillFraction(level);
            EXPECT_TRUE(phi >= 0.0f && phi <= 1.0f);
        }
        const int k = vu.getFrameIndex();
        EXPECT_TRUE(k >= 0 && k < vu.getFrameCount());
        snapshot(vu);
    }
}

// Wider than tall is horizontal; a square image counts as vertical.
TEST(LevelMeter, ImageShapes)
{
    EXPECT_FALSE(RLevelMeter(solid(2, 14)).isHorizontal());
    EXPECT_TRUE(RLevelMeter(solid(14, 2)).isHorizontal());
    EXPECT_FALSE(RLevelMeter(solid(5, 5)).isHorizontal());
}

TEST(LevelMeter, VUFrameCountsStayWithinTheImage)
{
    // Wider than tall: one frame, never zero.
    RVUMeter wide(solid(100, 30));
    EXPECT_EQ(wide.getFrameCount(), 1);
    EXPECT_EQ(wide.getFrameIndex(), 0);
    snapshot(wide);
    // More frames than rows: refused.
    RVUMeter tall(solid(4, 40));
    tall.setFrameCount(41);
    // Forty-one frames cannot fit in 40 rows, so the request is refused and the earlier count of
    // 10 stays.
    EXPECT_EQ(tall.getFrameCount(), 10);
    tall.setFrameCount(40);
    EXPECT_EQ(tall.getFrameCount(), 40);
    // Forty rows over 40 frames leaves one row per frame.
    EXPECT_EQ(tall.getHeight(), 1);
    snapshot(tall);
}

// The driver is a process-wide instance. It must hold no meters before the test starts, so a meter
// leaked by an earlier test fails here. The first meter starts the 50 ms timer, and the timer
// keeps running until the last meter is gone.
TEST(LevelMeterDriver, RunsExactlyWhileMetersExist)
{
    auto* driver = RLevelMeterDriver::getInstance();
    const int before = driver->getNumMeters();
    ASSERT_EQ(before, 0);
    EXPECT_FALSE(driver->isTimerRunning());
    {
        auto a = std::make_unique<RLevelMeter>(solid(2, 14));
        EXPECT_TRUE(driver->isTimerRunning());
        EXPECT_EQ(driver->getTimerInterval(), 50);
        auto b = std::make_unique<RVUMeter>(solid(10, 100));
        EXPECT_EQ(driver->getNumMeters(), 2);
        // The callback is called directly instead of waiting on the timer, so each meter decays
        // exactly once, from 0 to -1.
        driver->timerCallback();
        EXPECT_EQ(a->getLevel(), -1.0f);
        EXPECT_EQ(b->getLevel(), -1.0f);
        a.reset();
        EXPECT_TRUE(driver->isTimerRunning());
    }
    EXPECT_EQ(driver->getNumMeters(), 0);
    EXPECT_FALSE(driver->isTimerRunning());
}

// Trace of the notifications. Setting 1 is unchanged, which shows the fader starts at 1, and
// nothing is sent. 0.25 sends false, the second argument. 2 is clamped to 1, which differs from
// 0.25, so it sends true. 0.5 with notify off sends nothing. NaN is ignored and 0.5 stays. -3 is
// clamped to 0 and sends true.
TEST(Fader, ValueChangesAndNotification)
{
    RFader fader;
    DelegateLog log;
    fader.setDelegate(&log);
    fader.setValue(1.0f, true, true); // unchanged: nothing
    EXPECT_TRUE(log.flags.empty());
    fader.setValue(0.25f, false, true);
    fader.setValue(2.0f, true, true); // differs, clamped to 1
    fader.setValue(0.5f, true, false);
    fader.setValue(std::numeric_limits<float>::quiet_NaN(), true, true);
    EXPECT_EQ(fader.getValue(), 0.5f);
    fader.setValue(-3.0f, true, true);
    EXPECT_EQ(fader.getValue(), 0.0f);
    EXPECT_EQ(log.flags, (std::vector<bool>{ false, true, true }));
}

// The fader is 200 pixels long with a 34-pixel handle, which leaves 166 pixels of travel; the top
// is 1. A position of 83 is half of 166, which gives 0.5.
TEST(Fader, MouseWheelAndDoubleClick)
{
    juce::Image handle = solid(10, 34);
    RFader fader;
    fader.setHandleImage(handle);
    fader.setBounds(0, 0, 10, 200);
    DelegateLog log;
    fader.setDelegate(&log);
    FaderEvents ev;

    // A release at y = 83 without grabbing the handle jumps to 0.5.
    fader.mouseDown(ev.at(fader, 5, 83, 5, 83));
    // A click beside the handle moves nothing until release, and the release sends true.
    fader.mouseUp(ev.at(fader, 5, 83, 5, 83));
    EXPECT_FLOAT_EQ(fader.getValue(), 0.5f);
    ASSERT_EQ(log.flags.size(), 1u);
    EXPECT_TRUE(log.flags[0]);

    // Grab the handle at value 1 and drag 83 down: 0.5; each step notifies false, release nothing.
    fader.setValue(1.0f, true, false);
    log.flags.clear();
    fader.mouseDown(ev.at(fader, 5, 10, 5, 10));
    // Drag distances are taken from the down point at y = 10: first 40 pixels, then 83, which is
    // half the travel and takes 1 to 0.5.
    fader.mouseDrag(ev.at(fader, 5, 50, 5, 10));
    fader.mouseDrag(ev.at(fader, 5, 93, 5, 10));
    fader.mouseUp(ev.at(fader, 5, 93, 5, 10));
    EXPECT_FLOAT_EQ(fader.getValue(), 0.5f);
    EXPECT_EQ(log.flags, (std::vector<bool>{ false, false }));

    // The wheel past the top sets 1 and still notifies.
    log.flags.clear();
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.8f;
    fader.mouseWheelMove(ev.at(fader, 5, 5, 5, 5), wheel);
    EXPECT_EQ(fader.getValue(), 1.0f);
    // A second wheel move at 1 leaves the value unchanged but still notifies, unlike setValue.
    fader.mouseWheelMove(ev.at(fader, 5, 5, 5, 5), wheel);
    EXPECT_EQ(fader.getValue(), 1.0f);
    EXPECT_EQ(log.flags, (std::vector<bool>{ true, true }));

    // Double click goes back to 1.
    fader.setValue(0.25f, true, false);
    log.flags.clear();
    fader.mouseDoubleClick(ev.at(fader, 5, 5, 5, 5, 2));
    EXPECT_EQ(fader.getValue(), 1.0f);
    EXPECT_EQ(log.flags, (std::vector<bool>{ true }));
}

// The travel is zero or negative in each case: a length equal to the handle, shorter than it,
// zero, or zero with no handle at all. Dragging and clicking must leave the starting value of 1,
// not a value divided by zero travel.
TEST(Fader, WithoutTravelTheValueStaysDefined)
{
    const struct
    {
        int length, handle;
    } cases[] = { { 34, 34 }, { 20, 34 }, { 0, 34 }, { 0, 0 } };
    for (const auto& c : cases)
    {
        RFader fader;
        fader.setHandleImage(c.handle > 0 ? solid(10, c.handle) : juce::Image());
        fader.setBounds(0, 0, 10, c.length);
        DelegateLog log;
        fader.setDelegate(&log);
        FaderEvents ev;
        fader.mouseDown(ev.at(fader, 5, 3, 5, 3));
        fader.mouseDrag(ev.at(fader, 5, 30, 5, 3));
        fader.mouseUp(ev.at(fader, 5, 30, 5, 3));
        fader.mouseDown(ev.at(fader, 5, 50, 5, 50));
        fader.mouseUp(ev.at(fader, 5, 50, 5, 50));
        const float v = fader.getValue();
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << c.length << " " << c.handle;
        EXPECT_EQ(v, 1.0f);
        snapshot(fader);
    }
}

// The labels follow note / 12 - 2: 60 gives C3, 36 gives C1 and 0 gives C-2. A white key other
// than C, such as 62, gets an empty text, and so does every key once labels are off.
TEST(PlayerKeyboard, NoteLabelsOnlyOnCKeys)
{
    juce::MidiKeyboardState state;
    CPlayerKeyboard keyboard(state);
    EXPECT_TRUE(keyboard.getShowNoteLabels());
    EXPECT_EQ(keyboard.getWhiteNoteText(60), "C3");
    EXPECT_EQ(keyboard.getWhiteNoteText(36), "C1");
    EXPECT_EQ(keyboard.getWhiteNoteText(0), "C-2");
    EXPECT_EQ(keyboard.getWhiteNoteText(62), "");
    keyboard.setShowNoteLabels(false);
    EXPECT_EQ(keyboard.getWhiteNoteText(60), "");
}
