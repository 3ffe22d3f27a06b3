#pragma once
// Names a person typed, made into names the snapshot folder can hold.
//
// A typed name is a name, never a path: separators, "." and ".." steps and control characters
// cannot move a save out of the presets folder or hide it, and a name some file system refuses
// (Windows device names, trailing dots or spaces) or one too long for any of them is changed
// into one it takes.

#include <juce_core/juce_core.h>

namespace velun
{
namespace safeFileName
{
    /** Characters of the name part at most (the extension comes on top). */
    constexpr int maxNameCharacters = 120;
    /** UTF-8 bytes of the name part at most: with the extension it stays under every file
        system's 255-byte limit, whatever script the name is written in. */
    constexpr int maxNameBytes = 200;

    /** A name without extension that every common file system accepts as it stands; `fallback`
        (itself made safe) when nothing usable is left of `typed`. */
    juce::String makeSafeName (const juce::String& typed, const juce::String& fallback);

    /** The file in `folder` that a save of the typed name writes: the safe name plus `extension`
        (".velun"). A typed name that already ends in `extension` does not get it twice. */
    juce::File childFileForTypedName (const juce::File& folder, const juce::String& typed,
                                      const juce::String& extension, const juce::String& fallback);
} // namespace safeFileName
} // namespace velun
