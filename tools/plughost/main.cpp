// plughost: a command-line host for the plug-in's VST3 and VST2 files, on JUCE's
// own hosting classes. Everything runs on the main thread, which is JUCE's
// message thread, except the audio blocks of a render.
#include "Commands.h"
#include "HostError.h"
#include "ToolArguments.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{

// JUCE's hosting code narrates each VST2 load on the default logger (stderr);
// plughost's own output is its JSON, its WAVE file and one-line errors.
class QuietLogger : public juce::Logger
{
    void logMessage(const juce::String&) override { }
};

} // namespace

int main(int argc, char* argv[])
{
    return tools::toolMain("plughost", hostUsage(), argc, argv,
        [](const std::vector<std::string>& args)
        {
            const auto options = parseHostOptions(args);
            if (options.command == HostOptions::Command::help)
            {
                std::cout << hostUsage();
                return 0;
            }
            checkHostFiles(options);

            static QuietLogger quiet;
            juce::Logger::setCurrentLogger(&quiet);
            const juce::ScopedJuceInitialiser_GUI juce;
            switch (options.command)
            {
            case HostOptions::Command::info:
                return runInfo(options);
            case HostOptions::Command::editor:
                return runEditor(options);
            default:
                return runRender(options);
            }
        });
}
