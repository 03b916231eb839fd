/*
 * Builds a player panel from an instrument's layout XML and draws it. loadLayout first removes the
 * previous controls, then decodes the background and parses the layout. It reads every Images
 * element into images and firstImageById and creates one control per known child tag through
 * createControl. The apply* steps then copy attributes onto each control and into its properties
 * under the attribute names. Last, decoded images that no control names are dropped. When an
 * editor is given, it listens to the keyboard state, knobs, combos and buttons, and is the faders'
 * delegate; layout sizes, counts and text lengths are held to the layout_limits caps.
 */
#include "editor/CPlayerGUI.h"

#include "MInstrument.h"
#include "layout/CBuiltInImages.h"
#include "layout/CLayoutAttributes.h"
#include "layout/CLayoutDocument.h"
#include "layout/CLayoutImage.h"
#include "layout/CLayoutLimits.h"

#include <unordered_set>

using layout_attributes::getInt;
using layout_attributes::getText;
using layout_attributes::tagIs;

// These are the colour ids a layout can set. applyColourAttributes reads each one from the
// attribute whose name is the id plus 100, written in decimal.
const std::array<int, 15> CPlayerGUI::skinnableColourIds = {
    juce::Slider::rotarySliderOutlineColourId,
    juce::Slider::rotarySliderFillColourId,
    juce::TextButton::buttonColourId,
    juce::TextButton::buttonOnColourId,
    juce::Label::textColourId,
    juce::MidiKeyboardComponent::whiteNoteColourId,
    juce::MidiKeyboardComponent::blackNoteColourId,
    juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId,
    juce::MidiKeyboardComponent::keyDownOverlayColourId,
    juce::MidiKeyboardComponent::keySeparatorLineColourId,
    juce::ComboBox::textColourId,
    juce::ComboBox::outlineColourId,
    juce::ComboBox::buttonColourId,
    juce::ComboBox::arrowColourId,
    juce::ComboBox::backgroundColourId,
};

namespace
{
constexpr juce::uint32 noInstrumentColour = 0xffd3d3d3;
constexpr int fallbackWidth = 600, fallbackHeight = 250;

int imageIdOf(const juce::Image& image)
{
    // An image's id is its element's tag name, which readImages stores under "path" and this
    // function parses back.
    return layout_attributes::parseInt(image.getProperties()->getWithDefault("path", juce::var()).toString());
}

juce::StringArray comboItemsFor(const juce::var& code)
{
    // A code that matches no entry gives an empty list, and so an empty combo.
    auto is = [&code](int c) { return code == juce::var(c); };
    if (is(1)) return { "Low", "Mid", "High" };
    if (is(2)) return { "Normal", "Weak", "Strong" };
    if (is(3)) return { "Poly", "Mono", "Legato" };
    if (is(4)) return { "Triangle", "Sin", "Saw", "Square", "Exponent" };
    if (is(5)) return { "None", "Pitch", "Expression", "Pan" };
    if (is(6)) return { "None", "Mod Wheel", "After Touch", "Velocity" };
    if (is(7)) return { "None", "Low Pass", "High Pass" };
    if (is(100)) return { "Always", "Channel", "Note", "Controller", "Program", "Manual" };
    if (is(101)) return { "Stack", "Round Robin", "Random Robin", "Total Random" };
    if (is(102))
    {
        juce::StringArray channels;
        for (int i = 1; i <= 16; ++i)
            channels.add(juce::String(i));
        return channels;
    }
    if (is(200) || is(201))
        return { "Use time", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/2 Triplet (1/3)",
                 "1/4 Triplet (1/6)", "1/8 Triplet (1/12)", "1/16 Triplet (1/24)", "1/32 Triplet (1/48)",
                 "1/64 Triplet (1/96)" };
    return {};
}
} // namespace

CPlayerGUI::CPlayerGUI(MInstrument* instrumentToShow, CPlayerGUIListener* editorToNotify)
    : instrument(instrumentToShow), editor(editorToNotify)
{
    // Removing before adding means the editor is never registered twice.
    if (editor != nullptr)
    {
        keyboardState.removeListener(editor);
        keyboardState.addListener(editor);
    }
    setOpaque(true);
}

CPlayerGUI::~CPlayerGUI()
{
    // Children are detached from the panel before clearControls empties the lists that hold them.
    for (int i = getNumChildComponents(); --i >= 0;)
        removeChildComponent(i);
    clearControls();
    if (editor != nullptr)
        keyboardState.removeListener(editor);
}

void CPlayerGUI::reportLayoutError(const juce::String& title, const juce::String& message)
{
    // The error is kept so that it can be read back after the callback runs, or when no callback
    // is set.
    lastErrorTitle = title;
    lastErrorMessage = message;
    if (onLayoutError)
        onLayoutError(title, message);
}

bool CPlayerGUI::loadLayout()
{
    for (int i = getNumChildComponents(); --i >= 0;)
        removeChildComponent(i);
    clearControls();
    lastErrorTitle.clear();
    lastErrorMessage.clear();

    background = {};
    if (instrument != nullptr && instrument->imageSize > 0)
    {
        // The declared image size is capped at the bytes actually held, so load never reads past
        // the end of the vector.
        const size_t size = std::min(static_cast<size_t>(instrument->imageSize), instrument->image.size());
        background = layout_image::load(instrument->image.data(), size);
    }
    else
        background = builtin_images::background();

    juce::String parseError;
    auto root = layout_document::parse(instrument != nullptr ? instrument->layoutXml : std::string(), parseError);
    // The layout is refused when parsing failed or the root tag is not Player. The old controls
    // are already gone at this point, so the panel is left empty.
    const bool refused = root == nullptr || !tagIs(*root, "Player");
    if (refused)
    {
        // A panel that never had a size keeps the editor usable.
        if (getWidth() == 0 && getHeight() == 0)
            setSize(fallbackWidth, fallbackHeight);
        if (root == nullptr)
            reportLayoutError("Layout XML Format Error", parseError);
        else
            reportLayoutError("Brisolt Sampler Player", "No Player Node found");
        return false;
    }

    // A missing width or height falls back to 600 by 250. Both are held within 0 to maxPanelSide,
    // and the current position is kept.
    const int h = juce::jlimit(0, layout_limits::maxPanelSide, getInt(*root, "height", 250));
    const int w = juce::jlimit(0, layout_limits::maxPanelSide, getInt(*root, "width", 600));
    setBounds(getX(), getY(), w, h);
    website = getText(*root, "website");

    // The image element count is shared across all Images elements, and the text budget is shared
    // across all controls through applyTextAttribute.
    image_decoder::Budget imageBudget;
    int imageElementsLeft = layout_limits::maxImages;
    textLengthLeft = layout_limits::maxLayoutTextLength;
    for (auto* child : root->getChildIterator())
    {
        // Images are read where they stand in the document. A control placed before the Images
        // element that holds its image finds nothing at creation, so it takes its built-in image
        // or, for a knob, none.
        if (tagIs(*child, "Images"))
        {
            readImages(*child, imageBudget, imageElementsLeft);
            continue;
        }
        // Reaching maxControls ends the whole walk, so Images elements after that point are not
        // read either.
        if (allControls.size() >= layout_limits::maxControls)
            break;
        auto* control = createControl(*child);
        if (control == nullptr)
            continue;
        // These steps run in this order on every control, and each one picks the control types it
        // acts on. applyFlagAttribute can undo the keyboard note labels and the fader orientation
        // that createControl set.
        applyBounds(*control, *child, 50, 50);
        applyJustificationAttribute(*control, *child);
        applyFontAttributes(*control, *child);
        applyRangeAttribute(*control, *child);
        applyNoteAttribute(*control, *child);
        applyColourAttributes(*control, *child);
        applyTextAttribute(*control, *child);
        applyFlagAttribute(*control, *child);
        applyControlCode(*control, *child);
        applyFrameCountAttribute(*control, *child);
        control->setVisible(true);
        addChildComponent(control);
        allControls.add(control);
    }

    const juce::uint32 colour = instrument != nullptr ? instrument->settings.colour : 0;
    // Only a colour with a non-zero alpha byte is used. It goes into the default LookAndFeel, so
    // it reaches every component drawn with it, not just this panel.
    if ((colour >> 24) != 0)
    {
        auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
        lf.setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(colour));
        lf.setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(colour).contrasting(1.0f));
    }

    // Controls have already received any built-in image they use, so the cache is emptied here.
    for (auto& image : builtInImages)
        image = {};
    pruneUnusedImages();
    repaint();
    return true;
}

juce::Image CPlayerGUI::builtIn(BuiltIn which)
{
    // Each BuiltIn value has one slot, filled on first use and reused until loadLayout clears it.
    auto& image = builtInImages[static_cast<int>(which)];
    if (!image.isValid())
    {
        switch (which)
        {
            case BuiltIn::button: image = builtin_images::buttonStrip(); break;
            case BuiltIn::vuMeter: image = builtin_images::vuFilmstrip(); break;
            case BuiltIn::meterBar: image = builtin_images::meterBar(); break;
            case BuiltIn::faderHandle: image = builtin_images::faderHandle(); break;
        }
    }
    return image;
}

void CPlayerGUI::readImages(const juce::XmlElement& imagesElement, image_decoder::Budget& budget, int& elementsLeft)
{
    for (auto* element : imagesElement.getChildIterator())
    {
        // elementsLeft is counted down for every element, even one whose text or image fails. Once
        // it reaches 0, the remaining elements are skipped.
        if (elementsLeft <= 0)
            return;
        --elementsLeft;
        const auto bytes = layout_image::decodeText(element->getAllSubText());
        if (!bytes)
            continue;
        auto image = layout_image::load(bytes->getData(), bytes->getSize(), budget);
        if (!image.isValid())
            continue;
        image.getProperties()->set("path", element->getTagName());
        images.add(image);
        // When two elements share an id, emplace keeps the first one's image in the map, while
        // both images stay in images.
        firstImageById.emplace(imageIdOf(image), image);
    }
}

void CPlayerGUI::clearControls()
{
    allControls.clear();
    knobs.clear();
    combos.clear();
    buttons.clear();
    images.clear();
    labels.clear();
    keyboards.clear();
    faders.clear();
    meters.clear();
    firstImageById.clear();
}

juce::Image CPlayerGUI::findImageById(int id) const
{
    const auto found = firstImageById.find(id);
    return found != firstImageById.end() ? found->second : juce::Image();
}

void CPlayerGUI::pruneUnusedImages()
{
    // Collects the ids named in property "1" by knobs, buttons, meters and faders; labels,
    // keyboards and combos name no image.
    std::unordered_set<int> named;
    auto collect = [&named](const auto& controls) {
        for (const auto* c : controls)
            if (const auto* v = c->getProperties().getVarPointer("1"))
                named.insert(layout_attributes::parseInt(v->toString()));
    };
    collect(knobs);
    collect(buttons);
    collect(meters);
    collect(faders);
    // An image is kept only if some control names its id. Example: with images 3 and 7 and one
    // knob naming 3, only image 3 is left.
    images.removeIf([&named](const juce::Image& image) { return named.count(imageIdOf(image)) == 0; });
    for (auto it = firstImageById.begin(); it != firstImageById.end();)
        it = named.count(it->first) != 0 ? std::next(it) : firstImageById.erase(it);
}

void CPlayerGUI::paint(juce::Graphics& g)
{
    // Opaque: cover every pixel before the instrument's (possibly clear) colour.
    g.fillAll(juce::Colour(noInstrumentColour));
    if (instrument != nullptr)
        g.fillAll(juce::Colour(instrument->settings.colour));
    // The background is stretched over the whole panel, without keeping its proportions.
    if (background.isValid())
        g.drawImageWithin(background, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::stretchToFit);
}

juce::Component* CPlayerGUI::createControl(const juce::XmlElement& element)
{
    // Attribute "1" names the image a control uses, and -1 when the attribute is absent means no
    // image.
    const int id = getInt(element, "1", -1);
    if (tagIs(element, "Label"))
    {
        auto* label = labels.add(new juce::Label());
        if (editor != nullptr)
            if (auto* listener = editor->getLabelMouseListener())
                label->addMouseListener(listener, false);
        return label;
    }
    if (tagIs(element, "keyboard"))
    {
        auto* keyboard = keyboards.add(new CPlayerKeyboard(keyboardState));
        keyboard->setShowNoteLabels(true);
        return keyboard;
    }
    if (tagIs(element, "knob"))
    {
        juce::Slider* knob = nullptr;
        // Without an image, a knob is a plain rotary slider from 0 to 1 with no text box. With
        // one, it is a CKnob showing the image found for that id, which is null when no image has
        // that id.
        if (id == -1)
        {
            knob = new juce::Slider();
            knob->setSliderStyle(juce::Slider::RotaryVerticalDrag);
            knob->setTextBoxStyle(juce::Slider::NoTextBox, true, 0, 0);
            knob->setRange(0.0, 1.0, 0.0);
            knob->getProperties().remove("1");
        }
        else
        {
            auto* filmstripKnob = new CKnob();
            filmstripKnob->setImage(findImageById(id));
            filmstripKnob->getProperties().set("1", id);
            knob = filmstripKnob;
        }
        knobs.add(knob);
        if (editor != nullptr)
            knob->addListener(editor);
        return knob;
    }
    if (tagIs(element, "Combo"))
    {
        auto* combo = combos.add(new juce::ComboBox());
        fillComboItems(*combo, element);
        if (editor != nullptr)
            combo->addListener(editor);
        return combo;
    }
    if (tagIs(element, "Button"))
    {
        juce::Button* button = nullptr;
        if (id == -1)
        {
            button = new juce::TextButton();
            button->getProperties().remove("1");
        }
        else
        {
            auto* imageButton = new juce::ImageButton("button");
            auto strip = findImageById(id);
            if (!strip.isValid())
                strip = builtIn(BuiltIn::button);
            // The strip holds the normal state in its left half and the pressed state in its right
            // half. Example: an 80 by 30 strip gives two 40 by 30 images, while a strip 1 pixel
            // wide gives none.
            const int half = strip.getWidth() / 2;
            const int height = strip.getHeight();
            juce::Image normal, pressed;
            if (half > 0 && height > 0)
            {
                normal = strip.getClippedImage({ 0, 0, half, height });
                pressed = strip.getClippedImage({ half, 0, half, height });
            }
            // No over image is set. The resize to the image's size is later replaced by
            // applyBounds.
            imageButton->setImages(true, false, true, normal, 1.0f, juce::Colour(0x00000000), {}, 1.0f,
                                   juce::Colour(0x00000000), pressed, 1.0f, juce::Colour(0x00000000), 0.0f);
            imageButton->getProperties().set("1", id);
            button = imageButton;
        }
        buttons.add(button);
        if (editor != nullptr)
            button->addListener(editor);
        return button;
    }
    if (tagIs(element, "fader"))
    {
        auto* fader = faders.add(new RFader());
        fader->setVertical(true);
        // Faders start vertical at full value, and applyFlagAttribute then sets their orientation.
        fader->setValue(1.0f, true, true);
        auto handle = findImageById(id);
        fader->setHandleImage(handle.isValid() ? handle : builtIn(BuiltIn::faderHandle));
        fader->setDelegate(editor);
        // Faders and meters store the id even when it is -1.
        fader->getProperties().set("1", id);
        return fader;
    }
    if (tagIs(element, "meter"))
    {
        auto image = findImageById(id);
        auto* meter = meters.add(new RLevelMeter(image.isValid() ? image : builtIn(BuiltIn::meterBar)));
        meter->getProperties().set("1", id);
        return meter;
    }
    if (tagIs(element, "vu"))
    {
        auto image = findImageById(id);
        auto* meter = meters.add(new RVUMeter(image.isValid() ? image : builtIn(BuiltIn::vuMeter)));
        meter->getProperties().set("1", id);
        return meter;
    }
    return nullptr;
}

void CPlayerGUI::applyBounds(juce::Component& control, const juce::XmlElement& element, int defaultWidth, int defaultHeight)
{
    using namespace layout_limits;
    // Positions may be negative, within plus or minus maxControlPosition. Sizes are held between 0
    // and maxControlSide, and loadLayout passes 50 by 50 as the defaults.
    const int x = juce::jlimit(-maxControlPosition, maxControlPosition, getInt(element, "x", 0));
    const int y = juce::jlimit(-maxControlPosition, maxControlPosition, getInt(element, "y", 0));
    const int w = juce::jlimit(0, maxControlSide, getInt(element, "width", defaultWidth));
    const int h = juce::jlimit(0, maxControlSide, getInt(element, "height", defaultHeight));
    control.setBounds(x, y, w, h);
}

void CPlayerGUI::applyJustificationAttribute(juce::Component& control, const juce::XmlElement& element)
{
    auto* label = dynamic_cast<juce::Label*>(&control);
    if (label == nullptr)
        return;
    const int j = getInt(element, "5", 0);
    // Attribute "5" holds raw justification flags. The label is repainted only when the flags
    // change, but the value is stored on every label.
    if (label->getJustificationType().getFlags() != j)
    {
        label->setJustificationType(juce::Justification(j));
        label->repaint();
    }
    control.getProperties().set("5", j);
}

void CPlayerGUI::applyFontAttributes(juce::Component& control, const juce::XmlElement& element)
{
    const juce::String typeface = getText(element, "6", "<Sans-Serif>");
    // A missing or NaN height becomes 12.
    double height = element.hasAttribute("7") ? element.getStringAttribute("7").getDoubleValue() : 12.0;
    if (std::isnan(height))
        height = 12.0;
    // The framework's own limits, applied before the narrowing to float.
    if (auto* label = dynamic_cast<juce::Label*>(&control))
        label->setFont(juce::Font(typeface, "Regular", static_cast<float>(juce::jlimit(0.1, 10000.0, height))));
    // The properties keep the typeface and the height before the clamp, on every control type.
    control.getProperties().set("6", typeface);
    control.getProperties().set("7", height);
}

void CPlayerGUI::applyRangeAttribute(juce::Component& control, const juce::XmlElement& element)
{
    const juce::String text = getText(element, "4");
    if (text.isEmpty())
        return;
    const int comma = text.indexOfChar(',');
    // The text is "low,high". Without a comma, the whole text is low and high is parsed from an
    // empty string.
    const juce::String a = comma < 0 ? text : text.substring(0, comma);
    const juce::String b = comma < 0 ? juce::String() : text.substring(comma + 1);
    const int low = layout_attributes::parseInt(a), high = layout_attributes::parseInt(b);
    if (auto* keyboard = dynamic_cast<CPlayerKeyboard*>(&control))
    {
        // The values are compared unclamped. Example: "100,20" is clamped to 100 and 20, swapped
        // to 20 to 100, and then set.
        if (low != keyboard->getRangeStart() || high != keyboard->getRangeEnd())
        {
            int lo = juce::jlimit(0, 127, low), hi = juce::jlimit(0, 127, high);
            if (lo > hi) // a reversed range is taken the right way round
                std::swap(lo, hi);
            keyboard->setAvailableRange(lo, hi);
        }
    }
    else if (auto* vu = dynamic_cast<RVUMeter*>(&control))
    {
        // A VU meter takes the values as given, with no clamp or swap.
        vu->setMinimum(static_cast<float>(low));
        vu->setMaximum(static_cast<float>(high));
    }
    control.getProperties().set("4", text);
}

void CPlayerGUI::applyNoteAttribute(juce::Component& control, const juce::XmlElement& element)
{
    const juce::String text = getText(element, "10");
    if (text.isEmpty() || dynamic_cast<juce::Button*>(&control) == nullptr)
        return;
    int note = layout_attributes::parseInt(text);
    // Only buttons keep a note, and a parsed 0 becomes 60.
    if (note == 0)
        note = 60;
    control.getProperties().set("10", note);
}

void CPlayerGUI::applyColourAttributes(juce::Component& control, const juce::XmlElement& element)
{
    for (const int id : skinnableColourIds)
    {
        // Example: a colour id of 500 would be read from the attribute named "600".
        const juce::String name(id + 100);
        // The whole text: only its last eight digits count, and nothing of it is kept.
        const juce::String text = element.getStringAttribute(name);
        if (text.isEmpty())
            continue;
        const juce::uint32 c = layout_attributes::parseHex(text);
        control.setColour(id, juce::Colour(c));
        // The stored text is the parsed colour in hex, not the attribute as written.
        control.getProperties().set(name, juce::String::toHexString(static_cast<int>(c)));
    }
}

void CPlayerGUI::applyTextAttribute(juce::Component& control, const juce::XmlElement& element)
{
    // textLengthLeft caps the text of all controls together. Example: with 10 characters left, a
    // 25-character text keeps 10, and every later control gets an empty text.
    const juce::String text = getText(element, "8").substring(0, textLengthLeft);
    textLengthLeft -= text.length();
    if (auto* button = dynamic_cast<juce::Button*>(&control))
        button->setButtonText(text);
    else if (auto* label = dynamic_cast<juce::Label*>(&control))
        label->setText(text, juce::dontSendNotification);
    control.getProperties().set("8", text);
}

void CPlayerGUI::applyFlagAttribute(juce::Component& control, const juce::XmlElement& element)
{
    // The one flag sets toggling for a button, note labels for a keyboard and fade mode for an
    // RLevelMeter; when true, it turns a fader away from vertical.
    const bool b = layout_attributes::parseBool(getText(element, "3"));
    if (auto* button = dynamic_cast<juce::Button*>(&control))
        button->setClickingTogglesState(b);
    else if (auto* keyboard = dynamic_cast<CPlayerKeyboard*>(&control))
        keyboard->setShowNoteLabels(b);
    else if (auto* meter = dynamic_cast<RLevelMeter*>(&control))
        meter->setFadeMode(b);
    else if (auto* fader = dynamic_cast<RFader*>(&control))
        fader->setVertical(!b);
    control.getProperties().set("3", b);
}

void CPlayerGUI::applyControlCode(juce::Component& control, const juce::XmlElement& element)
{
    const juce::String s9 = getText(element, "9", "-1");
    // Attribute "9" is stored only when it is present and not "-1".
    if (s9 != "-1")
        control.getProperties().set("9", s9);
    const int v = getInt(element, "2", -1);
    // When "2" is negative or missing, its text, if any, is stored as the property; a value of 0
    // or more is stored as an int.
    if (v < 0)
    {
        const juce::String text = getText(element, "2");
        if (text.isNotEmpty())
            control.getProperties().set("2", text);
        return;
    }
    control.getProperties().set("2", v);
    if (auto* keyboard = dynamic_cast<CPlayerKeyboard*>(&control))
    {
        if (v != keyboard->getMidiChannel())
        {
            // The channel is compared unclamped and then set within 1 to 16. Example: 0 becomes
            // channel 1.
            keyboard->setMidiChannel(juce::jlimit(1, 16, v));
        }
    }
}

void CPlayerGUI::applyFrameCountAttribute(juce::Component& control, const juce::XmlElement& element)
{
    const int n = getInt(element, "11", 0);
    // A value of 0, or a missing attribute, leaves the frame count and the properties untouched.
    if (n == 0)
        return;
    if (auto* vu = dynamic_cast<RVUMeter*>(&control))
        vu->setFrameCount(n);
    else if (auto* knob = dynamic_cast<CKnob*>(&control))
        knob->setFrameCount(n);
    control.getProperties().set("11", n);
}

void CPlayerGUI::fillComboItems(juce::ComboBox& combo, const juce::XmlElement& element)
{
    // The code has to be read here, before the items are added. loadLayout's later call to
    // applyControlCode sets the same properties again.
    applyControlCode(combo, element);
    const auto* code = combo.getProperties().getVarPointer("2");
    if (code == nullptr)
        return;
    const auto items = comboItemsFor(*code);
    // Item ids start at 1 because the framework's combo box keeps id 0 for no selection.
    for (int i = 0; i < items.size(); ++i)
        combo.addItem(items[i], i + 1);
}
