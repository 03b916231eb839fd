#pragma once
// The command line of plughost:
//   plughost info PLUGIN
//   plughost render PLUGIN --midi FILE --out OUT.wav [--rate HZ] [--block FRAMES]
//       [--tail SECONDS] [--channels 2] [--bits 16|24|32] [--program K] [--param ID=VALUE]... [--state-in FILE]
//       [--state-out FILE] [--settle SECONDS] [--param-late ID=VALUE]... [--program-out FILE] [--exit-alive]
//   plughost editor PLUGIN --out SHOT.png [--program K] [--state-in FILE]
//       [--seconds S] [--midi FILE] [--click X,Y]... [--double-click X,Y]...
//       [--drag X,Y,DX,DY]... [--act-at S] [--capture window|screen] [--state-out FILE]
#include "EditorInput.h"
#include "RenderWaveWriter.h"

#include <string>
#include <utility>
#include <vector>

struct HostOptions
{
    enum class Command
    {
        help,
        info,
        render,
        editor
    };

    Command command = Command::help;
    std::string plugin;

    std::string midiFile;
    std::string outFile;
    double sampleRate = 44100.0;
    int blockSize = 512;
    double tailSeconds = 1.0;
    bool stereoMix = false; // render: a stereo mix of all output pairs instead of every channel
    tools::SampleFormat sampleFormat = tools::SampleFormat::float32;
    int program = -1; // -1: leave the plug-in's program alone
    std::vector<std::pair<std::string, std::string>> parameters; // host ID, plain value text
    std::vector<std::pair<std::string, std::string>> lateParameters; // the same, set once settled
    std::string stateIn;
    std::string stateOut;
    std::string programOut; // the program the host shows after the render
    double settleSeconds = 1.0;
    double editorSeconds = 2.0; // editor: how long the window is open before the shot
    std::vector<EditorAction> editorActions; // editor: mouse input, in order
    double actSeconds = 1.0; // editor: when the input is sent, after the window opened
    bool captureScreen = false; // editor: the whole screen (menus and dialogs too), not only the window
    bool exitAlive = false; // exit() right after the render, the instance still alive
};

// Throws tools::UsageError with a one-line message for anything it cannot accept.
HostOptions parseHostOptions(const std::vector<std::string>& args);

// Throws HostError when a file to read is not one (missing, a folder, a FIFO)
// or a file to write names a folder, a FIFO or a device.
void checkHostFiles(const HostOptions& options);

const char* hostUsage();
