#include "files/FileNameText.h"

#include "files/WellFormedUtf8.h"

#include <cstring>

namespace velun::fileNameText
{
namespace
{
/** The length of the well-formed UTF-8 sequence at `s` (at most `left` bytes), 0 when none. */
size_t sequenceLength (const unsigned char* s, size_t left)
{
    if (s[0] < 0x80)
        return 1;
    for (size_t n = 2; n <= 4 && n <= left; ++n)
        if (isWellFormedUtf8 (reinterpret_cast<const char*> (s), n))
            return n;
    return 0;
}

juce::String readableBytes (const char* bytes, size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes);
    juce::String text;
    for (size_t i = 0; i < length;)
    {
        if (const auto n = sequenceLength (s + i, length - i); n > 0)
        {
            text += juce::String::fromUTF8 (bytes + i, (int) n);
            i += n;
            continue;
        }
        // Latin-1's printable upper half; its C1 controls have no glyph to show.
        text += s[i] >= 0xA0 ? juce::String::charToString ((juce::juce_wchar) s[i])
                             : juce::String::charToString ((juce::juce_wchar) 0xFFFD);
        ++i;
    }
    return text;
}
} // namespace

bool isWellFormedPath (const juce::String& path)
{
    const char* bytes = path.toRawUTF8();
    return isWellFormedUtf8 (bytes, std::strlen (bytes));
}

juce::String readablePath (const juce::String& path)
{
    const char* bytes = path.toRawUTF8();
    return readableBytes (bytes, std::strlen (bytes));
}

juce::String readableFileName (const juce::String& path)
{
    // Split on the byte '/': character-wise, a malformed lead byte may swallow it.
    const char* bytes = path.toRawUTF8();
    const auto length = std::strlen (bytes);
    size_t start = length;
    while (start > 0 && bytes[start - 1] != '/')
        --start;
    return readableBytes (bytes + start, length - start);
}

juce::String withHomeAsTilde (const juce::String& path)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    if (home.length() <= 1)
        return path;
    if (path == home)
        return "~";
    return path.startsWith (home + "/") ? "~" + path.substring (home.length()) : path;
}

} // namespace velun::fileNameText
