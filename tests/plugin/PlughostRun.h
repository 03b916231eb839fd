#pragma once
// Runs the built plughost on the built plug-ins, each run with HOME pointed at
// a folder of the calling test's own, so that no settings file of the user or
// of another test is seen or changed. On Windows the settings file is the
// user's one, in the roaming folder no environment moves: the tests take turns
// and each test process starts without it.
#include <juce_core/juce_core.h>

#include <ostream>
#include <string>
#include <vector>

enum class PluginFormat
{
    vst3,
    vst2
};

std::string formatName(PluginFormat format);

// Names test instances in GoogleTest's and ctest's output.
void PrintTo(PluginFormat format, std::ostream* os);

// The built deliverable of a format: the Gorvane.vst3 bundle or Gorvane.so.
juce::File builtPlugin(PluginFormat format);

struct HostRun
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
    bool timedOut = false; // still running at the deadline (then killed)
};

// A fresh folder of a test's own under the temporary folder, with "home" and
// "instruments" folders in it.
struct PlughostWork
{
    juce::File work, home, instruments;
};
PlughostWork makePlughostWork(const juce::String& prefix);

// plughost ARGS..., with HOME = home (and no XDG folders from the caller).
HostRun runPlughost(const juce::File& home, const juce::StringArray& args);

// The same, but a run that has not ended deadlineMs after its output showed the
// marker text is killed (timedOut). A run that ends without the marker just ends.
HostRun runPlughostUntil(
    const juce::File& home, const juce::StringArray& args, const juce::String& marker, int deadlineMs);

// The same, but a run still going deadlineMs after its start is killed
// (timedOut): a hang fails the calling test instead of its time limit.
HostRun runPlughostWithin(const juce::File& home, const juce::StringArray& args, int deadlineMs);

// The plug-in's settings file under home as a previous session left it: the
// instrument folder. False when it cannot be written.
bool storeInstrumentFolder(const juce::File& home, const juce::File& folder);

// The plug-in's settings file for a plughost run with the given home folder
// (on Windows the user's one, whatever the home).
juce::File settingsFileIn(const juce::File& home);

// plughost info on a built plug-in; fails the calling test unless it exits 0
// with one JSON object.
juce::var pluginInfo(const juce::File& home, PluginFormat format);

// plughost render of a MIDI file through the built plug-in of a format into
// out, then read back; fails the calling test unless both work.
struct FloatWave;
FloatWave renderThroughPlughost(PluginFormat format, const juce::File& home, const juce::File& midi,
    const juce::File& out, const juce::StringArray& extra);

// The parameter ID a VST3 host sees for a plug-in parameter ID: JUCE's VST3
// wrapper hashes the ID text (31 * h + c over its characters) and clears the
// top bit. VST2 hosts see only indexes.
juce::String vst3HostParameterId(const juce::String& pluginParameterId);
