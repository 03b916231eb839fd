#pragma once
// Reading layout attribute texts: integers as atoi does (saturating instead of
// overflowing), hexadecimal ARGB values, booleans and element tags.
#include <juce_core/juce_core.h>

namespace layout_attributes
{
// Leading blanks, an optional sign, decimal digits; 0 without a leading number.
int parseInt(const juce::String& text);
// Every hexadecimal digit counts, other characters are skipped; the last eight remain.
juce::uint32 parseHex(const juce::String& text);
// True when the first non-blank character is 1, t, T, y or Y.
bool parseBool(const juce::String& text);

int getInt(const juce::XmlElement& element, const char* name, int defaultValue);
// The attribute's text, cut to the limit of kept texts.
juce::String getText(const juce::XmlElement& element, const char* name, const juce::String& defaultValue = {});
// Tag comparison ignoring case.
bool tagIs(const juce::XmlElement& element, const char* tag);
} // namespace layout_attributes
