// The panel built from layout documents: controls, bounds, properties, colours.
#include "InterfaceTestSupport.h"
#include "CBuiltInImages.h"
#include "lumo_res.h"

#include <gtest/gtest.h>

#include <set>

using namespace interface_test;

namespace
{
std::string defaultLayout()
{
    // The default layout is built in as bytes with a separate size, so it is copied by length, not
    // up to a terminating zero.
    return std::string(reinterpret_cast<const char*>(lumo_res::DefaultLayout_xml), lumo_res::DefaultLayout_xml_size);
}

const char* kindOf(juce::Component* c)
{
    // The first matching cast wins, so an object matching several of these types gets the earlier
    // name; anything else gives '?'.
    if (dynamic_cast<juce::Label*>(c)) return "label";
    if (dynamic_cast<CPlayerKeyboard*>(c)) return "keyboard";
    if (dynamic_cast<CKnob*>(c)) return "filmstrip knob";
    if (dynamic_cast<juce::Slider*>(c)) return "knob";
    if (dynamic_cast<juce::ComboBox*>(c)) return "combo";
    if (dynamic_cast<juce::ImageButton*>(c)) return "image button";
    if (dynamic_cast<juce::TextButton*>(c)) return "text button";
    if (dynamic_cast<RFader*>(c)) return "fader";
    if (dynamic_cast<RVUMeter*>(c)) return "vu";
    if (dynamic_cast<RLevelMeter*>(c)) return "meter";
    return "?";
}
} // namespace

TEST(PlayerLayout, DefaultLayoutBuildsItsControlsInOrder)
{
    FakeEditor editor;
    Panel p(defaultLayout(), &editor);
    ASSERT_TRUE(p.loaded);
    // With no Images section the default panel takes its size from the layout and its background
    // from the built-in 593 x 242 image.
    EXPECT_EQ(p.gui.getWidth(), 593);
    EXPECT_EQ(p.gui.getHeight(), 242);
    EXPECT_TRUE(p.gui.website.isEmpty());
    EXPECT_TRUE(p.gui.images.isEmpty());
    ASSERT_TRUE(p.gui.background.isValid());
    EXPECT_EQ(p.gui.background.getWidth(), 593);
    EXPECT_EQ(p.gui.background.getHeight(), 242);

    struct Expected
    {
        const char* kind;
        juce::Rectangle<int> bounds;
        int code;
    };
    // Each row is a control's kind, bounds and its '2' property as an integer, with -1 for
    // controls that must lack it; the row order is that of allControls, which must also be the
    // child order.
    const Expected expected[] = {
        { "label", { 173, 62, 286, 21 }, 1 },   { "label", { 149, 82, 317, 23 }, 2 },
        { "keyboard", { 9, 180, 574, 60 }, -1 }, { "knob", { 75, 123, 40, 40 }, 101 },
        { "knob", { 148, 124, 40, 40 }, 102 },  { "knob", { 222, 123, 40, 40 }, 103 },
        { "knob", { 309, 124, 40, 40 }, 104 },  { "knob", { 393, 124, 40, 40 }, 2 },
        { "knob", { 477, 124, 40, 40 }, 3 },    { "image button", { 471, 82, 24, 22 }, 9 },
        { "meter", { 479, 67, 2, 14 }, 1 },     { "meter", { 485, 67, 2, 14 }, 2 },
    };
    // Checked first, so the loop never indexes past the expected rows.
    ASSERT_EQ(p.gui.allControls.size(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < p.gui.allControls.size(); ++i)
    {
        SCOPED_TRACE(i);
        auto* c = p.gui.allControls[i];
        EXPECT_STREQ(kindOf(c), expected[i].kind);
        EXPECT_EQ(c->getBounds(), expected[i].bounds);
        EXPECT_TRUE(c->isVisible());
        EXPECT_EQ(c->getParentComponent(), &p.gui);
        EXPECT_EQ(p.gui.getIndexOfChildComponent(c), i);
        // getVarPointer gives null for an absent property, which is how the keyboard's row is
        // checked.
        const auto* code = c->getProperties().getVarPointer("2");
        if (expected[i].code < 0)
            EXPECT_EQ(code, nullptr);
        else
        {
            ASSERT_NE(code, nullptr);
            EXPECT_EQ(static_cast<int>(*code), expected[i].code);
        }
    }
    EXPECT_EQ(p.gui.labels.size(), 2);
    EXPECT_EQ(p.gui.keyboards.size(), 1);
    EXPECT_EQ(p.gui.knobs.size(), 6);
    EXPECT_EQ(p.gui.buttons.size(), 1);
    EXPECT_EQ(p.gui.meters.size(), 2);
    EXPECT_EQ(p.gui.keyboards[0]->getRangeStart(), 36);
    EXPECT_EQ(p.gui.keyboards[0]->getRangeEnd(), 95);
    EXPECT_FALSE(p.gui.keyboards[0]->getShowNoteLabels());
    // The label's colour is applied, while property '16777957' keeps it as the hex text it was
    // given.
    EXPECT_EQ(p.gui.labels[0]->findColour(juce::Label::textColourId).getARGB(), 0xffffffffu);
    EXPECT_EQ(p.gui.labels[0]->getProperties()["16777957"].toString(), "ffffffff");
    EXPECT_EQ(p.gui.knobs[0]->findColour(juce::Slider::rotarySliderOutlineColourId).getARGB(), 0x66dfc4c4u);
    EXPECT_EQ(p.gui.knobs[0]->findColour(juce::Slider::rotarySliderFillColourId).getARGB(), 0x7fdadadcu);
    // Without property '1' the knobs are plain knobs, as kindOf reported above.
    EXPECT_FALSE(p.gui.knobs[0]->getProperties().contains("1"));
    // The button falls back on the built-in strip: 17 x 17 halves.
    auto* button = dynamic_cast<juce::ImageButton*>(p.gui.buttons[0]);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getNormalImage().getWidth(), 17);
    EXPECT_EQ(button->getDownImage().getWidth(), 17);
    EXPECT_EQ(static_cast<int>(button->getProperties()["1"]), 0);
    // Both meters show the built-in 2 x 14 bar.
    EXPECT_EQ(p.gui.meters[0]->getImage().getWidth(), 2);
    EXPECT_EQ(p.gui.meters[0]->getImage().getHeight(), 14);
}

TEST(PlayerLayout, BuiltInImagesHaveTheirSizes)
{
    const struct
    {
        juce::Image image;
        int w, h;
    } cases[] = {
        { builtin_images::background(), 593, 242 }, { builtin_images::buttonStrip(), 34, 17 },
        { builtin_images::vuFilmstrip(), 100, 6000 }, { builtin_images::meterBar(), 2, 14 },
        { builtin_images::faderHandle(), 31, 34 },
    };
    // Each built-in image must decode at its stated size and carry alpha.
    for (const auto& c : cases)
    {
        ASSERT_TRUE(c.image.isValid());
        EXPECT_EQ(c.image.getWidth(), c.w);
        EXPECT_EQ(c.image.getHeight(), c.h);
        EXPECT_TRUE(c.image.hasAlphaChannel());
    }
}

TEST(PlayerLayout, RootAndSizeRules)
{
    // Rows show the root name matched in any case, attribute names matched exactly (WIDTH is
    // ignored, so 600 x 250 holds), non-numbers read as 0, and numbers taken from leading digits
    // after spaces and a sign with the fraction dropped: ' +42px' gives 42 and '7.9' gives 7.
    const struct
    {
        std::string layout;
        bool loads;
        int width, height;
        const char* errorTitle;
    } cases[] = {
        { "<pLaYeR width=\"10\" height=\"20\"/>", true, 10, 20, "" },
        { "<Player/>", true, 600, 250, "" },
        { "<?xml version=\"1.0\"?><!-- made by hand --><Player><!-- c --><label/></Player>", true, 600, 250, "" },
        { "<Player WIDTH=\"10\"/>", true, 600, 250, "" },
        { "<Player width=\"abc\" height=\"  -\"/>", true, 0, 0, "" },
        { "<Player width=\" +42px\" height=\"7.9\"/>", true, 42, 7, "" },
        { "<Panel width=\"10\"/>", false, 600, 250, "Brisolt Sampler Player" },
        { "", false, 600, 250, "Layout XML Format Error" },
        { "<Player><a></Player>", false, 600, 250, "Layout XML Format Error" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.layout);
        Panel p(c.layout);
        // A refused layout leaves the default size, one error and no controls.
        EXPECT_EQ(p.loaded, c.loads);
        EXPECT_EQ(p.gui.getWidth(), c.width);
        EXPECT_EQ(p.gui.getHeight(), c.height);
        if (c.loads)
            EXPECT_TRUE(p.errors.empty());
        else
        {
            ASSERT_EQ(p.errors.size(), 1u);
            EXPECT_EQ(p.errors[0].first, c.errorTitle);
            EXPECT_EQ(p.gui.allControls.size(), 0);
        }
    }
    // The messages name each cause: no input, tags that do not match, and a root other than
    // Player.
    Panel empty("");
    EXPECT_EQ(empty.errors.at(0).second, "not enough input");
    Panel unmatched("<Player><a></Player>");
    EXPECT_EQ(unmatched.errors.at(0).second, "unmatched tags");
    Panel other("<Panel/>");
    EXPECT_EQ(other.errors.at(0).second, "No Player Node found");
}

TEST(PlayerLayout, FailedRebuildKeepsThePreviousSize)
{
    Panel p("<Player width=\"321\" height=\"123\"><label/></Player>");
    ASSERT_TRUE(p.loaded);
    // The shared engine's layout is replaced directly, so the panel's next loadLayout reads it.
    sharedInstrument().layoutXml = "<nope/>";
    EXPECT_FALSE(p.gui.loadLayout());
    // The failed load removes the old controls but keeps the size the last good layout set.
    EXPECT_EQ(p.gui.getWidth(), 321);
    EXPECT_EQ(p.gui.getHeight(), 123);
    EXPECT_EQ(p.gui.getNumChildComponents(), 0);
    EXPECT_EQ(p.gui.labels.size(), 0);
}

TEST(PlayerLayout, WebsiteAndLatin1Bytes)
{
    // Byte 0xe9 is the character U+00E9, whatever the declaration says.
    Panel p("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Player website=\"http://x.example/caf\xe9\">"
            "<label 8=\"d\xe9j\xe0\"/></Player>");
    // Bytes 0xe9 and 0xe0 must come out as the two-byte UTF-8 forms of those characters, in both
    // the website and the label text.
    ASSERT_TRUE(p.loaded);
    EXPECT_EQ(p.gui.website, juce::String(juce::CharPointer_UTF8("http://x.example/caf\xc3\xa9")));
    EXPECT_EQ(p.gui.labels[0]->getText(), juce::String(juce::CharPointer_UTF8("d\xc3\xa9j\xc3\xa0")));
}

TEST(PlayerLayout, ControlKindsAndTheirProperties)
{
    FakeEditor editor;
    // Image 5 is a 40 x 20 red PNG that the image button at index 4 splits into two 20 x 20
    // halves; the trailing unknown element builds nothing, leaving 12 controls.
    const std::string body = "<Images><5>" + pngText(40, 20, juce::Colours::red).toStdString() + "</5></Images>"
        "<knob/>"                                   // 0 plain knob
        "<knob 1=\"-1\"/>"                          // 1 plain knob
        "<KNOB 1=\"0\"/>"                           // 2 filmstrip knob without an image
        "<Button 8=\"Go\" 3=\"yes\"/>"              // 3 text button
        "<button 1=\"5\" 10=\"zero\"/>"             // 4 image button, note 60
        "<combo 2=\"102\"/>"                        // 5 16 channels
        "<combo 2=\"8\"/>"                          // 6 no items
        "<keyboard 2=\"20\" 4=\" 40, 50\" 3=\"1\"/>" // 7
        "<fader 3=\"t\"/>"                          // 8 horizontal
        "<vu 4=\"-40,6\" 11=\"1\"/>"                // 9
        "<meter 3=\"Y\" 9=\"5\"/>"                  // 10
        "<label 2=\"-7x\" 9=\"-1\" 5=\"36\" 6=\"Serif\" 7=\"20.5\"/>" // 11
        "<unknown/>";
    Panel p(layoutWith(body), &editor);
    ASSERT_TRUE(p.loaded);
    ASSERT_EQ(p.gui.allControls.size(), 12);
    auto& c = p.gui.allControls;
    // prop reads a property of control i, has tests whether it is set at all.
    auto prop = [&](int i, const char* name) { return c[i]->getProperties()[name]; };
    auto has = [&](int i, const char* name) { return c[i]->getProperties().contains(name); };

    // Tag names match in any case; a knob with no '1' or with -1 is plain, with 0 it becomes a
    // filmstrip knob although no image 0 exists.
    EXPECT_STREQ(kindOf(c[0]), "knob");
    EXPECT_STREQ(kindOf(c[1]), "knob");
    EXPECT_STREQ(kindOf(c[2]), "filmstrip knob");
    EXPECT_FALSE(has(0, "1"));
    EXPECT_FALSE(has(1, "1"));
    EXPECT_EQ(static_cast<int>(prop(2, "1")), 0);
    EXPECT_FALSE(has(0, "2"));
    // A control without position or size sits at 0, 0 and is 50 x 50.
    EXPECT_EQ(c[0]->getBounds(), juce::Rectangle<int>(0, 0, 50, 50));

    // A button without '1' is a text button; '3' set makes it toggle, and it gets no note property
    // '10'.
    auto* text = dynamic_cast<juce::TextButton*>(c[3]);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getButtonText(), "Go");
    EXPECT_TRUE(text->getClickingTogglesState());
    EXPECT_FALSE(has(3, "10"));

    auto* image = dynamic_cast<juce::ImageButton*>(c[4]);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getNormalImage().getWidth(), 20);
    EXPECT_EQ(image->getNormalImage().getHeight(), 20);
    EXPECT_EQ(image->getDownImage().getWidth(), 20);
    // 'zero' reads as no number and the note ends at 60, as '0' does in AttributeReadingRules.
    EXPECT_EQ(static_cast<int>(prop(4, "10")), 60);
    EXPECT_EQ(static_cast<int>(prop(4, "1")), 5);

    // Code 102 fills 16 channel items with text and ids 1..16; code 8 has no list and keeps the
    // default width.
    auto* channels = dynamic_cast<juce::ComboBox*>(c[5]);
    ASSERT_EQ(channels->getNumItems(), 16);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(channels->getItemText(i), juce::String(i + 1));
        EXPECT_EQ(channels->getItemId(i), i + 1);
    }
    EXPECT_EQ(dynamic_cast<juce::ComboBox*>(c[6])->getNumItems(), 0);
    EXPECT_EQ(c[6]->getBounds().getWidth(), 50);

    auto* keyboard = dynamic_cast<CPlayerKeyboard*>(c[7]);
    // Channel 20 clamps to 16, yet '2' keeps 20 and '4' keeps its raw text with spaces.
    EXPECT_EQ(keyboard->getMidiChannel(), 16);
    EXPECT_EQ(static_cast<int>(prop(7, "2")), 20);
    EXPECT_EQ(keyboard->getRangeStart(), 40);
    EXPECT_EQ(keyboard->getRangeEnd(), 50);
    EXPECT_TRUE(keyboard->getShowNoteLabels());
    EXPECT_EQ(prop(7, "4").toString(), " 40, 50");

    // '3' as 't' makes the fader horizontal; it starts at 1.0, uses the 31-wide built-in handle
    // and records '1' as -1 when no image is named.
    auto* fader = dynamic_cast<RFader*>(c[8]);
    EXPECT_FALSE(fader->isVertical());
    EXPECT_EQ(fader->getValue(), 1.0f);
    EXPECT_EQ(fader->getHandleImage().getWidth(), 31);
    EXPECT_EQ(static_cast<int>(prop(8, "1")), -1);
    EXPECT_EQ(fader->getDelegate(), &editor);

    auto* vu = dynamic_cast<RVUMeter*>(c[9]);
    ASSERT_NE(vu, nullptr);
    EXPECT_EQ(vu->getMinimum(), -40.0f);
    EXPECT_EQ(vu->getMaximum(), 6.0f);
    // The VU keeps 60 frames although '11' asks for 1; the asked value stays in the property.
    EXPECT_EQ(vu->getFrameCount(), 60);
    EXPECT_EQ(static_cast<int>(prop(9, "11")), 1);

    auto* meter = dynamic_cast<RLevelMeter*>(c[10]);
    // '3' as 'Y' turns on fade mode, and '9' is kept as its text.
    EXPECT_TRUE(meter->isFadeMode());
    EXPECT_EQ(prop(10, "9").toString(), "5");

    auto* label = dynamic_cast<juce::Label*>(c[11]);
    // '2' of '-7x' is kept as text, and '9' of -1 is not stored while the meter's '9' of 5 was.
    EXPECT_EQ(prop(11, "2").toString(), "-7x");
    EXPECT_FALSE(has(11, "9"));
    // Justification 36 is applied as flags and also stored as the number.
    EXPECT_EQ(label->getJustificationType().getFlags(), 36);
    EXPECT_EQ(static_cast<int>(prop(11, "5")), 36);
    EXPECT_EQ(prop(11, "6").toString(), "Serif");
    EXPECT_DOUBLE_EQ(static_cast<double>(prop(11, "7")), 20.5);
    EXPECT_FLOAT_EQ(label->getFont().getHeight(), 20.5f);

    // Every control carries the flag, font and text records.
    for (auto* control : c)
        for (const char* name : { "3", "6", "7", "8" })
            EXPECT_TRUE(control->getProperties().contains(name)) << name;
    // The image is kept because the button names it.
    EXPECT_EQ(p.gui.images.size(), 1);
}

TEST(PlayerLayout, AttributeReadingRules)
{
    const std::string body =
        "<label/>"                                     // 0: defaults
        "<label 2=\"abc\" 16777957=\"123456\"/>"       // 1: code reads 0; colour without alpha
        "<label 16777957=\"#ff-00-ff-00-ff\" 9=\"5\"/>" // 2: every hex digit counts
        "<keyboard 4=\"60\" 2=\"0\"/>"                 // 3: no comma: high end 0
        "<keyboard 4=\"90,30\" 2=\"99\"/>"             // 4: reversed range, channel clamped
        "<button 1=\"3\" 10=\"0\"/>"                   // 5: image button with no such image
        "<vu 4=\"-20,-30\"/>"                          // 6
        "<vu 4=\"0,10\"/>";                            // 7
    Panel p(layoutWith(body));
    ASSERT_EQ(p.gui.allControls.size(), 8);
    auto& c = p.gui.allControls;
    auto* l0 = dynamic_cast<juce::Label*>(c[0]);
    // A bare label has no justification flags, the '<Sans-Serif>' placeholder at height 12, and
    // none of the optional properties.
    EXPECT_EQ(l0->getJustificationType().getFlags(), 0);
    EXPECT_EQ(l0->getProperties()["6"].toString(), "<Sans-Serif>");
    EXPECT_DOUBLE_EQ(static_cast<double>(l0->getProperties()["7"]), 12.0);
    EXPECT_FALSE(l0->getProperties().contains("2"));
    EXPECT_FALSE(l0->getProperties().contains("4"));
    EXPECT_FALSE(l0->getProperties().contains("9"));
    EXPECT_FALSE(l0->getProperties().contains("11"));
    // 'abc' in '2' is stored as the integer 0, not as text.
    EXPECT_EQ(static_cast<int>(c[1]->getProperties()["2"]), 0);
    EXPECT_TRUE(c[1]->getProperties()["2"].isInt());
    // Six hex digits give alpha 0: the value is taken as written, 0x00123456, with no opaque alpha
    // added.
    EXPECT_EQ(c[1]->findColour(juce::Label::textColourId).getARGB(), 0x00123456u);
    EXPECT_EQ(c[1]->getProperties()["16777957"].toString(), "123456");
    // Non-hex characters are skipped and only the low 32 bits of ff00ff00ff survive: 0x00ff00ff.
    EXPECT_EQ(c[2]->findColour(juce::Label::textColourId).getARGB(), 0x00ff00ffu);
    EXPECT_EQ(c[2]->getProperties()["9"].toString(), "5");

    auto* k3 = dynamic_cast<CPlayerKeyboard*>(c[3]);
    // '60' with no comma gives a low end of 60 and a high end of 0, reordered to 0..60; channel 0
    // becomes 1, and for the next keyboard 90,30 becomes 30..90 and 99 becomes 16.
    EXPECT_EQ(k3->getRangeStart(), 0);
    EXPECT_EQ(k3->getRangeEnd(), 60);
    EXPECT_EQ(k3->getMidiChannel(), 1);
    auto* k4 = dynamic_cast<CPlayerKeyboard*>(c[4]);
    EXPECT_EQ(k4->getRangeStart(), 30);
    EXPECT_EQ(k4->getRangeEnd(), 90);
    EXPECT_EQ(k4->getMidiChannel(), 16);

    auto* b = dynamic_cast<juce::ImageButton*>(c[5]);
    // Image 3 does not exist, so the button takes the built-in 17-wide halves, and a note of 0
    // reads as 60.
    EXPECT_EQ(b->getNormalImage().getWidth(), 17);
    EXPECT_EQ(static_cast<int>(b->getProperties()["10"]), 60);

    auto* vu6 = dynamic_cast<RVUMeter*>(c[6]);
    // -20,-30 ends as -20 to 0, while 0,10 is kept as given.
    EXPECT_EQ(vu6->getMinimum(), -20.0f);
    EXPECT_EQ(vu6->getMaximum(), 0.0f);
    auto* vu7 = dynamic_cast<RVUMeter*>(c[7]);
    EXPECT_EQ(vu7->getMinimum(), 0.0f);
    EXPECT_EQ(vu7->getMaximum(), 10.0f);
}

TEST(PlayerLayout, ImagesServeOnlyLaterControlsAndUnusedOnesArePruned)
{
    const auto red = pngText(8, 6, juce::Colours::red).toStdString();
    const auto blue = pngText(10, 4, juce::Colours::blue).toStdString();
    // In order the images are 1 red, 2 blue, x red, a second 2 red, then 3 and 4 whose texts
    // decode to no image.
    const std::string body = "<button 1=\"2\"/>"
                             "<Images><1>" + red + "</1><2>" + blue + "</2><x>" + red + "</x><2>" + red + "</2>"
                             "<3>garbage</3><4>4.AAAA</4></Images>"
                             "<fader 1=\"2\"/><meter 1=\"0\"/>";
    Panel p(layoutWith(body));
    ASSERT_TRUE(p.loaded);
    // The button came before the images: built-in strip.
    auto* b = dynamic_cast<juce::ImageButton*>(p.gui.buttons[0]);
    EXPECT_EQ(b->getNormalImage().getWidth(), 17);
    // The fader finds the first image of id 2.
    EXPECT_EQ(p.gui.faders[0]->getHandleImage().getWidth(), 10);
    // The meter takes the image whose tag is no number (id 0).
    EXPECT_EQ(p.gui.meters[0]->getImage().getWidth(), 8);
    // Image 1 is named by nobody and goes; both images of id 2 and the id-0 one stay.
    ASSERT_EQ(p.gui.images.size(), 3);
    // Kept images keep their tag text as 'path', in document order: 2, x, 2.
    EXPECT_EQ(p.gui.images[0].getProperties()->getWithDefault("path", {}).toString(), "2");
    EXPECT_EQ(p.gui.images[1].getProperties()->getWithDefault("path", {}).toString(), "x");
    EXPECT_EQ(p.gui.images[2].getProperties()->getWithDefault("path", {}).toString(), "2");
    // findImageById returns the first of equal ids, and an invalid image for a pruned one.
    EXPECT_EQ(p.gui.findImageById(2).getWidth(), 10);
    EXPECT_FALSE(p.gui.findImageById(1).isValid());
}

TEST(PlayerLayout, RebuildKeepsHeldNotesAndListeners)
{
    FakeEditor editor;
    Panel p(layoutWith("<keyboard/>"), &editor);
    // The note goes through the panel's keyboard state, which the editor listens to.
    p.gui.keyboardState.noteOn(1, 64, 1.0f);
    EXPECT_EQ(editor.noteOns, 1);
    sharedInstrument().layoutXml = layoutWith("<keyboard/><keyboard/>");
    // The rebuild keeps the state object, its held note and a single registration of the editor,
    // so the next note counts once.
    ASSERT_TRUE(p.gui.loadLayout());
    EXPECT_EQ(p.gui.keyboards.size(), 2);
    EXPECT_TRUE(p.gui.keyboardState.isNoteOn(1, 64));
    p.gui.keyboardState.noteOn(1, 65, 1.0f);
    EXPECT_EQ(editor.noteOns, 2); // listener added once, kept
    // Leaves channel 1 with no held notes before the panel goes.
    p.gui.keyboardState.allNotesOff(1);
}

TEST(PlayerLayout, InstrumentColourSetsPopupHighlightsOnlyWhenNotClear)
{
    // These colours live in the default look and feel, shared by the whole process.
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    {
        // An opaque colour sets the popup highlight and a text colour contrasting with it.
        Panel p(layoutWith(""), nullptr, 0xff336699);
        EXPECT_EQ(lf.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xff336699u);
        EXPECT_EQ(lf.findColour(juce::PopupMenu::highlightedTextColourId), juce::Colour(0xff336699).contrasting(1.0f));
    }
    {
        // A colour with alpha 0 changes nothing, so the value from the block before remains; this
        // block relies on running after it.
        Panel p(layoutWith(""), nullptr, 0x00112233);
        EXPECT_EQ(lf.findColour(juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xff336699u);
    }
}

TEST(PlayerLayout, ComboItemListsByCode)
{
    // Each row is a combo code, its item count and first and last item text; ids run 1..count, and
    // codes 0 and 9 give empty lists.
    const struct
    {
        int code;
        int count;
        const char* first;
        const char* last;
    } cases[] = {
        { 1, 3, "Low", "High" },        { 2, 3, "Normal", "Strong" },   { 3, 3, "Poly", "Legato" },
        { 4, 5, "Triangle", "Exponent" }, { 5, 4, "None", "Pan" },      { 6, 4, "None", "Velocity" },
        { 7, 3, "None", "High Pass" },  { 100, 6, "Always", "Manual" }, { 101, 4, "Stack", "Total Random" },
        { 102, 16, "1", "16" },         { 200, 14, "Use time", "1/64 Triplet (1/96)" },
        { 201, 14, "Use time", "1/64 Triplet (1/96)" }, { 0, 0, "", "" }, { 9, 0, "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        Panel p(layoutWith("<Combo 2=\"" + std::to_string(c.code) + "\"/>"));
        auto* combo = p.gui.combos[0];
        ASSERT_EQ(combo->getNumItems(), c.count);
        if (c.count > 0)
        {
            EXPECT_EQ(combo->getItemText(0), c.first);
            EXPECT_EQ(combo->getItemText(c.count - 1), c.last);
            EXPECT_EQ(combo->getItemId(c.count - 1), c.count);
        }
    }
}

TEST(PlayerLayout, LaterControlsSitAboveEarlierOnes)
{
    Panel p(layoutWith("<label x=\"0\"/><label x=\"10\"/>"));
    // The panel must be visible for getComponentAt to find anything; at 20, 20 both 50-wide labels
    // overlap and the later one is on top.
    p.gui.setVisible(true);
    EXPECT_EQ(p.gui.getIndexOfChildComponent(p.gui.labels[0]), 0);
    EXPECT_EQ(p.gui.getIndexOfChildComponent(p.gui.labels[1]), 1);
    EXPECT_EQ(p.gui.getComponentAt(20, 20), p.gui.labels[1]);
}

TEST(PlayerLayout, DefaultPanelDrawsAPicture)
{
    Panel p(defaultLayout());
    ASSERT_TRUE(p.loaded);
    for (auto* meter : p.gui.meters)
        meter->setLevel(-6.0f);
    const auto shot = snapshot(p.gui);
    ASSERT_EQ(shot.getWidth(), 593);
    ASSERT_EQ(shot.getHeight(), 242);
    // Kept next to the test for a look; it must not be blank or see-through.
    juce::FileOutputStream out(juce::File::getCurrentWorkingDirectory().getChildFile("default-panel.png"));
    if (out.openedOk())
    {
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(shot, out);
    }
    std::set<juce::uint32> colours;
    // Every third pixel in both directions must be opaque, and those samples must hold more than
    // 50 distinct colours.
    for (int y = 0; y < shot.getHeight(); y += 3)
        for (int x = 0; x < shot.getWidth(); x += 3)
        {
            const auto c = shot.getPixelAt(x, y);
            EXPECT_EQ(c.getAlpha(), 255);
            colours.insert(c.getARGB());
        }
    // Over 50 distinct colours rules out a blank or single-colour panel; the point 20, 230 checked
    // next lies in the keyboard's 9, 180, 574 x 60 slot.
    EXPECT_GT(colours.size(), 50u);
    // The keyboard's white keys show in its slot.
    EXPECT_GT(shot.getPixelAt(20, 230).getBrightness(), 0.8f);
}
