// The JSON check that plughost's output must pass.
#include "StrictJson.h"

#include <gtest/gtest.h>

namespace
{

TEST(StrictJson, TakesStandardJsonAndRefusesWhatOnlyLenientReadersTake)
{
    struct Case
    {
        std::string text;
        bool json;
    };
    const std::vector<Case> cases {
        { R"({"a": [1, -2.5e+3, 0.0, true, false, null], "b": {}})", true },
        { " [\"\\\"\\\\\\/\\b\\f\\n\\r\\t\", \"\\u00e9\\ud83c\\udfb9\"] \n", true },
        { "\"Fl\xC3\xBCgel\"", true },
        { R"("bell\a")", false },
        { "\"raw \x07 byte\"", false },
        { R"("\ud800")", false },
        { R"("\udc00x")", false },
        { R"("\ud800\u0041")", false },
        { "\"\xED\xA0\x80\"", false },
        { "\"\x87\"", false },
        { R"({"a": 1,})", false },
        { R"([01])", false },
        { R"({"a": 1} trailing)", false },
        { R"({'a': 1})", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        std::string why;
        EXPECT_EQ(isStrictJson(c.text, why), c.json) << c.text << " " << why;
    }
}

} // namespace
