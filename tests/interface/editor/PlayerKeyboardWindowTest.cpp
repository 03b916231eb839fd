// The panel's keyboard in a window (needs a display: runs on an Xvfb server of
// its own): a key held with the mouse when the keyboard goes (its editor
// closes, its panel is rebuilt) is released, so its note does not hang.
#include "CPlayerKeyboard.h"

#include <gtest/gtest.h>

namespace
{

struct HeardNotes : juce::MidiKeyboardState::Listener
{
    void handleNoteOn(juce::MidiKeyboardState*, int, int note, float) override { ons.add(note); }
    void handleNoteOff(juce::MidiKeyboardState*, int, int note, float) override { offs.add(note); }
    juce::Array<int> ons, offs;
};

TEST(PlayerKeyboard, AKeyHeldWhenTheKeyboardGoesIsReleased)
{
    juce::MidiKeyboardState state;
    HeardNotes heard;
    state.addListener(&heard);
    state.noteOn(1, 40, 1.0f); // held by the host, not by this keyboard
    int note = -1;
    {
        CPlayerKeyboard keyboard(state);
        keyboard.setBounds(0, 0, 400, 60);
        keyboard.addToDesktop(0);
        keyboard.setVisible(true);
        // A white key in the middle, pressed and held with the mouse.
        const juce::Point<float> at(200.0f, 55.0f);
        note = keyboard.getNoteAndVelocityAtPosition(at).note;
        ASSERT_GE(note, 0);
        const auto now = juce::Time::getCurrentTime();
        keyboard.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &keyboard,
            &keyboard, now, at, now, 1, false));
        ASSERT_TRUE(state.isNoteOn(1, note));
        EXPECT_TRUE(heard.offs.isEmpty());
    }
    EXPECT_FALSE(state.isNoteOn(1, note));
    EXPECT_EQ(heard.offs, juce::Array<int> { note });
    EXPECT_TRUE(state.isNoteOn(1, 40)) << "only the keyboard's own key";
    state.removeListener(&heard);
}

} // namespace
