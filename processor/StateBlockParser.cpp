// The checks a state block passes before the framework's XML parser may see it, and the parse.
#include "processor/StateBlockParser.h"

#include "files/WellFormedUtf8.h"

#include <cstring>

namespace velun::stateBlock
{

/** True when `text` holds, before its first zero byte, one root element no deeper than
    `maxDepth`, written in the plain XML our writer produces: an optional declaration, comments,
    elements with quoted attributes, text, CDATA and the five named or numeric character
    references. One pass without recursion, so the framework's recursive parser only ever sees
    shallow documents. Anything else is refused, as the scan could not follow the parser there:
    a DOCTYPE, and any other '&' (a declared entity expands into elements the text does not
    show, and the parser reads an unknown one up to the next ';', past quotes and tags). */
bool isShallowXmlDocument (const char* text, size_t length, int maxDepth)
{
    if (const void* zero = std::memchr (text, 0, length))
        length = (size_t) (static_cast<const char*> (zero) - text);

    size_t i = 0;
    const auto at = [&] (const char* s)
    {
        const auto n = std::strlen (s);
        return length - i >= n && std::memcmp (text + i, s, n) == 0;
    };
    const auto skipPast = [&] (const char* s)   // false when `s` does not follow
    {
        const auto n = std::strlen (s);
        for (size_t j = i; j + n <= length; ++j)
            if (std::memcmp (text + j, s, n) == 0)
            {
                i = j + n;
                return true;
            }
        return false;
    };
    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto isNameChar = [] (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    };
    const auto skipSpace = [&] { while (i < length && isSpace (text[i])) ++i; };
    const auto skipName = [&]
    {
        const auto start = i;
        while (i < length && isNameChar (text[i]))
            ++i;
        return i > start;
    };
    const auto skipDigits = [&] (bool hex, size_t maxDigits)
    {
        const auto start = i;
        const auto isDigit = [hex] (char c)
        { return hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) c) >= 0 : (c >= '0' && c <= '9'); };
        while (i < length && i - start < maxDigits && isDigit (text[i]))
            ++i;
        return i > start;
    };
    // At '&': steps over one reference the parser reads as exactly these characters.
    const auto skipReference = [&]
    {
        for (auto* named : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
            if (at (named))
            {
                i += std::strlen (named);
                return true;
            }
        if (at ("&#x") || at ("&#X"))
        {
            i += 3;
            if (! skipDigits (true, 8))
                return false;
        }
        else if (at ("&#"))
        {
            i += 2;
            if (! skipDigits (false, 12))
                return false;
        }
        else
        {
            return false;
        }
        return i < length && text[i++] == ';';
    };
    // At '<' followed by a name: steps over the start tag; `opened` tells '>' from "/>".
    const auto skipStartTag = [&] (bool& opened)
    {
        ++i;
        skipName();
        for (;;)
        {
            skipSpace();
            if (at ("/>") || at (">"))
            {
                opened = text[i] == '>';
                i += opened ? 1 : 2;
                return true;
            }
            if (! skipName())
                return false;
            skipSpace();
            if (! at ("="))
                return false;
            ++i;
            skipSpace();
            if (i >= length || (text[i] != '"' && text[i] != '\''))
                return false;
            const char quote = text[i++];
            while (i < length && text[i] != quote)
                if (text[i] != '&')
                    ++i;
                else if (! skipReference())
                    return false;
            if (i >= length)
                return false;
            ++i;
        }
    };
    const auto startsElement = [&] { return i + 1 < length && text[i] == '<' && isNameChar (text[i + 1]); };

    // Before the root: white space, comments and the declaration.
    for (;;)
    {
        skipSpace();
        if (at ("<!--"))
        {
            i += 4;
            if (! skipPast ("-->"))
                return false;
        }
        else if (at ("<?"))
        {
            i += 2;
            if (! skipPast ("?>"))
                return false;
        }
        else
        {
            break;
        }
    }

    int depth = 0;
    for (;;)
    {
        if (startsElement())
        {
            bool opened = false;
            if (! skipStartTag (opened))
                return false;
            if (opened && ++depth > maxDepth)
                return false;
            if (depth == 0)
                return true;   // the root closed itself; what follows is never read
            continue;
        }
        if (depth == 0 || i >= length)
            return false;   // no root element, or one left open

        if (at ("</"))
        {
            i += 2;
            if (! skipPast (">"))
                return false;
            if (--depth == 0)
                return true;
        }
        else if (at ("<!--"))
        {
            i += 4;
            if (! skipPast ("-->"))
                return false;
        }
        else if (at ("<![CDATA["))
        {
            i += 9;
            if (! skipPast ("]]>"))
                return false;
        }
        else if (text[i] == '<')
        {
            return false;
        }
        else if (text[i] == '&')
        {
            if (! skipReference())
                return false;
        }
        else
        {
            ++i;
        }
    }
}

/** The document of a block, or nothing when the block is not complete binary XML of a
    "VelunState" root. A block whose stored text length runs past its end is truncated. */
juce::ValueTree parse (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    if (juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto textLength = (juce::int64) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (textLength <= 0 || textLength > (juce::int64) sizeInBytes - 8)
        return {};

    // The framework's XML parser can read past the end of text holding malformed UTF-8
    // sequences, and it reads an overlong form as the ASCII character the checks below never
    // saw, so such text is refused before it gets there.
    if (! isWellFormedUtf8 (static_cast<const char*> (data) + 8, (size_t) textLength))
        return {};

    // The framework's parser loops for ever on a processing instruction ("<?...?>") followed by
    // text inside an element. Our documents hold one only as their leading declaration, so any
    // other is refused before the parser sees it.
    {
        const auto* text = static_cast<const char*> (data) + 8;
        const auto length = (size_t) textLength;
        const char* afterDeclaration = text;
        if (length >= 5 && std::memcmp (text, "<?xml", 5) == 0)
            if (const void* close = std::memchr (text, '>', length))
                afterDeclaration = static_cast<const char*> (close) + 1;
        const auto rest = length - (size_t) (afterDeclaration - text);
        for (size_t i = 0; i + 1 < rest; ++i)
            if (afterDeclaration[i] == '<' && afterDeclaration[i + 1] == '?')
                return {};
    }

    if (! isShallowXmlDocument (static_cast<const char*> (data) + 8, (size_t) textLength, maxStateNestingDepth))
        return {};

    auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName ("VelunState"))
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid() || ! tree.hasType ("VelunState"))
        return {};
    return tree;
}

} // namespace velun::stateBlock
