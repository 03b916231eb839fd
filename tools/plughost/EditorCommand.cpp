// plughost editor: opens the plug-in's editor in a window as a host does, plays
// a MIDI file through the plug-in in real time on an audio thread while the
// message loop runs, and writes what the window shows to a PNG file.
//
// The picture is taken from the X server on a thread of its own: a plug-in may
// run a modal loop of its own on our message thread (a dialog it shows), and
// the picture must still come when it is due.
#include "Commands.h"
#include "EditorInput.h"
#include "HostError.h"
#include "HostSetup.h"
#include "HostedPlugin.h"
#include "MidiSchedule.h"
#include "SchedulePlayer.h"
#include "SchedulePlayHead.h"
#include "XWindowCapture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

namespace
{

// A top-level window that holds the editor and follows its size.
class HostWindow : public juce::Component, private juce::ComponentListener
{
public:
    explicit HostWindow(juce::AudioProcessorEditor* e)
        : editor(e)
    {
        setOpaque(true);
        addAndMakeVisible(editor.get());
        editor->setTopLeftPosition(0, 0);
        editor->addComponentListener(this);
        followEditor();
        setTopLeftPosition(0, 0);
        addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible(true);
    }

    ~HostWindow() override
    {
        editor->removeComponentListener(this);
        // The editor goes first, while the window that holds the plug-in's view
        // still exists: the plug-in then removes its own X window. A window
        // removed first takes the plug-in's with it, and the plug-in's later
        // requests on it fail (BadWindow). The editor also goes before the
        // plug-in, as every host must.
        editor.reset();
        removeFromDesktop();
    }

    unsigned long windowId() const
    {
        auto* peer = getPeer();
        return peer != nullptr ? static_cast<unsigned long>(reinterpret_cast<juce::pointer_sized_uint>(
                                     peer->getNativeHandle()))
                               : 0;
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

private:
    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        if (wasResized)
            followEditor();
    }

    void followEditor() { setSize(std::max(editor->getWidth(), 1), std::max(editor->getHeight(), 1)); }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// The host's audio thread: blocks at the pace of real time, the MIDI file's
// events at their places, silence once it has ended.
class PlayThread : public juce::Thread
{
public:
    PlayThread(juce::AudioPluginInstance& plugin, const MidiSchedule* schedule, SchedulePlayHead* playHead,
        double sampleRate, int block, bool vst3)
        : juce::Thread("plughost audio")
        , player(plugin, schedule, playHead, block, vst3)
        , rate(sampleRate)
        , blockSize(block)
    {
    }

    void run() override
    {
        const double startMs = juce::Time::getMillisecondCounterHiRes();
        for (juce::int64 start = 0; !threadShouldExit(); start += blockSize)
        {
            player.play(start, blockSize, false, nullptr);

            const double dueMs = startMs + static_cast<double>(start + blockSize) * 1000.0 / rate;
            for (double now = juce::Time::getMillisecondCounterHiRes(); now < dueMs && !threadShouldExit();
                 now = juce::Time::getMillisecondCounterHiRes())
                wait(std::max(1, static_cast<int>(dueMs - now)));
        }
    }

private:
    SchedulePlayer player;
    const double rate;
    const int blockSize;
};

// Takes the picture when it is due and lists the plug-in's other windows on
// screen (dialogs, message boxes). When the message thread is not back in our
// hands soon after, it asks those windows to close until it is.
class ShotThread : public juce::Thread
{
public:
    static constexpr double kDialogGraceMs = 5000.0;
    // Far above the time our message loop takes to see the picture taken.
    static constexpr double kHostHeldMs = 1000.0;

    ShotThread(juce::File file, double dueInSeconds)
        : juce::Thread("plughost shot")
        , out(std::move(file))
        , dueMs(juce::Time::getMillisecondCounterHiRes() + dueInSeconds * 1000.0)
    {
    }

    std::atomic<unsigned long> window { 0 };
    // Pictured instead of the window when set (the whole screen).
    unsigned long captureWindow = 0;
    std::atomic<bool> hostBack { false };
    std::atomic<bool> taken { false };
    juce::String failure; // read after the thread has ended

    void run() override
    {
        for (double now = juce::Time::getMillisecondCounterHiRes(); now < dueMs && !threadShouldExit();
             now = juce::Time::getMillisecondCounterHiRes())
            wait(std::max(1, static_cast<int>(dueMs - now)));
        if (threadShouldExit())
            return;
        capture();
        // What else the plug-in has on screen at that moment, one line each.
        for (const auto& title : otherXWindowTitles(window.load()))
            std::printf("other window: %s\n", title.c_str());
        std::fflush(stdout);
        taken.store(true);
        // A host closes the editor whatever the plug-in has open beside it: its
        // dialogs are asked to close only when a modal loop of the plug-in keeps
        // our message thread from coming back to close the editor.
        const double heldAfterMs = juce::Time::getMillisecondCounterHiRes() + kHostHeldMs;
        while (!hostBack.load() && !threadShouldExit() && juce::Time::getMillisecondCounterHiRes() < heldAfterMs)
            wait(20);
        const double giveUpMs = juce::Time::getMillisecondCounterHiRes() + kDialogGraceMs;
        while (!hostBack.load() && !threadShouldExit())
        {
            if (juce::Time::getMillisecondCounterHiRes() > giveUpMs)
            {
                // A dialog that does not close when asked keeps the message thread
                // for good: the picture is written, so end here.
                std::fprintf(stderr, "plughost: the plug-in kept a dialog open; ended without closing it\n");
                std::fflush(stderr);
                std::_Exit(failure.isEmpty() ? 0 : 1);
            }
            closeOtherXWindows(window.load());
            wait(200);
        }
    }

private:
    void capture()
    {
        const auto id = captureWindow != 0 ? captureWindow : window.load();
        if (id == 0)
        {
            failure = "the editor's window was not open when the picture was due";
            return;
        }
        XWindowPixels pixels;
        std::string error;
        if (!captureXWindow(id, pixels, error))
        {
            failure = juce::String(error);
            return;
        }
        juce::Image image(juce::Image::ARGB, pixels.width, pixels.height, false);
        {
            const juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < pixels.height; ++y)
                for (int x = 0; x < pixels.width; ++x)
                    data.setPixelColour(x, y,
                        juce::Colour(pixels.argb[static_cast<size_t>(y) * static_cast<size_t>(pixels.width)
                            + static_cast<size_t>(x)]));
        }
        out.deleteFile();
        juce::FileOutputStream stream(out);
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream(image, stream))
            failure = "cannot write " + out.getFullPathName();
    }

    const juce::File out;
    const double dueMs;
};

// Sends the person's mouse input when it is due, from a thread of its own:
// the message thread must be free to deliver it to the editor.
class InputThread : public juce::Thread
{
public:
    InputThread(std::vector<EditorAction> a, double dueInSeconds)
        : juce::Thread("plughost input")
        , actions(std::move(a))
        , dueMs(juce::Time::getMillisecondCounterHiRes() + dueInSeconds * 1000.0)
    {
    }

    std::atomic<unsigned long> window { 0 };
    juce::String failure; // read after the thread has ended

    void run() override
    {
        for (double now = juce::Time::getMillisecondCounterHiRes(); now < dueMs && !threadShouldExit();
             now = juce::Time::getMillisecondCounterHiRes())
            wait(std::max(1, static_cast<int>(dueMs - now)));
        if (threadShouldExit() || actions.empty())
            return;
        std::string error;
        if (!sendEditorActions(window.load(), actions, error))
            failure = juce::String(error);
    }

private:
    const std::vector<EditorAction> actions;
    const double dueMs;
};

} // namespace

namespace
{

int editorSession(const HostOptions& options)
{
    std::optional<MidiSchedule> schedule;
    if (!options.midiFile.empty())
    {
        const auto midiFile = fileFromArgument(options.midiFile);
        if (!midiFile.existsAsFile())
            throw HostError("no such MIDI file: " + options.midiFile);
        schedule.emplace(midiFile, options.sampleRate);
    }
    const juce::MemoryBlock stateIn = readStateFile(options.stateIn);
    const auto shotFile = fileFromArgument(options.outFile);

    HostedPlugin plugin(options.plugin, options.sampleRate, options.blockSize);
    auto& instance = plugin.instance();
    instance.enableAllBuses();
    if (!instance.hasEditor())
        throw HostError("the plug-in has no editor");

    std::optional<SchedulePlayHead> playHead;
    if (schedule)
    {
        playHead.emplace(*schedule, options.sampleRate);
        instance.setPlayHead(&*playHead);
    }
    instance.setNonRealtime(false);
    instance.prepareToPlay(options.sampleRate, options.blockSize);
    if (!stateIn.isEmpty())
        plugin.setState(stateIn);

    if (options.program >= instance.getNumPrograms())
        selectProgram(instance, options.program); // reports that there is no such program

    auto* editor = instance.createEditorIfNeeded();
    if (editor == nullptr)
        throw HostError("the plug-in gave no editor");

    PlayThread play(instance, schedule ? &*schedule : nullptr, playHead ? &*playHead : nullptr, options.sampleRate,
        options.blockSize, plugin.format() == HostedPlugin::Format::vst3);
    ShotThread shot(shotFile, options.editorSeconds);
    if (options.captureScreen)
        shot.captureWindow = rootXWindow();
    InputThread input(options.editorActions, options.actSeconds);
    {
        auto window = std::make_unique<HostWindow>(editor);
        play.startThread(juce::Thread::Priority::high);
        // The window is on screen once the message loop has shown it.
        pumpMessages(0.05);
        shot.window.store(window->windowId());
        shot.startThread();
        input.window.store(window->windowId());
        if (!options.editorActions.empty())
            input.startThread();
        // A program picked while the editor is open, as a person does.
        selectProgram(instance, options.program);
        while (!shot.taken.load() && shot.isThreadRunning())
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        shot.hostBack.store(true);
        shot.stopThread(-1);
        input.stopThread(-1);

        // Closed while the audio still runs, as a person closes it.
        window.reset();
        play.stopThread(-1);
    }
    instance.releaseResources();
    instance.setPlayHead(nullptr);
    // Whatever the plug-in still has to finish (a load) before it goes.
    pumpMessages(0.1);

    if (shot.failure.isNotEmpty())
        throw HostError("no picture: " + shot.failure.toStdString());
    if (input.failure.isNotEmpty())
        throw HostError("no mouse input: " + input.failure.toStdString());
    if (!options.stateOut.empty())
        writeStateFile(plugin.getState(), options.stateOut);
    return 0;
}

} // namespace

int runEditor(const HostOptions& options)
{
    if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
        throw HostError("editor needs an X display (DISPLAY is not set)");

    recordXErrors();
    const int code = editorSession(options);
    // Every X error while the plug-in and its window lived, its unloading included.
    const auto errors = recordedXErrors();
    if (!errors.empty())
    {
        std::string text = "X errors while the editor was open:";
        for (const auto& line : errors)
            text += " " + line + ";";
        throw HostError(text);
    }
    return code;
}
