#include "editor/CPlyxGUI.h"

#include "CPlyx.h"
#include "MInstrument.h"

#include <cmath>

namespace
{

constexpr int kMeterPeriodMs = 50;
// How often the message thread collects mirrored MIDI, progress and refresh
// requests: fast enough that a key lights with its note.
constexpr int kInboxPeriodMs = 20;
constexpr float kSilenceDb = -100.0f;
constexpr juce::uint32 kEditorFill = 0xffd3d3d3;

int controlCode(const juce::Component& control)
{
    return static_cast<int>(control.getProperties()["2"]);
}

} // namespace

CPlyxGUI::CPlyxGUI(CPlyx& processor)
    : juce::AudioProcessorEditor(processor)
    , plugin(processor)
{
    setSize(defaultWidth, defaultHeight);

    playerPanel = std::make_unique<CPlayerGUI>(&plugin.getEngine(), this);
    // The processor shows a refusal once per load, after this host call.
    playerPanel->onLayoutError = [&owner = plugin](const juce::String& title, const juce::String& message)
    { owner.showLayoutError(title, message); };
    addAndMakeVisible(*playerPanel);

    if (plugin.getInstrumentList().isEmpty())
        showNoInstrumentsPane("Cannot find any instruments.");

    loadingPanel = std::make_unique<CLoadingComponent>();
    if (plugin.isLoadingInstrument())
        loadingPanel->showOver(*this);
    else if (plugin.getLoadedInstrumentPath().isNotEmpty())
        buildPlayer();
    else
        instrumentFailed();

    // The reload of the last good instrument after a failed load waits for the
    // message loop, so opening the editor never waits for the loader, and it is
    // left out while another load runs (that one decides what is loaded).
    if (!plugin.didLastLoadSucceed())
        juce::MessageManager::callAsync(
            [editor = juce::Component::SafePointer<CPlyxGUI>(this)]
            {
                if (editor == nullptr)
                    return;
                CPlyx& owner = editor->plugin;
                if (owner.isLoadingInstrument() || owner.hasLoaderWork() || owner.didLastLoadSucceed())
                    return;
                owner.loadInstrument(-1, owner.getLoadedInstrumentPath(), {}, false);
            });

    mirroring.store(isVisible());
    startTimer(inboxTimerId, kInboxPeriodMs);

    // Complete: from here on other threads may reach this editor.
    plugin.attachEditor(this);

    // A load that ended while this editor was being built reported to nobody.
    if (loadingPanel->isVisible() && !plugin.isLoadingInstrument())
    {
        hideLoadingPanel();
        if (plugin.didLastLoadSucceed())
            buildPlayer();
        else
            instrumentFailed();
    }
}

CPlyxGUI::~CPlyxGUI()
{
    // First: once this returns no other thread reaches this editor.
    plugin.detachEditor(this);
    stopTimer(meterTimerId);
    stopTimer(loadingTimerId);
    stopTimer(inboxTimerId);
    cancelPendingUpdate();
    // What this editor's buttons hold ends with it; its keyboards let go of
    // their keys as the panel goes.
    releaseHeldNoteButtons();

    loadingPanel.reset();
    removeAllChildren();
    chooseFolderButton.reset();
    noInstrumentsLabel.reset();
    noInstrumentsPanel.reset();
    playerPanel.reset();
}

void CPlyxGUI::showNoInstrumentsPane(const juce::String& text)
{
    if (noInstrumentsPanel == nullptr)
    {
        noInstrumentsPanel = std::make_unique<juce::Component>();
        noInstrumentsPanel->setBounds(0, 0, getWidth(), getHeight());

        noInstrumentsLabel = std::make_unique<juce::Label>();
        noInstrumentsLabel->setJustificationType(juce::Justification::centred);
        noInstrumentsLabel->setBounds(0, 0, getWidth(), getHeight() - 60);
        noInstrumentsPanel->addAndMakeVisible(*noInstrumentsLabel);

        chooseFolderButton = std::make_unique<juce::TextButton>("Choose folder...");
        chooseFolderButton->onClick = [this] { locateInstrumentFolder(); };
        noInstrumentsPanel->addAndMakeVisible(*chooseFolderButton);
        chooseFolderButton->centreWithSize(150, 30);

        // Above the player, below the loading panel.
        addChildComponent(*noInstrumentsPanel, getIndexOfChildComponent(playerPanel.get()) + 1);
    }
    noInstrumentsLabel->setText(text, juce::dontSendNotification);
    noInstrumentsPanel->setVisible(true);
    playerPanel->setVisible(false);
}

void CPlyxGUI::buildPlayer()
{
    if (playerPanel == nullptr)
        return;
    // The buttons go with the panel: what they hold ends now.
    releaseHeldNoteButtons();
    {
        // Never waits: a load holds the structure from its start to its end and
        // may be waiting for this very thread.
        const MStructureTryLock structure(plugin.getEngine());
        playerPending = !structure;
        if (playerPending)
            return;
        playerPanel->loadLayout();
    }
    ++panelGeneration;
    playerPanel->setTopLeftPosition(0, 0);
    const int width = playerPanel->getWidth();
    const int height = playerPanel->getHeight();
    // A layout that was refused leaves the panel without a size: the editor
    // keeps its own (never 0 x 0) and the panel fills it.
    if (width > 0 && height > 0)
        setSize(width, height);
    else
        playerPanel->setBounds(getLocalBounds());
    refreshControls();
    setResizable(false, false);
    startTimer(meterTimerId, kMeterPeriodMs);
    playerPanel->setVisible(true);
    if (noInstrumentsPanel != nullptr)
        noInstrumentsPanel->setVisible(false);
}

// ---- Processor hooks.

void CPlyxGUI::setLoadingColour(juce::uint32 argb)
{
    loadingPanel->setColour(argb);
}

void CPlyxGUI::showLoadingPanel(int delayMs)
{
    if (delayMs != 0)
    {
        stopTimer(loadingTimerId);
        startTimer(loadingTimerId, delayMs);
        return;
    }
    if (plugin.isLoadingInstrument())
        loadingPanel->showOver(*this);
}

void CPlyxGUI::hideLoadingPanel()
{
    loadingPanel->hide();
    stopTimer(loadingTimerId);
}

void CPlyxGUI::instrumentLoaded()
{
    buildPlayer();
}

void CPlyxGUI::instrumentFailed()
{
    // With an instrument loaded before, its player stays.
    if (plugin.getLoadedInstrumentPath().isNotEmpty())
        return;
    const juce::String failure = plugin.getLoadFailureMessage();
    if (failure.isNotEmpty())
        showNoInstrumentsPane(failure);
}

void CPlyxGUI::setLoadingProgress(float fraction)
{
    pendingProgress.store(juce::jlimit(0.0f, 1.0f, std::isfinite(fraction) ? fraction : 0.0f));
}

void CPlyxGUI::requestRefresh()
{
    refreshRequested.store(true);
}

bool CPlyxGUI::isMirroringMidi() const
{
    return mirroring.load(std::memory_order_relaxed);
}

void CPlyxGUI::mirrorMidi(const juce::MidiMessage& message)
{
    mirrored.push(message.getRawData(), message.getRawDataSize());
}

// ---- Message thread.

void CPlyxGUI::collectInboxes()
{
    // The refresh first: the MIDI mirrored since then is newer, and a refresh
    // must not take back what it just showed on the knobs.
    if (playerPending && !plugin.isLoadingInstrument())
        buildPlayer();
    if (refreshRequested.exchange(false))
        handleAsyncUpdate();

    mirrored.drain(
        [this](const juce::MidiMessage& message)
        {
            mirrorOnKeyboard(message);
            showNoteOnControls(message);
        });

    const float progress = pendingProgress.exchange(kNoProgress);
    if (progress != kNoProgress)
        loadingPanel->progress = static_cast<double>(progress);
}

void CPlyxGUI::mirrorOnKeyboard(const juce::MidiMessage& message)
{
    if (playerPanel == nullptr)
        return;
    const juce::ScopedValueSetter<bool> guard(reflecting, true);
    playerPanel->keyboardState.processNextMidiEvent(message);
}

void CPlyxGUI::postNoteMessage(const juce::MidiMessage& message)
{
    postMessage(new CNoteButtonMessage(message));
}

void CPlyxGUI::handleMessage(const juce::Message& message)
{
    if (const auto* note = dynamic_cast<const CNoteButtonMessage*>(&message))
        showNoteOnControls(note->message);
}

void CPlyxGUI::showNoteOnControls(const juce::MidiMessage& message)
{
    if (playerPanel == nullptr || message.getRawDataSize() < 1)
        return;
    const juce::uint8* raw = message.getRawData();
    const int kind = raw[0] & 0xF0;
    const int d1 = message.getRawDataSize() > 1 ? raw[1] : 0;
    const int d2 = message.getRawDataSize() > 2 ? raw[2] : 0;

    if (kind == 0x80 || kind == 0x90)
        for (auto* button : playerPanel->buttons)
        {
            if (controlCode(*button) != 10 || static_cast<int>(button->getProperties()["10"]) != d1)
                continue;
            // The name tells the button's own listener that this is a mirror.
            button->setName("reflecting");
            button->setState(kind == 0x90 && d2 != 0 ? juce::Button::buttonDown : juce::Button::buttonNormal);
            button->setName(juce::String());
        }

    for (auto* knob : playerPanel->knobs)
    {
        const int code = controlCode(*knob);
        if (code >= 200 && kind == 0xB0)
        {
            if (code == d1 + 200)
                knob->setValue(d2 / 127.0, juce::dontSendNotification);
        }
        else if (kind == 0xE0 && code == 9)
        {
            knob->setValue(static_cast<double>(static_cast<float>(d2 * 128 + d1) / 16383.0f),
                juce::dontSendNotification);
        }
    }
}

float CPlyxGUI::peakToDecibels(float peak)
{
    if (!std::isfinite(peak) || peak <= 0.0f)
        return kSilenceDb;
    return std::max(20.0f * std::log10(peak), kSilenceDb);
}

void CPlyxGUI::updateMeters()
{
    // Each peak is taken and cleared in one step: a rise in between is kept
    // for the next pass instead of being wiped.
    std::array<float, CPlyx::numPeakLevels> peaks {};
    for (int i = 0; i < CPlyx::numPeakLevels; ++i)
        peaks[static_cast<size_t>(i)] = plugin.takePeakLevel(i);

    if (playerPanel == nullptr)
        return;
    for (auto* meter : playerPanel->meters)
    {
        const int code = controlCode(*meter);
        const float level
            = code >= 1 && code <= CPlyx::numPeakLevels ? peakToDecibels(peaks[static_cast<size_t>(code - 1)]) : kSilenceDb;
        if (level > meter->getLevel())
            meter->setLevel(level);
    }
}

void CPlyxGUI::refreshControls()
{
    if (playerPanel == nullptr)
        return;
    refreshKnobsAndFaders();
    refreshCombos();
    refreshButtons();
    refreshNameLabels();
    refreshGroupLabels();
}

void CPlyxGUI::handleAsyncUpdate()
{
    if (plugin.isLoadingInstrument() || playerPanel == nullptr)
        return;
    refreshControls();
}

void CPlyxGUI::timerCallback(int timerId)
{
    switch (timerId)
    {
    case meterTimerId:
        updateMeters();
        break;
    case loadingTimerId:
        if (plugin.isLoadingInstrument())
            loadingPanel->showOver(*this);
        stopTimer(loadingTimerId);
        break;
    case inboxTimerId:
        collectInboxes();
        break;
    default:
        break;
    }
}

// ---- Component.

void CPlyxGUI::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(kEditorFill));
}

void CPlyxGUI::visibilityChanged()
{
    mirroring.store(isVisible(), std::memory_order_relaxed);
}

// ---- Control listeners.

void CPlyxGUI::handleNoteOn(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity)
{
    // Only the on-screen keyboard plays: notes mirrored from the host are not
    // sent back into the engine.
    if (reflecting || !juce::MessageManager::existsAndIsCurrentThread())
        return;
    plugin.getEngine().postMidiEvent(0x90, static_cast<uint8_t>(midiChannel - 1), static_cast<uint8_t>(midiNoteNumber),
        static_cast<uint8_t>(static_cast<int>(velocity * 127.0f)), -1);
}

void CPlyxGUI::handleNoteOff(juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float)
{
    if (reflecting || !juce::MessageManager::existsAndIsCurrentThread())
        return;
    plugin.getEngine().postMidiEvent(
        0x80, static_cast<uint8_t>(midiChannel - 1), static_cast<uint8_t>(midiNoteNumber), 0, -1);
}

