#pragma once
// The plug-in's editor window: the player panel built from the instrument's
// layout, the no-instruments panel and the loading panel, the meters' timer
// and the mirror of incoming MIDI on the keyboard, note buttons and knobs.
//
// The host creates it on the message thread and deletes it there. Other
// threads reach it only through the processor's editor link (attached when
// the editor is complete, detached first thing in the destructor) and only
// write into its lock-free inboxes: mirrored MIDI, load progress and refresh
// requests, which the message thread collects on a timer of its own.
#include "CPlyxEditorHooks.h"
#include "PlatformWebAddress.h"
#include "editor/CMidiMirrorQueue.h"
#include "editor/CNoteButtonMessage.h"
#include "editor/CPlayerGUI.h"
#include "editor/CPlayerGUIListener.h"
#include "widgets/CLoadingComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

class CPlyx;
class MGroup;

class CPlyxGUI : public juce::AudioProcessorEditor,
                 public CPlayerGUIListener,
                 public juce::AsyncUpdater,
                 public juce::MessageListener,
                 public juce::MultiTimer,
                 public CPlyxEditorHooks
{
public:
    explicit CPlyxGUI(CPlyx& processor);
    ~CPlyxGUI() override;

    // Timer ids.
    static constexpr int meterTimerId = 1;
    static constexpr int loadingTimerId = 2;
    static constexpr int inboxTimerId = 3;

    static constexpr int defaultWidth = 600;
    static constexpr int defaultHeight = 250;

    // ---- Processor hooks (see CPlyxEditorHooks).
    void setLoadingColour(juce::uint32 argb) override;
    void showLoadingPanel(int delayMs) override;
    void hideLoadingPanel() override;
    void instrumentLoaded() override;
    void instrumentFailed() override;
    void setLoadingProgress(float fraction) override;
    void requestRefresh() override;
    bool isMirroringMidi() const override;
    void mirrorMidi(const juce::MidiMessage& message) override;

    // ---- Message thread.
    void refreshControls();
    void updateMeters();
    // Moves what other threads left in the inboxes onto the controls.
    void collectInboxes();
    // A note message for the note buttons (message thread: the note buttons).
    void postNoteMessage(const juce::MidiMessage& message);
    // dB shown for a linear peak: -100 for silence and for values that are not finite.
    static float peakToDecibels(float peak);

    // ---- Menus, file choosers and the about box (CPlyxGUIMenus.cpp). Each
    // returns at once; what the person chooses is applied later, and only while
    // this editor lives (and, for the group menu, shows the same panel).
    void locateInstrumentFolder();
    void showInstrumentMenu();
    void showGroupMenu();
    void showAboutBox();
    // The "Load Instrument" chooser of the load button.
    void showLoadInstrumentChooser();

    // ---- Control codes (message thread). Groups are only valid while the
    // caller holds the engine's structure (MStructureTryLock).
    static double normalisedFromValue(double x, double min, double max);
    static double valueFromNormalised(double v, double min, double max);
    double getControlValue(MGroup* group, int code) const;
    static double getControlDefaultValue(int code);
    void applyControlValue(juce::Array<MGroup*> groups, int code, double v);
    juce::Array<MGroup*> getGroupsForControl(const juce::String& mask) const;
    MGroup* getGroupForControl(const juce::String& mask) const;
    // The group becomes the only active group and the current group.
    void selectGroup(int n);
    // Longest group mask text that still selects groups.
    static constexpr int maxGroupMaskLength = 1024;
    // Where website and text-code buttons hand their address (the desktop's
    // opener when unset; tests record instead).
    void setWebAddressLauncher(plat::WebAddressLauncher launcher) { webAddressLauncher = std::move(launcher); }

    // The "Open Instrument" chooser (double click on the instrument name),
    // which remembers the folder of the chosen file.
    void showOpenInstrumentChooser();
    // Counts the player panel's rebuilds.
    juce::uint32 getPanelGeneration() const { return panelGeneration; }

    CPlayerGUI* getPlayerPanel() const { return playerPanel.get(); }
    CLoadingComponent* getLoadingPanel() const { return loadingPanel.get(); }
    juce::Component* getNoInstrumentsPanel() const { return noInstrumentsPanel.get(); }

    // ---- Component.
    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    juce::MouseListener* getLabelMouseListener() override { return this; }

    // ---- Control listeners.
    void handleNoteOn(juce::MidiKeyboardState* state, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff(juce::MidiKeyboardState* state, int midiChannel, int midiNoteNumber, float velocity) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void sliderDragEnded(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void buttonStateChanged(juce::Button* button) override;
    void comboBoxChanged(juce::ComboBox* combo) override;
    void faderValueChanged(RFader* fader, bool flag) override;

    void handleAsyncUpdate() override;
    void handleMessage(const juce::Message& message) override;
    void timerCallback(int timerId) override;

private:
    void refreshKnobsAndFaders();
    void refreshCombos();
    void refreshButtons();
    void refreshNameLabels();
    void refreshGroupLabels();
    void clickCommand(juce::Button& button, int code, const juce::Array<MGroup*>& groups);
    void playNoteButton(juce::Button& button, int note, bool down);

    // Asks for an instrument file starting in start and loads the one chosen;
    // with rememberFolder its folder is stored as the next start.
    void chooseInstrumentFile(const juce::String& title, const juce::File& start, bool rememberFolder);

    // Builds the player from the loaded instrument's layout and takes its size.
    // While a load or rebuild holds the engine's structure nothing is read: the
    // build waits for the next pass over the inboxes after it.
    void buildPlayer();
    // The pane with a text and the "Choose folder..." button, over the player.
    void showNoInstrumentsPane(const juce::String& text);
    // Note-offs for the notes the note buttons hold (their panel goes).
    void releaseHeldNoteButtons();
    void showNoteOnControls(const juce::MidiMessage& message);
    // Feeds a mirrored message to the keyboard state without playing it again.
    void mirrorOnKeyboard(const juce::MidiMessage& message);

    CPlyx& plugin;
    std::unique_ptr<CPlayerGUI> playerPanel;
    std::unique_ptr<CLoadingComponent> loadingPanel;
    std::unique_ptr<juce::Component> noInstrumentsPanel;
    std::unique_ptr<juce::Label> noInstrumentsLabel;
    std::unique_ptr<juce::TextButton> chooseFolderButton;

    // Inboxes, written by other threads.
    CMidiMirrorQueue mirrored;
    std::atomic<float> pendingProgress { kNoProgress };
    std::atomic<bool> refreshRequested { false };
    std::atomic<bool> mirroring { false };
    // A build of the player that found the structure held.
    bool playerPending = false;

    // True while the editor itself feeds the keyboard state.
    bool reflecting = false;
    plat::WebAddressLauncher webAddressLauncher;
    juce::uint32 panelGeneration = 0;

    static constexpr float kNoProgress = -2.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CPlyxGUI)
};
