#pragma once
// Building player panels from layout texts in tests.
#include "CPlayerGUI.h"
#include "MInstrument.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace interface_test
{

// Records what the panel reports to its editor.
struct FakeEditor : CPlayerGUIListener, juce::MouseListener
{
    int sliderChanges = 0, comboChanges = 0, buttonClicks = 0, noteOns = 0;
    std::vector<bool> faderFlags;
    void sliderValueChanged(juce::Slider*) override { ++sliderChanges; }
    void comboBoxChanged(juce::ComboBox*) override { ++comboChanges; }
    void buttonClicked(juce::Button*) override { ++buttonClicks; }
    void handleNoteOn(juce::MidiKeyboardState*, int, int, float) override { ++noteOns; }
    void handleNoteOff(juce::MidiKeyboardState*, int, int, float) override {}
    void faderValueChanged(RFader*, bool flag) override { faderFlags.push_back(flag); }
    juce::MouseListener* getLabelMouseListener() override { return this; }
};

// One engine for all tests: its worker thread is shared anyway.
MInstrument& sharedInstrument();

struct Panel
{
    // image: the instrument's own background image file, none when empty.
    explicit Panel(const std::string& layout, FakeEditor* editor = nullptr, juce::uint32 colour = 0,
                   const juce::MemoryBlock& image = {});
    ~Panel();
    CPlayerGUI gui;
    bool loaded = false;
    std::vector<std::pair<juce::String, juce::String>> errors;
};

// A solid image in the framework's 6-bit text form of its PNG file.
juce::String pngText(int width, int height, juce::Colour colour);
juce::String pngText(const juce::Image& image);
// A vertical strip of frames, frame i filled with colours[i].
juce::Image stripImage(int frameWidth, int frameHeight, const std::vector<juce::Colour>& colours, bool vertical);
juce::Colour frameColour(int i);

juce::Image snapshot(juce::Component& c);
std::string layoutWith(const std::string& body, const std::string& root = "<Player width=\"300\" height=\"200\">");

} // namespace interface_test
