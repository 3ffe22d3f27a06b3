#pragma once
// File names whose bytes are not UTF-8 (a Latin-1 "caf\xE9.wav" from an old archive).
//
// JUCE keeps such a path's bytes as they are, so the file opens, but every character-wise use
// of the text misreads it: the name shows wrong, and a session writes it into its XML as other
// characters that never find the file again. Such a file is refused when offered, and its name
// is shown as well as it can be.

#include <juce_core/juce_core.h>

namespace velun::fileNameText
{

/** True when every byte of `path` is part of well-formed UTF-8. */
bool isWellFormedPath (const juce::String& path);

/** The last part of `path` (its file name) made readable: well-formed sequences as they are,
    any other byte read as Latin-1 (its usual origin), control bytes as U+FFFD. */
juce::String readableFileName (const juce::String& path);

/** The same for the whole path. */
juce::String readablePath (const juce::String& path);

/** `path` as a person knows it: the home folder, or a path inside it, written from "~"
    ("~/Music/..."); any other path as it is. */
juce::String withHomeAsTilde (const juce::String& path);

} // namespace velun::fileNameText
