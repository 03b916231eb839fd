#include "HostOptions.h"

#include "HostError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace
{

double parseNumber(const std::string& option, const std::string& text, double lowest, double highest)
{
    if (text.empty())
        throw HostError(option + " needs a number");
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value))
        throw HostError(option + ": not a number: " + text);
    if (value < lowest || value > highest)
        throw HostError(option + ": " + text + " is out of range");
    return value;
}

int parseInteger(const std::string& option, const std::string& text, int lowest, int highest)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw HostError(option + ": not a whole number: " + text);
    if (value < lowest || value > highest)
        throw HostError(option + ": " + text + " is out of range");
    return value;
}

} // namespace

const char* hostUsage()
{
    return "usage:\n"
           "  plughost info PLUGIN\n"
           "  plughost render PLUGIN --midi FILE --out OUT.wav [--rate HZ] [--block FRAMES]\n"
           "      [--tail SECONDS] [--program K] [--param ID=VALUE]... [--state-in FILE]\n"
           "      [--state-out FILE] [--settle SECONDS] [--program-out FILE] [--exit-alive]\n"
           "  plughost editor PLUGIN --out SHOT.png [--program K] [--state-in FILE]\n"
           "      [--seconds S] [--midi FILE] [--click X,Y]... [--double-click X,Y]...\n"
           "      [--drag X,Y,DX,DY]... [--act-at S] [--capture window|screen] [--state-out FILE]\n"
           "PLUGIN is a .vst3 bundle or a VST2 module (.so).\n"
           "info prints one JSON object: name, vendor, version, format, inputs, outputs, buses,\n"
           "  parameters (the plug-in's own, in host order) and programs.\n"
           "render prepares the plug-in, restores the state (--state-in), selects program K,\n"
           "  sets each parameter (ID as info prints it, VALUE a plain value in the parameter's\n"
           "  own range), pumps the message loop for the settle time (default 1 s), plays the\n"
           "  MIDI file (format 0 or 1) in blocks (default 512 frames at 44100 Hz) plus the tail\n"
           "  (default 1 s), writes every output channel to a 32-bit float WAVE file and saves\n"
           "  the state (--state-out) and the number of the program the host shows (--program-out).\n"
           "  --exit-alive calls exit(0) right after the render, with the plug-in still loaded\n"
           "  and its instance alive, as a host that quits fast (nothing is saved).\n"
           "editor prepares the plug-in, restores the state, opens its editor in a window of\n"
           "  its own, selects program K, plays the MIDI file in real time while the window\n"
           "  is open (silence without one), and after S seconds (default 2) writes what the\n"
           "  window shows to a PNG file. Windows the plug-in opened besides are then listed,\n"
           "  one line \"other window: TITLE\" each, and the editor closes with them still\n"
           "  open, as a host closes it. When a dialog of the plug-in holds the message loop,\n"
           "  its windows are asked to close after 1 s; if it still holds it 5 s later,\n"
           "  plughost ends without closing the plug-in. Needs an X display.\n"
           "  --click, --double-click and --drag press the left mouse button at X,Y of the\n"
           "  window (a drag moves it by DX,DY before letting go), in the order given, S\n"
           "  seconds after it opened (--act-at, default 1); --capture screen pictures the\n"
           "  whole screen (with the plug-in's menus and dialogs) instead of the window; the\n"
           "  state is saved (--state-out) once the window is closed.\n"
           "  State files hold the plug-in's own state as its format carries it.\n";
}

HostOptions parseHostOptions(const std::vector<std::string>& args)
{
    HostOptions options;
    if (args.empty())
        throw HostError("no command given (try: plughost --help)");

    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help")
        return options;
    if (command == "info")
        options.command = HostOptions::Command::info;
    else if (command == "render")
        options.command = HostOptions::Command::render;
    else if (command == "editor")
        options.command = HostOptions::Command::editor;
    else
        throw HostError("unknown command: " + command);

    if (args.size() < 2 || args[1].empty() || args[1].rfind("--", 0) == 0)
        throw HostError(command + " needs a PLUGIN path");
    options.plugin = args[1];

    if (options.command == HostOptions::Command::info)
    {
        if (args.size() > 2)
            throw HostError("info takes no options: " + args[2]);
        return options;
    }

    for (size_t i = 2; i < args.size(); ++i)
    {
        const std::string& option = args[i];
        if (option == "--exit-alive")
        {
            options.exitAlive = true;
            continue;
        }
        static const char* const known[] = { "--midi", "--out", "--rate", "--block", "--tail", "--settle", "--program",
            "--param", "--state-in", "--state-out", "--program-out" };
        static const char* const knownByEditor[] = { "--midi", "--out", "--program", "--state-in", "--seconds",
            "--click", "--double-click", "--drag", "--act-at", "--capture", "--state-out" };
        const bool isKnown = options.command == HostOptions::Command::editor
            ? std::find(std::begin(knownByEditor), std::end(knownByEditor), option) != std::end(knownByEditor)
            : std::find(std::begin(known), std::end(known), option) != std::end(known);
        if (!isKnown)
            throw HostError(
                option.rfind("--", 0) == 0 ? "unknown option: " + option : "unexpected argument: " + option);
        if (i + 1 >= args.size())
            throw HostError(option + " needs a value");
        const std::string& value = args[++i];

        if (option == "--midi")
            options.midiFile = value;
        else if (option == "--out")
            options.outFile = value;
        else if (option == "--rate")
            options.sampleRate = parseInteger(option, value, 8000, 768000);
        else if (option == "--block")
            options.blockSize = parseInteger(option, value, 1, 65536);
        else if (option == "--tail")
            options.tailSeconds = parseNumber(option, value, 0.0, 3600.0);
        else if (option == "--capture")
        {
            if (value != "window" && value != "screen")
                throw HostError("--capture takes window or screen: " + value);
            options.captureScreen = value == "screen";
        }
        else if (option == "--seconds")
            options.editorSeconds = parseNumber(option, value, 0.0, 600.0);
        else if (option == "--act-at")
            options.actSeconds = parseNumber(option, value, 0.0, 600.0);
        else if (option == "--click" || option == "--double-click" || option == "--drag")
            options.editorActions.push_back(parseEditorAction(option, value));
        else if (option == "--settle")
            options.settleSeconds = parseNumber(option, value, 0.0, 600.0);
        else if (option == "--program")
            options.program = parseInteger(option, value, 0, 1 << 30);
        else if (option == "--param")
        {
            const auto equals = value.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
                throw HostError("--param needs ID=VALUE: " + value);
            options.parameters.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        }
        else if (option == "--state-in")
            options.stateIn = value;
        else if (option == "--state-out")
            options.stateOut = value;
        else // --program-out
            options.programOut = value;
    }
    if (options.command == HostOptions::Command::editor)
    {
        if (options.outFile.empty())
            throw HostError("editor needs --out SHOT.png");
        return options;
    }
    if (options.midiFile.empty())
        throw HostError("render needs --midi FILE");
    if (options.outFile.empty())
        throw HostError("render needs --out OUT.wav");
    return options;
}
