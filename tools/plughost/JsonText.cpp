/*
 * Writes a juce::var tree as indented JSON into one std::string. jsonText starts the recursive
 * write at depth 0, and write picks writeString, writeNumber or itself for arrays and objects by
 * the var's type. newLine indents each element two spaces per depth, and an empty array or object
 * comes out as [] or {} on one line.
 */
#include "JsonText.h"

#include <charconv>
#include <cmath>

namespace
{

void writeString(std::string& out, const juce::String& text)
{
    out += '"';
    // Walks whole code points, not code units: getAndAdvance decodes the string's own encoding one
    // character at a time.
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        auto c = static_cast<juce::uint32>(p.getAndAdvance());
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += static_cast<char>(c);
            continue;
        }
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        {
            static const char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
            continue;
        }
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            c = 0xFFFD;
        // Four bytes hold the UTF-8 form of any code point up to U+10FFFF, and the writer's
        // address after the write gives the byte count.
        char bytes[4];
        juce::CharPointer_UTF8 writer(bytes);
        writer.write(static_cast<juce::juce_wchar>(c));
        out.append(bytes, static_cast<size_t>(writer.getAddress() - bytes));
    }
    out += '"';
}

void writeNumber(std::string& out, double number)
{
    if (!std::isfinite(number))
    {
        out += "null";
        return;
    }
    char digits[32];
    // Without a format argument, to_chars gives the shortest text that reads back as the same
    // double, so 0.1 prints as "0.1"; 32 characters hold any such text.
    const auto end = std::to_chars(digits, digits + sizeof(digits), number).ptr;
    out.append(digits, end);
}

void newLine(std::string& out, int depth)
{
    out += '\n';
    out.append(static_cast<size_t>(depth) * 2, ' ');
}

void write(std::string& out, const juce::var& value, int depth)
{
    if (value.isString())
        writeString(out, value.toString());
    else if (value.isBool())
        out += static_cast<bool>(value) ? "true" : "false";
    else if (value.isInt() || value.isInt64())
        out += std::to_string(static_cast<juce::int64>(value));
    else if (value.isDouble())
        writeNumber(out, static_cast<double>(value));
    else if (const auto* array = value.getArray())
    {
        out += '[';
        for (int i = 0; i < array->size(); ++i)
        {
            // A comma goes before each element but the first, then a new line at one level deeper.
            out += i == 0 ? "" : ",";
            newLine(out, depth + 1);
            write(out, array->getReference(i), depth + 1);
        }
        // The closing bracket gets its own line at the parent's depth only after at least one
        // element.
        if (!array->isEmpty())
            newLine(out, depth);
        out += ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        out += '{';
        const auto& properties = object->getProperties();
        for (int i = 0; i < properties.size(); ++i)
        {
            out += i == 0 ? "" : ",";
            newLine(out, depth + 1);
            // Keys go through the same escaping as string values.
            writeString(out, properties.getName(i).toString());
            out += ": ";
            write(out, properties.getValueAt(i), depth + 1);
        }
        if (!properties.isEmpty())
            newLine(out, depth);
        out += '}';
    }
    else
        out += "null"; // void, undefined, methods and binary data: nothing JSON holds
}

} // namespace

std::string jsonText(const juce::var& value)
{
    std::string out;
    write(out, value, 0);
    return out;
}
