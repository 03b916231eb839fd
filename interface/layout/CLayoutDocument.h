#pragma once
// Turns a layout text (bytes taken as Latin-1 characters) into its XML
// document element, refusing documents that carry a DOCTYPE, nest deeper than
// the parser can safely recurse, or hold more elements, attributes or distinct
// names than the limits.
#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace layout_document
{
juce::String latin1ToString(const std::string& bytes);
// Null with error set when the text is refused or does not parse.
std::unique_ptr<juce::XmlElement> parse(const std::string& bytes, juce::String& error);
} // namespace layout_document
