#include "layout/CLayoutDocument.h"

#include "layout/CLayoutLimits.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

namespace layout_document
{
namespace
{

// The screening below reads the UTF-8 form byte by byte: every byte it looks
// for is ASCII, and no byte of a multi-byte character is.
bool startsWith(const char* p, const char* text)
{
    for (; *text != 0; ++p, ++text)
        if (*p != *text)
            return false;
    return true;
}

const char* skipPast(const char* p, const char* end)
{
    for (; *p != 0; ++p)
        if (startsWith(p, end))
            return p + std::strlen(end);
    return p;
}

// Inside an element the parser loops for ever on a processing instruction
// followed by text. None belongs after the root element starts, so any "<?"
// there refuses the text, whatever quoting or broken tags surround it.
bool hasInstructionAfterRoot(const char* p)
{
    bool rootStarted = false;
    for (; *p != 0; ++p)
    {
        if (*p != '<')
            continue;
        if (p[1] == '?')
        {
            if (rootStarted)
                return true;
        }
        else if (!rootStarted && startsWith(p, "<!--"))
            p = skipPast(p + 4, "-->") - 1;
        else if (p[1] != '!')
            rootStarted = true;
    }
    return false;
}

bool endsName(char c)
{
    return c == 0 || c == '<' || c == '>' || c == '/' || c == '=' || c == '"' || c == '\''
        || juce::CharacterFunctions::isWhitespace(static_cast<juce::juce_wchar>(static_cast<unsigned char>(c)));
}

// What the parser will keep: elements, attributes, and the distinct tag and
// attribute names, which go into the framework's sorted name pool (each new
// one moves every name after it, so their number must stay small).
struct Counts
{
    int elements = 0, attributes = 0;
    std::unordered_set<std::string_view> names;

    juce::String add(const char* nameStart, const char* nameEnd, bool isElement)
    {
        if (isElement ? ++elements > layout_limits::maxElements : ++attributes > layout_limits::maxAttributes)
            return isElement ? "The layout has too many elements" : "The layout has too many attributes";
        names.emplace(nameStart, static_cast<size_t>(nameEnd - nameStart));
        if (names.size() > static_cast<size_t>(layout_limits::maxDistinctNames))
            return "The layout has too many different names";
        return {};
    }
};

// Follows the element structure the way the parser will and reports the
// first reason to refuse the text, or an empty string.
juce::String screen(const char* p)
{
    if (hasInstructionAfterRoot(p))
        return "A processing instruction may only come before the root element";
    int depth = 0;
    Counts counts;
    while (*p != 0)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        if (startsWith(p, "<!--"))
            p = skipPast(p + 4, "-->");
        else if (startsWith(p, "<![CDATA["))
            p = skipPast(p + 9, "]]>");
        else if (startsWith(p, "<?"))
            p = skipPast(p + 2, "?>");
        else if (p[1] == '!')
            return "A layout may not carry a DOCTYPE";
        else if (p[1] == '/')
        {
            depth = std::max(0, depth - 1);
            p = skipPast(p + 2, ">");
        }
        else
        {
            // An opening tag: its name, then its end outside quoted attribute values.
            const char* const tag = ++p;
            while (!endsName(*p))
                ++p;
            auto error = counts.add(tag, p, true);
            char quote = 0;
            bool selfClosing = false;
            for (; error.isEmpty() && *p != 0; ++p)
            {
                if (quote != 0)
                {
                    if (*p == quote)
                        quote = 0;
                }
                else if (*p == '"' || *p == '\'')
                    quote = *p;
                else if (*p == '=')
                {
                    // The attribute's name: the name just before, blanks between allowed.
                    const char* nameEnd = p;
                    while (nameEnd > tag && juce::CharacterFunctions::isWhitespace(static_cast<juce::juce_wchar>(static_cast<unsigned char>(nameEnd[-1]))))
                        --nameEnd;
                    const char* nameStart = nameEnd;
                    while (nameStart > tag && !endsName(nameStart[-1]))
                        --nameStart;
                    error = counts.add(nameStart, nameEnd, false);
                }
                else if (*p == '>')
                {
                    selfClosing = p[-1] == '/';
                    ++p;
                    break;
                }
                else if (*p == '<')
                    break;
            }
            if (error.isNotEmpty())
                return error;
            if (!selfClosing && ++depth > layout_limits::maxNestingDepth)
                return "Elements are nested too deeply";
        }
    }
    return {};
}

// Each byte as the character with that code, in UTF-8, up to the first zero
// byte (where the text ends for the parser too).
std::string latin1ToUtf8(const std::string& bytes)
{
    const size_t end = std::min(bytes.size(), std::strlen(bytes.c_str()));
    size_t high = 0;
    for (size_t i = 0; i < end; ++i)
        high += static_cast<unsigned char>(bytes[i]) >> 7;
    std::string utf8(end + high, '\0');
    char* out = utf8.data();
    for (size_t i = 0; i < end; ++i)
    {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80)
            *out++ = static_cast<char>(b);
        else
        {
            *out++ = static_cast<char>(0xc0 | (b >> 6));
            *out++ = static_cast<char>(0x80 | (b & 0x3f));
        }
    }
    return utf8;
}

} // namespace

juce::String latin1ToString(const std::string& bytes)
{
    return juce::String(juce::CharPointer_UTF8(latin1ToUtf8(bytes).c_str()));
}

std::unique_ptr<juce::XmlElement> parse(const std::string& bytes, juce::String& error)
{
    auto text = latin1ToUtf8(bytes);
    error = screen(text.c_str());
    if (error.isNotEmpty())
        return nullptr;

    juce::XmlDocument document(juce::String(juce::CharPointer_UTF8(text.c_str())));
    text = {}; // the document holds its own copy
    auto root = document.getDocumentElement();
    if (root == nullptr)
        error = document.getLastParseError();
    return root;
}

} // namespace layout_document
