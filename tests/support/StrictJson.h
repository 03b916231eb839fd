#pragma once
// JSON as the standard has it, for checking what plughost and vyxinfo print:
// JUCE's own parser also takes what no other reader does ("\a", stray control bytes).
#include <string>

// True when text is one JSON value with white space around it and nothing
// else. Beyond the grammar, every \u escape must leave valid Unicode (no lone
// surrogate) and the raw text must be valid UTF-8. Otherwise false, with the
// reason and byte offset in why.
bool isStrictJson(const std::string& text, std::string& why);
