#include "PlughostRun.h"

#include <gtest/gtest.h>

#include <cstdlib>

std::string formatName(PluginFormat format)
{
    return format == PluginFormat::vst3 ? "VST3" : "VST2";
}

void PrintTo(PluginFormat format, std::ostream* os)
{
    *os << formatName(format);
}

juce::File builtPlugin(PluginFormat format)
{
    if (format == PluginFormat::vst2)
        return juce::File(LUMO_VST2_MODULE_PATH);
    // .../Gorvane.vst3/Contents/<arch>/Gorvane.so
    return juce::File(LUMO_VST3_BINARY_PATH).getParentDirectory().getParentDirectory().getParentDirectory();
}

juce::File settingsFileIn(const juce::File& home)
{
#ifdef _WIN32
    return home.getChildFile("AppData\\Brisolt Sampler Player\\pluginsettings.xml");
#else
    return home.getChildFile(".config/Brisolt Sampler Player/pluginsettings.xml");
#endif
}

HostRun runPlughost(const juce::File& home, const juce::StringArray& args)
{
#ifdef _WIN32
    // The child inherits this process's environment: its %APPDATA% is the run's own.
    ::_putenv_s("APPDATA", home.getChildFile("AppData").getFullPathName().toRawUTF8());
    juce::StringArray command { LUMO_PLUGHOST_PATH };
#else
    juce::StringArray command { "env", "-u", "XDG_CONFIG_HOME", "-u", "XDG_DATA_HOME", "-u", "XDG_CACHE_HOME",
        "HOME=" + home.getFullPathName(), LUMO_PLUGHOST_PATH };
#endif
    command.addArray(args);

    HostRun run;
    juce::ChildProcess process;
    if (!process.start(command))
    {
        run.output = "could not start " + command.joinIntoString(" ");
        return run;
    }
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(-1);
    // A program that ends at once may leave its output in the pipe after the
    // first read saw it gone (seen under wine).
    run.output += process.readAllProcessOutput();
    run.exitCode = static_cast<int>(process.getExitCode());
    return run;
}

juce::var pluginInfo(const juce::File& home, PluginFormat format)
{
    const auto run = runPlughost(home, { "info", builtPlugin(format).getFullPathName() });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    juce::var info;
    const auto parsed = juce::JSON::parse(run.output, info);
    EXPECT_TRUE(parsed.wasOk() && info.isObject()) << "not one JSON object: " << run.output;
    return info;
}

juce::String vst3HostParameterId(const juce::String& pluginParameterId)
{
    juce::uint32 hash = 0;
    for (auto p = pluginParameterId.getCharPointer(); !p.isEmpty();)
        hash = 31u * hash + static_cast<juce::uint32>(p.getAndAdvance());
    return juce::String(hash & 0x7fffffffu);
}
