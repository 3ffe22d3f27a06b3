#include "files/SafeFileName.h"

namespace velun::safeFileName
{
namespace
{
bool isControl (juce::juce_wchar c) noexcept
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// Refused somewhere (Windows) or a separator somewhere (':' on macOS).
bool isRefusedCharacter (juce::juce_wchar c) noexcept
{
    return juce::String ("<>:\"|?*").containsChar (c);
}

bool isSeparator (juce::juce_wchar c) noexcept
{
    return c == '/' || c == '\\';
}

// Windows refuses these device names with or without an extension, in any case.
bool isDeviceName (const juce::String& name)
{
    const auto base = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
    static const juce::StringArray fixed { "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$" };
    if (fixed.contains (base))
        return true;
    return base.length() == 4 && (base.startsWith ("COM") || base.startsWith ("LPT"))
           && juce::String ("123456789").containsChar (base[3]);
}

juce::String cleanStep (const juce::String& step)
{
    juce::String out;
    for (auto p = step.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (isControl (c))
            continue;
        out << juce::String::charToString (isRefusedCharacter (c) ? (juce::juce_wchar) '_' : c);
    }

    // ".." anywhere reads like a step up to a person and to careless code: one dot is enough.
    while (out.contains (".."))
        out = out.replace ("..", ".");
    // Leading dots hide the file on Unix and a leading '~' names a home folder to juce::File;
    // trailing dots and spaces are dropped by Windows.
    return out.trimCharactersAtStart (". ~").trimCharactersAtEnd (". ");
}

juce::String bound (juce::String name)
{
    name = name.substring (0, maxNameCharacters);
    while (name.isNotEmpty() && (int) name.getNumBytesAsUTF8() > maxNameBytes)
        name = name.dropLastCharacters (1);
    return name.trimCharactersAtEnd (". ");
}

juce::String clean (const juce::String& typed)
{
    // Every path step is a word of the name: "a/b" becomes "a-b", "../../x" becomes "x".
    juce::StringArray steps;
    juce::String step;
    for (auto p = typed.getCharPointer();; ++p)
    {
        const auto c = *p;
        if (c == 0 || isSeparator (c))
        {
            const auto cleaned = cleanStep (step);
            if (cleaned.isNotEmpty())
                steps.add (cleaned);
            step.clear();
            if (c == 0)
                break;
        }
        else
        {
            step << juce::String::charToString (c);
        }
    }

    auto name = bound (steps.joinIntoString ("-"));
    if (isDeviceName (name))
        name = "_" + name;
    return name;
}
} // namespace

juce::String makeSafeName (const juce::String& typed, const juce::String& fallback)
{
    const auto name = clean (typed);
    if (name.isNotEmpty())
        return name;
    const auto safeFallback = clean (fallback);
    return safeFallback.isNotEmpty() ? safeFallback : juce::String ("Untitled");
}

juce::File childFileForTypedName (const juce::File& folder, const juce::String& typed,
                                  const juce::String& extension, const juce::String& fallback)
{
    auto name = typed.trimEnd();
    if (name.endsWithIgnoreCase (extension))
        name = name.dropLastCharacters (extension.length());
    const auto file = folder.getChildFile (makeSafeName (name, fallback) + extension);
    // The name holds no separator, step or home sign, so this only guards a future change.
    return file.getParentDirectory() == folder ? file : folder.getChildFile ("Untitled" + extension);
}
} // namespace velun::safeFileName
