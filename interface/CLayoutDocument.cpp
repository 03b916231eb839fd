/*
 * Turns raw layout bytes into an XML tree, reading each byte as one Latin-1 character so that any
 * byte sequence becomes text. Before the framework's XML parser sees that text, screen walks its
 * tags and refuses a DOCTYPE, a processing instruction inside the root element, or nesting deeper
 * than layout_limits::maxNestingDepth; parse then returns null with the reason in error. When
 * parsing succeeds, error is left empty.
 */
#include "CLayoutDocument.h"

#include "CLayoutLimits.h"

#include <cstring>
#include <vector>

namespace layout_document
{
namespace
{

bool startsWith(const juce::juce_wchar* p, const char* text)
{
    // Stops at the first mismatch. The terminator of p mismatches any character of text that
    // remains, so p is never read past its end.
    for (; *text != 0; ++p, ++text)
        if (*p != static_cast<juce::juce_wchar>(*text))
            return false;
    return true;
}

const juce::juce_wchar* skipPast(const juce::juce_wchar* p, const char* end)
{
    for (; *p != 0; ++p)
        if (startsWith(p, end))
            return p + std::strlen(end);
    // When end never appears, the returned pointer sits on the terminator and the caller's scan
    // ends there.
    return p;
}

// Follows the element structure the way the parser will and reports the
// first reason to refuse the text, or an empty string.
juce::String screen(const juce::juce_wchar* p)
{
    int depth = 0;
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
        {
            // Inside an element the parser can loop for ever on one followed by text.
            if (depth > 0)
                return "A processing instruction may only come before the root element";
            p = skipPast(p + 2, "?>");
        }
        else if (p[1] == '!')
            return "A layout may not carry a DOCTYPE";
        else if (p[1] == '/')
        {
            // A stray closing tag at depth 0 leaves depth at 0 rather than letting it go negative.
            depth = std::max(0, depth - 1);
            p = skipPast(p + 2, ">");
        }
        else
        {
            // An opening tag: find its end outside quoted attribute values.
            ++p;
            juce::juce_wchar quote = 0;
            bool selfClosing = false;
            for (; *p != 0; ++p)
            {
                if (quote != 0)
                {
                    if (*p == quote)
                        quote = 0;
                }
                else if (*p == '"' || *p == '\'')
                    quote = *p;
                else if (*p == '>')
                {
                    // Example: in "<a><b/></a>", a counts as depth 1, b is self-closing and adds
                    // nothing, and "</a>" takes depth back to 0.
                    selfClosing = p[-1] == '/';
                    ++p;
                    break;
                }
                else if (*p == '<')
                    break;
            }
            // A tag cut off by '<' or by the end of the text still counts as opened.
            if (!selfClosing && ++depth > layout_limits::maxNestingDepth)
                return "Elements are nested too deeply";
        }
    }
    return {};
}

std::vector<juce::juce_wchar> latin1Chars(const std::string& bytes)
{
    // One extra zero element ends the text for the CharPointer_UTF32 readers.
    std::vector<juce::juce_wchar> chars(bytes.size() + 1, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        chars[i] = static_cast<juce::juce_wchar>(static_cast<unsigned char>(bytes[i]));
    return chars;
}

} // namespace

juce::String latin1ToString(const std::string& bytes)
{
    return juce::String(juce::CharPointer_UTF32(latin1Chars(bytes).data()));
}

std::unique_ptr<juce::XmlElement> parse(const std::string& bytes, juce::String& error)
{
    const auto chars = latin1Chars(bytes);
    error = screen(chars.data());
    if (error.isNotEmpty())
        return nullptr;

    juce::XmlDocument document(juce::String(juce::CharPointer_UTF32(chars.data())));
    auto root = document.getDocumentElement();
    if (root == nullptr)
        error = document.getLastParseError();
    return root;
}

} // namespace layout_document
