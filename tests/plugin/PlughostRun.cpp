#include "PlughostRun.h"

#include "FloatWave.h"
#include "StrictJson.h"

#include <gtest/gtest.h>

#include <cstdlib>

#ifdef _WIN32
#include "PlatformModule.h"
#endif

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
    // The user's roaming folder, which no environment moves: one for every run
    // (the tests that start the plug-in take turns, see CMakeLists.txt).
    juce::ignoreUnused(home);
    return juce::File(juce::String::fromUTF8(plat::userApplicationDataFolder().c_str()))
        .getChildFile("Brisolt Sampler Player\\pluginsettings.xml");
#else
    return home.getChildFile(".config/Brisolt Sampler Player/pluginsettings.xml");
#endif
}

#ifdef _WIN32
namespace
{
// Each test process starts without a settings file, as a fresh home gives on Linux.
class NoSettingsFile : public ::testing::Environment
{
public:
    void SetUp() override { settingsFileIn({}).deleteFile(); }
};
const auto* const noSettingsFile = ::testing::AddGlobalTestEnvironment(new NoSettingsFile);
} // namespace
#endif

PlughostWork makePlughostWork(const juce::String& prefix)
{
    PlughostWork w;
    w.work = juce::File::getSpecialLocation(juce::File::tempDirectory)
                 .getChildFile(prefix + juce::Uuid().toDashedString());
    w.home = w.work.getChildFile("home");
    w.instruments = w.work.getChildFile("instruments");
    EXPECT_TRUE(w.home.createDirectory().wasOk());
    EXPECT_TRUE(w.instruments.createDirectory().wasOk());
    return w;
}

namespace
{
bool startPlughost(juce::ChildProcess& process, const juce::File& home, const juce::StringArray& args, HostRun& run,
    bool statusOfASignal = false, int deadlineMs = 0)
{
#ifdef _WIN32
    juce::ignoreUnused(statusOfASignal, deadlineMs);
    // The child inherits this process's environment: an %APPDATA% that is not the
    // settings' folder, which the plug-in must not follow.
    ::_putenv_s("APPDATA", home.getChildFile("AppData").getFullPathName().toRawUTF8());
    juce::StringArray command { LUMO_PLUGHOST_PATH };
#else
    juce::StringArray command;
    // JUCE reports a child that a signal ended (a crash, an abort) as exit code
    // 0; a shell in between turns that into its exit status, 128 + the signal.
    if (deadlineMs > 0)
    {
        // timeout ends the run at the deadline (status 124) and, like the shell
        // below, gives the status of a signal as 128 + the signal.
        command.addArray({ "timeout", "--kill-after=5", juce::String(deadlineMs / 1000.0, 3) });
    }
    else if (statusOfASignal)
        command.addArray({ "sh", "-c", "\"$@\"; exit $?", "plughost" });
    command.addArray({ "env", "-u", "XDG_CONFIG_HOME", "-u", "XDG_DATA_HOME", "-u", "XDG_CACHE_HOME",
        "HOME=" + home.getFullPathName(), LUMO_PLUGHOST_PATH });
#endif
    command.addArray(args);
    if (process.start(command))
        return true;
    run.output = "could not start " + command.joinIntoString(" ");
    return false;
}
} // namespace

HostRun runPlughost(const juce::File& home, const juce::StringArray& args)
{
    HostRun run;
    juce::ChildProcess process;
    if (!startPlughost(process, home, args, run, true))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(-1);
    // A program that ends at once may leave its output in the pipe after the
    // first read saw it gone (seen under wine).
    run.output += process.readAllProcessOutput();
    run.exitCode = static_cast<int>(process.getExitCode());
    return run;
}

HostRun runPlughostWithin(const juce::File& home, const juce::StringArray& args, int deadlineMs)
{
    HostRun run;
    juce::ChildProcess process;
    if (!startPlughost(process, home, args, run, true, deadlineMs))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(-1);
    run.output += process.readAllProcessOutput();
    run.exitCode = static_cast<int>(process.getExitCode());
#ifndef _WIN32
    run.timedOut = run.exitCode == 124;
#endif
    return run;
}

HostRun runPlughostUntil(
    const juce::File& home, const juce::StringArray& args, const juce::String& marker, int deadlineMs)
{
    HostRun run;
    juce::ChildProcess process;
    if (!startPlughost(process, home, args, run))
        return run;
    // Byte by byte: a longer read waits until it is full.
    juce::MemoryOutputStream seen;
    char c = 0;
    while (!seen.toString().contains(marker) && process.readProcessOutput(&c, 1) == 1)
        seen.writeByte(c);
    if (!process.waitForProcessToFinish(deadlineMs))
    {
        run.timedOut = true;
        process.kill();
    }
    seen << process.readAllProcessOutput();
    process.waitForProcessToFinish(-1);
    run.output = seen.toString();
    run.exitCode = static_cast<int>(process.getExitCode());
    return run;
}

bool storeInstrumentFolder(const juce::File& home, const juce::File& folder)
{
    juce::XmlElement root("PROPERTIES");
    auto* value = root.createNewChildElement("VALUE");
    value->setAttribute("name", "Zyq:Lumo62.instruments");
    value->setAttribute("val", folder.getFullPathName());
    const auto file = settingsFileIn(home);
    return file.getParentDirectory().createDirectory().wasOk() && root.writeTo(file);
}

juce::var pluginInfo(const juce::File& home, PluginFormat format)
{
    const auto run = runPlughost(home, { "info", builtPlugin(format).getFullPathName() });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::string why;
    EXPECT_TRUE(isStrictJson(run.output.toStdString(), why)) << "not JSON (" << why << "): " << run.output;
    juce::var info;
    const auto parsed = juce::JSON::parse(run.output, info);
    EXPECT_TRUE(parsed.wasOk() && info.isObject()) << "not one JSON object: " << run.output;
    return info;
}

FloatWave renderThroughPlughost(PluginFormat format, const juce::File& home, const juce::File& midi,
    const juce::File& out, const juce::StringArray& extra)
{
    juce::StringArray args { "render", builtPlugin(format).getFullPathName(), "--midi", midi.getFullPathName(),
        "--out", out.getFullPathName() };
    args.addArray(extra);
    const auto run = runPlughost(home, args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    FloatWave wave;
    EXPECT_EQ(readFloatWave(out, wave), "") << out.getFileName();
    return wave;
}

juce::String vst3HostParameterId(const juce::String& pluginParameterId)
{
    juce::uint32 hash = 0;
    for (auto p = pluginParameterId.getCharPointer(); !p.isEmpty();)
        hash = 31u * hash + static_cast<juce::uint32>(p.getAndAdvance());
    return juce::String(hash & 0x7fffffffu);
}
