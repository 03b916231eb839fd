#pragma once
// The player panel: a component built from the instrument's layout document
// (size, website, images, controls). It owns its controls and their images and
// keeps the note state its keyboards share across rebuilds.
#include "editor/CPlayerGUIListener.h"
#include "editor/CPlayerKeyboard.h"
#include "layout/CLayoutLimits.h"
#include "widgets/CKnob.h"
#include "widgets/RFader.h"
#include "widgets/RLevelMeter.h"
#include "widgets/RVUMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <unordered_map>

class MInstrument;
namespace image_decoder
{
struct Budget;
}

class CPlayerGUI : public juce::Component
{
public:
    // The colour ids a layout may set on a control; attribute name = id + 100.
    static const std::array<int, 15> skinnableColourIds;

    // editor may be null (no listeners are attached then).
    CPlayerGUI(MInstrument* instrument, CPlayerGUIListener* editor);
    ~CPlayerGUI() override;

    // Rebuilds the whole panel from the instrument's image, layout and colour.
    // Message thread; the caller keeps the instrument's structure from being
    // rebuilt meanwhile. Returns false when the layout was refused (the error
    // went to onLayoutError).
    bool loadLayout();
    void clearControls();
    juce::Image findImageById(int id) const;
    void pruneUnusedImages();

    void paint(juce::Graphics& g) override;
    void mouseDoubleClick(const juce::MouseEvent&) override {}

    // Control factory and attribute appliers, in the order loadLayout runs them.
    juce::Component* createControl(const juce::XmlElement& element);
    void applyBounds(juce::Component& control, const juce::XmlElement& element, int defaultWidth, int defaultHeight);
    void applyJustificationAttribute(juce::Component& control, const juce::XmlElement& element);
    void applyFontAttributes(juce::Component& control, const juce::XmlElement& element);
    void applyRangeAttribute(juce::Component& control, const juce::XmlElement& element);
    void applyNoteAttribute(juce::Component& control, const juce::XmlElement& element);
    void applyColourAttributes(juce::Component& control, const juce::XmlElement& element);
    void applyTextAttribute(juce::Component& control, const juce::XmlElement& element);
    void applyFlagAttribute(juce::Component& control, const juce::XmlElement& element);
    void applyControlCode(juce::Component& control, const juce::XmlElement& element);
    void applyFrameCountAttribute(juce::Component& control, const juce::XmlElement& element);
    void fillComboItems(juce::ComboBox& combo, const juce::XmlElement& element);

    // Layout errors (title, message). The panel shows no dialog itself: the
    // editor hands them on, to be shown after the call that builds it.
    std::function<void(const juce::String& title, const juce::String& message)> onLayoutError;
    // The last error reported by loadLayout (empty after a successful build).
    juce::String lastErrorTitle, lastErrorMessage;

    juce::MidiKeyboardState keyboardState;
    juce::OwnedArray<CPlayerKeyboard> keyboards;
    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::Slider> knobs;
    juce::OwnedArray<juce::ComboBox> combos;
    juce::OwnedArray<juce::Button> buttons;
    juce::OwnedArray<RFader> faders;
    juce::OwnedArray<RLevelMeter> meters;
    juce::Array<juce::Image> images;
    juce::Array<juce::Component*> allControls;
    juce::Image background;
    juce::String website;
    MInstrument* instrument = nullptr;
    CPlayerGUIListener* editor = nullptr;

private:
    // Built-in images, decoded at most once per build and shared by the controls.
    enum class BuiltIn { button, vuMeter, meterBar, faderHandle };
    juce::Image builtIn(BuiltIn which);
    juce::Image builtInImages[4];

    void reportLayoutError(const juce::String& title, const juce::String& message);
    // Decodes the images of one element while they fit the budget and fewer
    // than the limit of image elements have been read.
    void readImages(const juce::XmlElement& imagesElement, image_decoder::Budget& budget, int& elementsLeft);
    // The first image of each id in images, so that finding one costs no scan.
    std::unordered_map<int, juce::Image> firstImageById;
    // What the label and button texts of the layout being built may still take.
    int textLengthLeft = layout_limits::maxLayoutTextLength;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPlayerGUI)
};
