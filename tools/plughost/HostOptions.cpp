/*
 * Turns plughost's argument vector into a HostOptions, and checks the files it names.
 * parseHostOptions reads the command word first, which picks the option table
 * tools::parseArguments works with. It then requires exactly one positional PLUGIN path, converts
 * each option value with its range, and finally enforces the options each command cannot do
 * without. Command-line problems leave as tools::UsageError, while checkHostFiles, a separate
 * step, reports unusable paths as HostError.
 */
#include "HostOptions.h"

#include "HostError.h"
#include "PlatformFile.h"
#include "ToolArguments.h"
#include "ToolFiles.h"

#include <algorithm>

// Returns a single string literal, so callers may keep the pointer for the whole run.
const char* hostUsage()
{
    return "usage:\n"
           "  plughost info PLUGIN\n"
           "  plughost render PLUGIN --midi FILE --out OUT.wav [--rate HZ] [--block FRAMES]\n"
           "      [--tail SECONDS] [--channels 2] [--bits 16|24|32] [--program K]\n"
           "      [--param ID=VALUE]... [--state-in FILE] [--state-out FILE] [--settle SECONDS]\n"
           "      [--param-late ID=VALUE]... [--program-out FILE] [--exit-alive]\n"
           "  plughost --version\n"
           "  plughost editor PLUGIN --out SHOT.png [--program K] [--state-in FILE]\n"
           "      [--seconds S] [--midi FILE] [--click X,Y]... [--double-click X,Y]...\n"
           "      [--drag X,Y,DX,DY]... [--act-at S] [--capture window|screen] [--state-out FILE]\n"
           "PLUGIN is a .vst3 bundle or a VST2 module (.so).\n"
           "info prints one JSON object: name, vendor, version, format, inputs, outputs, buses,\n"
           "  parameters (the plug-in's own, in host order) and programs.\n"
           "render prepares the plug-in, restores the state (--state-in), selects program K,\n"
           "  sets each parameter (ID as info prints it, VALUE a plain value in the parameter's\n"
           "  own range), pumps the message loop for the settle time (default 1 s), sets each\n"
           "  --param-late parameter as a user would once the plug-in has settled (the message\n"
           "  loop pumped for 0.1 s after each), plays the\n"
           "  MIDI file (format 0 or 1) in blocks (default 512 frames at 44100 Hz) plus the tail\n"
           "  (default 1 s), writes every output channel to a 32-bit float WAVE file and saves\n"
           "  the state (--state-out) and the number of the program the host shows (--program-out).\n"
           "  --channels 2 writes a stereo mix of all output pairs instead; --bits 16 or 24\n"
           "  writes PCM (samples beyond full scale are clipped and counted on stderr).\n"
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
           "  State files hold the plug-in's own state as its format carries it.\n"
           "Options take their value as --opt VALUE or --opt=VALUE; -- ends the options.\n"
           "Exit status: 0 done; 1 a failure (one line on stderr); 2 a wrong command line.\n";
}

HostOptions parseHostOptions(const std::vector<std::string>& args)
{
    HostOptions options;
    if (args.empty())
        throw tools::UsageError("no command given");

    const std::string& command = args[0];
    // help returns the defaults at once; command is already Command::help, and no later words are
    // looked at.
    if (command == "help")
        return options;
    // true marks options that take a value; --exit-alive is the only render option without one.
    // The tables are static, so they are built once.
    static const std::vector<tools::OptionSpec> renderOptions { { "--midi", true }, { "--out", true },
        { "--rate", true }, { "--block", true }, { "--tail", true }, { "--channels", true }, { "--bits", true },
        { "--settle", true }, { "--program", true }, { "--param", true }, { "--param-late", true },
        { "--state-in", true }, { "--state-out", true }, { "--program-out", true }, { "--exit-alive", false } };
    static const std::vector<tools::OptionSpec> editorOptions { { "--midi", true }, { "--out", true },
        { "--program", true }, { "--state-in", true }, { "--seconds", true }, { "--click", true },
        { "--double-click", true }, { "--drag", true }, { "--act-at", true }, { "--capture", true },
        { "--state-out", true } };
    // Stays null for info, which is then parsed against an empty option table.
    const std::vector<tools::OptionSpec>* specs = nullptr;
    if (command == "info")
        options.command = HostOptions::Command::info;
    else if (command == "render")
    {
        options.command = HostOptions::Command::render;
        specs = &renderOptions;
    }
    else if (command == "editor")
    {
        options.command = HostOptions::Command::editor;
        specs = &editorOptions;
    }
    else
        throw tools::UsageError("unknown command: " + command);

    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const tools::Arguments parsed = tools::parseArguments(rest, specs != nullptr ? *specs : std::vector<tools::OptionSpec> {});
    // An empty first positional argument, as in plughost info "", counts as no path.
    if (parsed.positional.empty() || parsed.positional[0].empty())
        throw tools::UsageError(command + " needs a PLUGIN path");
    if (parsed.positional.size() > 1)
        throw tools::UsageError("unexpected argument: " + parsed.positional[1]);
    options.plugin = parsed.positional[0];

    // Each pair is handled in turn: repeated --click, --drag or --param entries are appended, and
    // a repeated single-valued option keeps the one handled last.
    for (const auto& [option, value] : parsed.options)
    {
        // Of the options in the two tables, only --program-out falls through to the final else.
        if (option == "--exit-alive")
            options.exitAlive = true;
        else if (option == "--midi")
            options.midiFile = value;
        else if (option == "--out")
            options.outFile = value;
        else if (option == "--rate")
            options.sampleRate = static_cast<double>(tools::wholeNumberOption(option, value, 8000, 768000));
        else if (option == "--block")
            options.blockSize = static_cast<int>(tools::wholeNumberOption(option, value, 1, 65536));
        else if (option == "--tail")
            options.tailSeconds = tools::numberOption(option, value, 0.0, 3600.0);
        else if (option == "--channels")
        {
            // Matched as text, since only the stereo mix is offered: "2.0" or " 2" are refused.
            if (value != "2")
                throw tools::UsageError("--channels takes 2 (a stereo mix of all output pairs), not " + value);
            options.stereoMix = true;
        }
        else if (option == "--bits")
            options.sampleFormat = tools::sampleFormatFromBits(tools::wholeNumberOption(option, value, 0, 64));
        else if (option == "--capture")
        {
            if (value != "window" && value != "screen")
                throw tools::UsageError("--capture takes window or screen: " + value);
            // --capture window sets false explicitly, so a later window overrides an earlier
            // screen.
            options.captureScreen = value == "screen";
        }
        else if (option == "--seconds")
            options.editorSeconds = tools::numberOption(option, value, 0.0, 600.0);
        else if (option == "--act-at")
            options.actSeconds = tools::numberOption(option, value, 0.0, 600.0);
        else if (option == "--click" || option == "--double-click" || option == "--drag")
            options.editorActions.push_back(parseEditorAction(option, value));
        else if (option == "--settle")
            options.settleSeconds = tools::numberOption(option, value, 0.0, 600.0);
        else if (option == "--program")
            options.program = static_cast<int>(tools::wholeNumberOption(option, value, 0, 1 << 30));
        else if (option == "--param" || option == "--param-late")
        {
            const auto equals = value.find('=');
            // Splits at the first '=' and needs both sides non-empty: "gain=0.5" gives gain and
            // 0.5, "a=b=c" gives ID a and value b=c, while "=0.5" and "gain=" are refused.
            if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
                throw tools::UsageError(option + " needs ID=VALUE: " + value);
            // Early and late parameters go to separate lists, each kept in its given order.
            auto& list = option == "--param" ? options.parameters : options.lateParameters;
            list.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        }
        else if (option == "--state-in")
            options.stateIn = value;
        else if (option == "--state-out")
            options.stateOut = value;
        else // --program-out
            options.programOut = value;
    }
    // Required options are checked after the loop, so their place on the command line does not
    // matter.
    if (options.command == HostOptions::Command::editor && options.outFile.empty())
        throw tools::UsageError("editor needs --out SHOT.png");
    if (options.command == HostOptions::Command::render)
    {
        if (options.midiFile.empty())
            throw tools::UsageError("render needs --midi FILE");
        if (options.outFile.empty())
            throw tools::UsageError("render needs --out OUT.wav");
    }
    return options;
}

void checkHostFiles(const HostOptions& options)
{
    // A plug-in may be a bundle folder or a module file, so only an existing path that is neither,
    // such as a FIFO, is refused here. A missing path passes and is reported when the plug-in is
    // loaded.
    if (plat::pathExists(options.plugin) && !plat::folderExists(options.plugin) && !plat::fileExists(options.plugin))
        throw HostError("not a plug-in: " + options.plugin + " is not a regular file");
    // Each path is paired with the word used in its message; an empty path means the option was
    // not given and is skipped.
    const std::pair<const std::string*, const char*> inputs[] = { { &options.midiFile, "MIDI file" },
        { &options.stateIn, "state file" } };
    for (const auto& [path, what] : inputs)
    {
        if (path->empty())
            continue;
        const std::string why = tools::whyNotReadable(*path);
        if (!why.empty())
            throw HostError(std::string("cannot read the ") + what + " " + *path + ": " + why);
    }
    const std::pair<const std::string*, const char*> outputs[] = { { &options.outFile, "output" },
        { &options.stateOut, "state file" }, { &options.programOut, "program file" } };
    // Only paths that were given are checked; render and editor always carry outFile, while info
    // sets none of these.
    for (const auto& [path, what] : outputs)
        if (!path->empty())
            tools::requireFileToWrite(*path, what);
}
