#pragma once
// JSON text of a juce::var tree as plughost prints it. JUCE's own writer puts
// U+0007 as "\a", which is no JSON escape; here every control character (C0,
// DEL, C1) is written as \u00XX, a code point that is no Unicode scalar value
// (a lone surrogate, past U+10FFFF) as U+FFFD, any other as UTF-8, and a number
// that is not finite as null.
#include <juce_core/juce_core.h>

#include <string>

std::string jsonText(const juce::var& value);
