// What the player panel's controls do by their control codes: knobs and
// faders bound to instrument and group settings, pitch bend and controllers;
// buttons for commands, switches and notes; combo boxes and labels. The
// editor's refresh sets every control from the engine without notification,
// so that no control writes the engine in return.
//
// Groups are touched only while the engine's structure is held shared: a load
// that rebuilds the groups holds it exclusively, and the editor then leaves
// the engine alone. Active-group and current-group changes go to the audio
// thread as queued requests; so does "all notes off".
#include "CPlyx.h"
#include "MInstrument.h"
#include "MRelaxed.h"
#include "editor/CPlyxGUI.h"
#include "layout/CLayoutDocument.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace
{

// Control code of a control: an integer, or no code (absent, or a text code).
bool integerCode(const juce::Component& control, int& code)
{
    // The control code lives in property "2". Text codes, which buttonClicked opens as web
    // addresses, and values that are not numbers count here as no code, so callers handle them
    // apart from integer codes.
    const juce::var* value = control.getProperties().getVarPointer("2");
    if (value == nullptr || value->isString() || value->isVoid() || !(value->isInt() || value->isInt64()
            || value->isDouble() || value->isBool()))
        return false;
    // A double or bool code is converted by juce::var's int conversion, so a bool gives 0 or 1.
    code = static_cast<int>(*value);
    return true;
}

// -1 stands for no code. It matches no table entry, switch case, group code or controller code
// below, so such a knob shows 0 and gets no double-click default.
int codeOf(const juce::Component& control)
{
    int code = 0;
    return integerCode(control, code) ? code : -1;
}

// Property "9" holds the group mask as text; getGroupsForControl reads it as a decimal bit set.
juce::String maskOf(const juce::Component& control)
{
    return control.getProperties()["9"].toString();
}

// Codes 100 to 107 on knobs and faders address group settings rather than instrument settings.
bool isGroupCode(int code)
{
    return code >= 100 && code <= 107;
}

// Knob codes 200 to 327 send MIDI controllers 0 to 127; for example code 207 becomes controller 7.
constexpr int kFirstControllerCode = 200;
constexpr int kLastControllerCode = 327;
constexpr int kLastMidiController = 127;
// Skew factor given to the glide time (1) and filter cutoff (10) knobs; below 1 it spreads the low
// end of the range over more of the knob's travel.
constexpr double kSkewedKnob = 0.2;
// Velocity of every note-on sent by a note button.
constexpr uint8_t kButtonVelocity = 100;

// The engine's controller number for a knob code, or -1 (also for the codes
// whose number no MIDI message can carry).
int controllerFor(int code)
{
    // Codes outside 200..327 are not controller knobs.
    if (code < kFirstControllerCode || code > kLastControllerCode)
        return -1;
    const int controller = code - kFirstControllerCode;
    return controller <= kLastMidiController ? controller : -1;
}

// Fields by control code, one table per kind of control.
template <typename Block, typename Field>
using FieldTable = std::initializer_list<std::pair<int, Field Block::*>>;

// Linear search of a code-to-member table. It returns the address of the first matching field
// inside block, or nullptr when the code is not listed, so the pointer is valid only while block
// is.
template <typename Block, typename Field>
Field* fieldFor(Block& block, FieldTable<Block, Field> table, int code)
{
    for (const auto& [tableCode, member] : table)
        if (tableCode == code)
            return &(block.*member);
    return nullptr;
}

using S = MInstrumentSettings;
using G = MGroupSettings;

// Instrument settings shown as the field itself (0..1) on a knob.
float* plainField(S& s, int code)
{
    // These knobs store their position itself, with no scaling, in the field, and getControlValue
    // reads it back unchanged.
    return fieldFor<S, float>(s,
        { { 10, &S::filterCutoff }, { 400, &S::distortionDrive }, { 401, &S::distortionGain },
            { 402, &S::distortionMix }, { 405, &S::delayTime }, { 406, &S::delayFeedback }, { 407, &S::delayMix },
            { 408, &S::chorusFrequency }, { 409, &S::chorusMod }, { 410, &S::chorusMix }, { 411, &S::reverbSize },
            { 412, &S::reverbDamping }, { 413, &S::reverbWidth }, { 414, &S::reverbMix } },
        code);
}

float* scaleField(G& g, int code)
{
    // Group envelope scales: the field holds twice the knob position, so a knob at 0.5 stores 1.0
    // and the field ranges from 0 to 2.
    return fieldFor<G, float>(
        g, { { 101, &G::attackScale }, { 102, &G::decayScale }, { 103, &G::sustainScale }, { 104, &G::releaseScale } },
        code);
}

int32_t* switchField(S& s, int code)
{
    // Effect switches on buttons: the field is 1 while the toggle is on and 0 while it is off.
    return fieldFor<S, int32_t>(s,
        { { 200, &S::distortionOn }, { 201, &S::delayOn }, { 202, &S::chorusOn }, { 203, &S::reverbOn },
            { 204, &S::convolutionOn } },
        code);
}

int32_t* comboField(S& s, int code)
{
    // A combo's selected item index is stored directly as the field's value. Codes 200 and 201
    // here are combo codes, unrelated to the controller knobs with the same numbers.
    return fieldFor<S, int32_t>(s,
        { { 1, &S::interpolation }, { 2, &S::velocityCurve }, { 3, &S::voiceMode }, { 4, &S::lfoWaveform },
            { 5, &S::lfoTarget }, { 6, &S::lfoDepthSource }, { 7, &S::filterType }, { 200, &S::delaySyncLeft },
            { 201, &S::delaySyncRight } },
        code);
}

int32_t* groupComboField(G& g, int code)
{
    // Group combos, written to every group in the control's mask.
    return fieldFor<G, int32_t>(g, { { 100, &G::selectionMode }, { 101, &G::zoneChoice }, { 102, &G::outputPair } }, code);
}

bool comboRecomputes(int code)
{
    // Only the LFO waveform, filter type and the two delay sync combos make comboBoxChanged call
    // updateSettings; the other combos just store the index.
    return code == 4 || code == 7 || code == 200 || code == 201;
}


// A note number from the layout that a note button may play, or -1.
int playableNote(const juce::Button& button)
{
    // Property "10" holds the note. Text, no value or any number outside 1..127 gives -1, so note
    // 0 cannot be played from a button.
    const juce::var* value = button.getProperties().getVarPointer("10");
    if (value == nullptr || value->isString())
        return -1;
    const int note = static_cast<int>(*value);
    return note >= 1 && note <= 127 ? note : -1;
}

// Range of both the instrument and the group volume knobs, spanning 36 units linearly.
constexpr double kVolumeMin = -30.0, kVolumeMax = 6.0;

} // namespace

// ---- Value mapping.

double CPlyxGUI::normalisedFromValue(double x, double min, double max)
{
    // Linear map with max at 1 and min at 0. For example volume 0 on -30..6 gives (0 - 6) / 36 + 1
    // = 0.8333, the volume knobs' double-click default.
    return (x - max) / (max - min) + 1.0;
}

double CPlyxGUI::valueFromNormalised(double v, double min, double max)
{
    // Inverse of normalisedFromValue: 0.8333 on -30..6 gives -0.1667 * 36 + 6 = 0.
    return (v - 1.0) * (max - min) + max;
}

double CPlyxGUI::getControlValue(MGroup* group, int code) const
{
    MInstrument& engine = plugin.getEngine();
    const MInstrumentSettings& s = engine.settings;
    // The const_cast only lets the shared table lookup run; the field is only loaded here.
    // Instrument codes are tried first, then controller codes, then group codes.
    if (const float* field = plainField(const_cast<MInstrumentSettings&>(s), code))
        return relaxedLoad(*field);
    switch (code)
    {
    // Each case inverts the store in applyControlValue: glide time 0..1000 maps to 0..1, pan -1..1
    // to 0..1 and LFO rate 0..20 to 0..1.
    case 1: return relaxedLoad(s.glideTime) / 1000.0;
    case 2: return normalisedFromValue(relaxedLoad(s.volume), kVolumeMin, kVolumeMax);
    case 3: return (relaxedLoad(s.pan) + 1.0) * 0.5;
    case 4: return relaxedLoad(s.lfoRate) / 20.0;
    case 5: return relaxedLoad(s.lfoDepth);
    case 6: return relaxedLoad(s.reverbSend);
    // Levels are stored as (v - 1) * 60 and (v - 1) * 30, so a minimum level of -60..0 and a
    // maximum level of -30..0 both map back to 0..1.
    case 7: return relaxedLoad(s.velocityMinLevel) / 60.0 + 1.0;
    case 8: return relaxedLoad(s.velocityMaxLevel) / 30.0 + 1.0;
    // Bend position -1..1 maps to 0..1, with 0.5 at rest.
    case 9: return engine.getBendPosition() * 0.5 + 0.5;
    case 11: return relaxedLoad(s.fixedVelocity) / 127.0;
    default: break;
    }
    // The engine's tracked controller value, 0..127, scaled to 0..1.
    if (const int controller = controllerFor(code); controller >= 0)
        return relaxedLoad(engine.controllerValues[controller]) / 127.0;
    // Group codes need a group; without a mask match or a current group the knob shows 0.
    if (!isGroupCode(code) || group == nullptr)
        return 0.0;
    const MGroupSettings& g = group->settings;
    // Envelope scales of 0..2 show as 0..1.
    if (const float* field = scaleField(const_cast<MGroupSettings&>(g), code))
        return relaxedLoad(*field) * 0.5;
    switch (code)
    {
    case 100: return normalisedFromValue(relaxedLoad(g.volume), kVolumeMin, kVolumeMax);
    case 105: return relaxedLoad(g.releaseDecay) / 1000.0;
    case 106: return (relaxedLoad(g.pan) + 1.0) * 0.5;
    // Transpose -12..12 maps to 0..1; for example +12 gives 1.0 and 0 gives 0.5.
    case 107: return (relaxedLoad(g.transpose) + 12.0) / 24.0;
    default: return 0.0;
    }
}

// Value in 0..1 that Alt+double-click returns a knob to. -1 means the knob has none, and
// refreshKnobsAndFaders then turns double-click return off.
double CPlyxGUI::getControlDefaultValue(int code)
{
    switch (code)
    {
    case 1: case 3: case 9: case 101: case 102: case 103: case 104: case 106: case 107:
    case 400: case 401: case 402: case 408: case 409: case 410: case 411: case 412: case 413: case 414:
    case 407:
        return 0.5;
    case 2: case 100:
        // 1 - 6/36 = 0.8333 is volume 0 on the -30..6 range.
        return 1.0 - 6.0 / 36.0;
    case 4: case 5: case 6: case 7: case 105:
        return 0.0;
    case 8: case 10:
        return 1.0;
    case 405:
        return 0.25;
    case 406:
        return 0.3;
    default:
        return -1.0;
    }
}

void CPlyxGUI::applyControlValue(juce::Array<MGroup*> groups, int code, double v)
{
    // NaN or infinite positions are dropped before anything is stored.
    if (!std::isfinite(v))
        return;
    MInstrument& engine = plugin.getEngine();
    MInstrumentSettings& s = engine.settings;
    // Starts true so that instrument fields end in updateSettings. Cases that need no recompute
    // clear it, and so does every controller and group code.
    bool recompute = true;
    if (float* field = plainField(s, code))
        relaxedStore(*field, v);
    else
        switch (code)
        {
        case 1:
            // abs keeps glide time non-negative even if a value below 0 arrives; 0..1 gives
            // 0..1000.
            relaxedStore(s.glideTime, std::abs(v * 1000.0));
            recompute = false;
            break;
        case 2: relaxedStore(s.volume, valueFromNormalised(v, kVolumeMin, kVolumeMax)); break;
        case 3: relaxedStore(s.pan, (v - 0.5) * 2.0); break;
        // The 0.001 offset keeps the rate above zero at the knob's bottom: 0 gives 0.02 and 1
        // gives 20.02.
        case 4: relaxedStore(s.lfoRate, std::abs(v + 0.001) * 20.0); break;
        case 5:
            relaxedStore(s.lfoDepth, std::abs(v));
            recompute = false;
            break;
        case 6: relaxedStore(s.reverbSend, std::abs(v)); break;
        // Truncates toward zero: v = 0.5 gives -30 for the minimum level, and the next line gives
        // -15 for the maximum.
        case 7: relaxedStore(s.velocityMinLevel, static_cast<int32_t>(std::trunc((v - 1.0) * 60.0))); break;
        case 8: relaxedStore(s.velocityMaxLevel, static_cast<int32_t>(std::trunc((v - 1.0) * 30.0))); break;
        case 9:
            // Pitch bend goes through the engine's own call rather than a stored field, mapped
            // from 0..1 to -1..1.
            engine.setPitchBend(static_cast<float>((v - 0.5) * 2.0));
            recompute = false;
            break;
        case 11:
            relaxedStore(s.fixedVelocity, static_cast<int32_t>(std::trunc(v * 127.0)));
            recompute = false;
            break;
        default:
            recompute = false;
            if (const int controller = controllerFor(code); controller >= 0)
            {
                // Rounded and clamped to 7 bits, so v = 0.5 gives lround(63.5) = 64. The change is
                // posted to the engine as a MIDI control change (status 0xB0), not stored
                // directly.
                const long value = juce::jlimit(0L, 127L, std::lround(v * 127.0));
                engine.postMidiEvent(0xB0, 0, static_cast<uint8_t>(controller), static_cast<uint8_t>(value), -1);
            }
            else if (isGroupCode(code))
                for (MGroup* group : groups)
                {
                    // Every group the mask selects gets the same value, each conversion being the
                    // inverse of the one in getControlValue.
                    MGroupSettings& g = group->settings;
                    if (float* field = scaleField(g, code))
                        relaxedStore(*field, 2.0 * v);
                    else if (code == 100)
                        relaxedStore(g.volume, valueFromNormalised(v, kVolumeMin, kVolumeMax));
                    else if (code == 105)
                        relaxedStore(g.releaseDecay, v * 1000.0);
                    else if (code == 106)
                        relaxedStore(g.pan, (v - 0.5) * 2.0);
                    else if (code == 107)
                        relaxedStore(g.transpose, (v - 0.5) * 24.0);
                    // Zones are recomputed for each group after every group change except
                    // transpose.
                    if (code != 107)
                        group->updateZones();
                }
            break;
        }
    // One updateSettings call follows the store, for the cases that kept recompute set.
    if (recompute)
        engine.updateSettings();
}

// Every caller here holds the engine's structure, since the returned pointers belong to groups
// that a load rebuilds.
juce::Array<MGroup*> CPlyxGUI::getGroupsForControl(const juce::String& mask) const
{
    juce::Array<MGroup*> groups;
    // A mask this long names no group: it selects none, not the current one.
    if (mask.length() > maxGroupMaskLength)
        return groups;
    MInstrument& engine = plugin.getEngine();
    if (mask.isNotEmpty())
    {
        juce::BigInteger bits;
        // The mask is a decimal number whose bit i selects group i. For example "5" (binary 101)
        // selects groups 0 and 2; bits at or beyond the group count are ignored.
        bits.parseString(mask, 10);
        const int count = engine.getGroupCount();
        for (int i = 0; i < count; ++i)
            if (bits[i])
                if (MGroup* group = engine.getGroup(i))
                    groups.add(group);
    }
    // An empty mask, a mask of 0, or one naming only missing groups falls back to the current
    // group, if there is one.
    if (groups.isEmpty())
        if (MGroup* current = engine.getCurrentGroup())
            groups.add(current);
    return groups;
}

MGroup* CPlyxGUI::getGroupForControl(const juce::String& mask) const
{
    // The lowest-numbered selected group, or the current one; used where a control shows only one
    // group's value.
    const auto groups = getGroupsForControl(mask);
    return groups.isEmpty() ? nullptr : groups.getFirst();
}

void CPlyxGUI::selectGroup(int n)
{
    MInstrument& engine = plugin.getEngine();
    // While a load holds the structure, the selection is dropped, not deferred. The range and null
    // checks run under the lock, so the index names a group that exists now; the audio thread
    // makes the change.
    const MStructureTryLock structure(engine);
    if (!structure || n < 0 || n >= engine.getGroupCount() || engine.getGroup(n) == nullptr)
        return;
    engine.requestGroupSelection(n);
}

// ---- Refresh.

void CPlyxGUI::refreshKnobsAndFaders()
{
    // A failed try-lock skips this whole pass; a later refresh sets the controls.
    const MStructureTryLock structure(plugin.getEngine());
    if (!structure)
        return;
    for (auto* knob : playerPanel->knobs)
    {
        const int code = codeOf(*knob);
        MGroup* group = getGroupForControl(maskOf(*knob));
        if (code == 1 || code == 10)
            knob->setSkewFactor(kSkewedKnob, false);
        // dontSendNotification keeps sliderValueChanged from writing the value straight back to
        // the engine.
        knob->setValue(getControlValue(group, code), juce::dontSendNotification);
        const double d = getControlDefaultValue(code);
        // Alt+double-click resets the knob only for codes that have a default.
        if (d >= 0.0)
            knob->setDoubleClickReturnValue(true, d, juce::ModifierKeys::altModifier);
        else
            knob->setDoubleClickReturnValue(false, 0.0, juce::ModifierKeys::altModifier);
    }
    for (auto* fader : playerPanel->faders)
    {
        const float x = static_cast<float>(getControlValue(getGroupForControl(maskOf(*fader)), codeOf(*fader)));
        // A fader is set only when the engine's value differs from its position, and the value is
        // clamped to 0..1 first.
        if (x != fader->getValue())
            fader->setValue(juce::jlimit(0.0f, 1.0f, x), true, false);
    }
}

void CPlyxGUI::refreshCombos()
{
    MInstrument& engine = plugin.getEngine();
    const MStructureTryLock structure(engine);
    if (!structure)
        return;
    for (auto* combo : playerPanel->combos)
    {
        const int code = codeOf(*combo);
        // Instrument combos come first. Any other code falls through to the group combos, read
        // from the first group of the mask.
        if (const int32_t* field = comboField(engine.settings, code))
            combo->setSelectedItemIndex(relaxedLoad(*field), juce::dontSendNotification);
        else if (MGroup* group = getGroupForControl(maskOf(*combo)))
            if (const int32_t* groupField = groupComboField(group->settings, code))
                combo->setSelectedItemIndex(relaxedLoad(*groupField), juce::dontSendNotification);
    }
}

void CPlyxGUI::refreshButtons()
{
    MInstrument& engine = plugin.getEngine();
    const MStructureTryLock structure(engine);
    if (!structure)
        return;
    for (auto* button : playerPanel->buttons)
    {
        const int code = codeOf(*button);
        // Effect switch buttons come first. Codes 100..102 then show a group's release trigger
        // flag, its disabled flag or whether the engine counts it active.
        if (const int32_t* field = switchField(engine.settings, code))
        {
            button->setToggleState(relaxedLoad(*field) != 0, juce::dontSendNotification);
            continue;
        }
        if (code < 100 || code > 102)
            continue;
        MGroup* group = getGroupForControl(maskOf(*button));
        if (group == nullptr)
            continue;
        const bool on = code == 100 ? relaxedLoad(group->settings.releaseTrigger) != 0
            : code == 101           ? relaxedLoad(group->settings.disabled) != 0
                                    : engine.isGroupActive(group);
        button->setToggleState(on, juce::dontSendNotification);
    }
}

void CPlyxGUI::refreshNameLabels()
{
    MInstrument& engine = plugin.getEngine();
    const MStructureTryLock structure(engine);
    if (!structure)
        return;
    // Only labels with code 1 show the instrument name, decoded from Latin-1 bytes.
    for (auto* label : playerPanel->labels)
        if (codeOf(*label) == 1)
            label->setText(layout_document::latin1ToString(engine.name), juce::dontSendNotification);
}

void CPlyxGUI::refreshGroupLabels()
{
    MInstrument& engine = plugin.getEngine();
    const MStructureTryLock structure(engine);
    if (!structure)
        return;
    for (auto* label : playerPanel->labels)
    {
        const int code = codeOf(*label);
        // Code 2 shows the current group's name.
        if (code == 2)
        {
            MGroup* current = engine.getCurrentGroup();
            if (current == nullptr && engine.getGroupCount() > 0)
            {
                // The first group becomes current; the audio thread makes it so.
                current = engine.getGroup(0);
                engine.requestCurrentGroup(0);
            }
            if (current != nullptr)
                label->setText(layout_document::latin1ToString(current->name), juce::dontSendNotification);
        }
        else if (code == 3)
        {
            // Code 3 lists the active groups' names in group index order, each followed by a
            // space. The name bytes are read as UTF-8 with their stored size.
            const std::vector<MGroup*> active = engine.getActiveGroups();
            juce::String text;
            for (int i = 0; i < engine.getGroupCount(); ++i)
            {
                MGroup* group = engine.getGroup(i);
                if (std::find(active.begin(), active.end(), group) != active.end())
                    text << juce::String::fromUTF8(group->name.data(), static_cast<int>(group->name.size())) << " ";
            }
            label->setText(text, juce::dontSendNotification);
        }
    }
}

// ---- Knobs and faders.

void CPlyxGUI::sliderValueChanged(juce::Slider* slider)
{
    if (slider == nullptr)
        return;
    // A move made while a load holds the structure is not applied; the next refresh sets the
    // control back to the engine's value.
    const MStructureTryLock structure(plugin.getEngine());
    if (!structure)
        return;
    // The value goes to every group the mask selects, not only the one the knob shows.
    applyControlValue(getGroupsForControl(maskOf(*slider)), codeOf(*slider), slider->getValue());
}

void CPlyxGUI::sliderDragEnded(juce::Slider*) { }

void CPlyxGUI::faderValueChanged(RFader* fader, bool)
{
    if (fader == nullptr)
        return;
    const MStructureTryLock structure(plugin.getEngine());
    if (!structure)
        return;
    // The fader's float position is widened for the shared mapping; the bool argument is not used.
    applyControlValue(getGroupsForControl(maskOf(*fader)), codeOf(*fader), static_cast<double>(fader->getValue()));
}

// ---- Buttons.

void CPlyxGUI::buttonClicked(juce::Button* button)
{
    if (button == nullptr)
        return;
    // Read raw here because integerCode treats text codes as absent.
    const juce::var* property = button->getProperties().getVarPointer("2");
    if (property != nullptr && property->isString())
    {
        // A text code: a web address to open; anything else opens nothing.
        plat::openWebAddress(property->toString().toStdString(), webAddressLauncher);
        return;
    }
    int code = 0;
    if (!integerCode(*button, code))
        return;

    // Commands that leave the editor (menus, choosers, loads) come first: they
    // need no hold on the engine's groups.
    switch (code)
    {
    case 1: showInstrumentMenu(); return;
    case 2: showGroupMenu(); return;
    case 3: showLoadInstrumentChooser(); return;
    case 4: plugin.loadAdjacentInstrument(-1); return;
    case 5: plugin.loadAdjacentInstrument(1); return;
    case 8: showAboutBox(); return;
    case 11:
        // Opens the panel's website address, if a panel exists.
        if (playerPanel != nullptr)
            plat::openWebAddress(playerPanel->website.toStdString(), webAddressLauncher);
        return;
    default: break;
    }

    MInstrument& engine = plugin.getEngine();
    // Everything below touches groups or settings, so it runs only if the structure can be taken
    // at once.
    const MStructureTryLock structure(engine);
    if (!structure)
        return;
    clickCommand(*button, code, getGroupsForControl(maskOf(*button)));
}

void CPlyxGUI::clickCommand(juce::Button& button, int code, const juce::Array<MGroup*>& groups)
{
    MInstrument& engine = plugin.getEngine();
    // For a button that toggles on click, JUCE sets the new toggle state before the click
    // callback, so toggle is the state just entered.
    const bool toggle = button.getToggleState();
    switch (code)
    {
    case 6:
    case 7:
    {
        const int current = engine.getCurrentGroupIndex();
        // Previous and next group. At either end selectGroup rejects the out-of-range index, so
        // the selection does not wrap.
        selectGroup(code == 6 ? current - 1 : current + 1);
        return;
    }
    case 9:
        // Applied by the audio thread at its next block, never here on voices it renders.
        engine.releaseAllVoices(false, true);
        return;
    case 10:
        // Only toggling note buttons play from here; momentary ones play from buttonStateChanged
        // on press and release.
        if (button.getClickingTogglesState())
        {
            const int note = playableNote(button);
            if (note < 0)
                return;
            // Toggled on sends a note-on at velocity 100; toggled off sends a note-off with
            // velocity 0.
            if (toggle)
                engine.postRawMidi(0x90, static_cast<uint8_t>(note), kButtonVelocity, -1);
            else
                engine.postMidiEvent(0x80, 0, static_cast<uint8_t>(note), 0, -1);
        }
        return;
    case 100:
    case 101:
        // Each group in the mask gets the flag: code 100 sets the release trigger and code 101 the
        // disabled flag.
        for (MGroup* group : groups)
            relaxedStore(code == 100 ? group->settings.releaseTrigger : group->settings.disabled, toggle ? 1 : 0);
        return;
    case 102:
        for (MGroup* group : groups)
        {
            // requestGroupActive takes an index, so the group's index is found by scanning the
            // engine's groups.
            const int index = [&]
            {
                for (int i = 0; i < engine.getGroupCount(); ++i)
                    if (engine.getGroup(i) == group)
                        return i;
                return -1;
            }();
            engine.requestGroupActive(index, toggle);
        }
        return;
    default:
        break;
    }
    // The remaining codes are effect switches, written only for buttons that toggle on click and
    // then recomputed.
    if (int32_t* field = switchField(engine.settings, code); field != nullptr && button.getClickingTogglesState())
    {
        relaxedStore(*field, toggle ? 1 : 0);
        engine.updateSettings();
    }
}

void CPlyxGUI::buttonStateChanged(juce::Button* button)
{
    // Handles momentary note buttons only; toggling ones go through clickCommand. A button named
    // "reflecting" is skipped.
    if (button == nullptr || codeOf(*button) != 10 || button->getClickingTogglesState()
        || button->getName() == "reflecting")
        return;
    const int note = playableNote(*button);
    if (note < 0)
        return;
    // Pressing sends a note-on. Any other state change, such as hover or release, sends a note-off
    // only if this button's last message was a note-on, so hovering sends nothing and each press
    // gets one note-off.
    if (button->getState() == juce::Button::buttonDown)
        playNoteButton(*button, note, true);
    else if (static_cast<bool>(button->getProperties()["wasDown"]))
        playNoteButton(*button, note, false);
}

void CPlyxGUI::playNoteButton(juce::Button& button, int note, bool down)
{
    // The same message goes to the keyboard mirror and to postNoteMessage.
    const auto message = down ? juce::MidiMessage(0x90, note, kButtonVelocity) : juce::MidiMessage(0x80, note, 0);
    plugin.getEngine().postMidiEvent(down ? 0x90 : 0x80, 0, static_cast<uint8_t>(note), down ? kButtonVelocity : 0, -1);
    // The on-screen keyboard shows the key; its listener must not play it a
    // second time, so the keyboard hears it as a mirror.
    mirrorOnKeyboard(message);
    // wasDown records whether the last message sent was a note-on, so buttonStateChanged and
    // releaseHeldNoteButtons know a note-off is owed.
    button.getProperties().set("wasDown", down);
    postNoteMessage(message);
}

void CPlyxGUI::releaseHeldNoteButtons()
{
    if (playerPanel == nullptr)
        return;
    for (auto* button : playerPanel->buttons)
    {
        // Only buttons whose last message was a note-on are handled. The flag is cleared before
        // the note check, so a button whose note is no longer playable is just reset.
        if (!static_cast<bool>(button->getProperties()["wasDown"]))
            continue;
        button->getProperties().set("wasDown", false);
        const int note = playableNote(*button);
        if (note < 0)
            continue;
        // The note-off goes to the engine and the keyboard mirror; postNoteMessage is not called
        // here.
        plugin.getEngine().postMidiEvent(0x80, 0, static_cast<uint8_t>(note), 0, -1);
        mirrorOnKeyboard(juce::MidiMessage(0x80, note, 0));
    }
}

// ---- Combo boxes.

void CPlyxGUI::comboBoxChanged(juce::ComboBox* combo)
{
    if (combo == nullptr)
        return;
    const int index = combo->getSelectedItemIndex();
    // No selection: nothing to store.
    if (index < 0)
        return;
    MInstrument& engine = plugin.getEngine();
    const MStructureTryLock structure(engine);
    if (!structure)
        return;
    const int code = codeOf(*combo);
    // Instrument combos store the index and call updateSettings only for the codes in
    // comboRecomputes.
    if (int32_t* field = comboField(engine.settings, code))
    {
        relaxedStore(*field, index);
        if (comboRecomputes(code))
            engine.updateSettings();
        return;
    }
    // Only group codes 100..102 remain, and groupComboField returns a field for each of them, so
    // the dereference below has a target.
    if (code < 100 || code > 102)
        return;
    // The output pair combo (102) caps the index at 15. The store goes to every group in the mask,
    // and no zone update follows.
    for (MGroup* group : getGroupsForControl(maskOf(*combo)))
        relaxedStore(*groupComboField(group->settings, code), code == 102 ? std::min(index, 15) : index);
}
