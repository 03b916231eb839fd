#pragma once
// The command line of plughost:
//   plughost info PLUGIN
//   plughost render PLUGIN --midi FILE --out OUT.wav [--rate HZ] [--block FRAMES]
//       [--tail SECONDS] [--program K] [--param ID=VALUE]... [--state-in FILE]
//       [--state-out FILE] [--settle SECONDS] [--program-out FILE] [--exit-alive]
//   plughost editor PLUGIN --out SHOT.png [--program K] [--state-in FILE]
//       [--seconds S] [--midi FILE] [--click X,Y | --double-click X,Y] [--click-at S]
//       [--capture window|screen]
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
    int program = -1; // -1: leave the plug-in's program alone
    std::vector<std::pair<std::string, std::string>> parameters; // host ID, plain value text
    std::string stateIn;
    std::string stateOut;
    std::string programOut; // the program the host shows after the render
    double settleSeconds = 1.0;
    double editorSeconds = 2.0; // editor: how long the window is open before the shot
    // editor: a click (1) or double click (2) at a point of the window, S seconds after it opened.
    int clicks = 0;
    int clickX = 0;
    int clickY = 0;
    double clickSeconds = 1.0;
    bool captureScreen = false; // the whole screen (menus and dialogs too), not only the window
    bool exitAlive = false; // exit() right after the render, the instance still alive
};

// Throws HostError with a one-line message for anything it cannot accept.
HostOptions parseHostOptions(const std::vector<std::string>& args);

const char* hostUsage();
