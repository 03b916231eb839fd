// plughost info on a plug-in whose texts hold control characters and bytes
// that are not UTF-8: the output is still standard JSON, each text readable.
#include "PlughostRun.h"
#include "StrictJson.h"

#include <gtest/gtest.h>

namespace
{

TEST(PlughostHostileTexts, InfoIsStandardJsonWhateverBytesThePluginNames)
{
    const auto w = makePlughostWork("lumo-hostile-texts-");
    const auto run = runPlughost(w.home, { "info", LUMO_HOSTILE_TEXTS_PLUGIN_PATH });
    w.work.deleteRecursively();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto text = run.output.toStdString();
    std::string why;
    EXPECT_TRUE(isStrictJson(text, why)) << why << ": " << text;

    juce::var info;
    ASSERT_TRUE(juce::JSON::parse(run.output, info).wasOk()) << text;
    // Whatever JUCE's host makes of the bytes: the control characters as \u
    // escapes, the encoded surrogate as U+FFFD.
    const auto ch = [](juce::juce_wchar c) { return juce::String::charToString(c); };
    EXPECT_TRUE(info["name"].toString().startsWith("Hostile" + ch(1) + "Texts"));
    EXPECT_TRUE(info["vendor"].toString().startsWith("Lumo" + ch(0x1B) + "62"));
    const auto* programs = info["programs"].getArray();
    ASSERT_NE(programs, nullptr);
    ASSERT_EQ(programs->size(), 2);
    EXPECT_TRUE((*programs)[0].toString().startsWith("Bell" + ch(7) + "Lead"));
    EXPECT_EQ((*programs)[1].toString(), ch(0xFFFD) + "Pad");
    const auto* parameters = info["parameters"].getArray();
    ASSERT_NE(parameters, nullptr);
    ASSERT_EQ(parameters->size(), 1);
    EXPECT_EQ((*parameters)[0]["name"].toString(), "Ga" + ch(7) + "in");
    EXPECT_EQ((*parameters)[0]["label"].toString(), "d" + ch(8) + "B");
    EXPECT_TRUE((*parameters)[0]["default"].toString().startsWith("lo" + ch(0x7F) + "ud"));
    for (const auto* escape : { "\\u0001", "\\u0007", "\\u0008", "\\u001b", "\\u007f" })
        EXPECT_NE(text.find(escape), std::string::npos) << escape << " missing in " << text;
}

} // namespace
