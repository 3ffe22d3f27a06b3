#pragma once
// Whether the app can keep what it remembers (the session across launches, the devices, the
// window's place) in its settings file, and saying so when it cannot.
//
// The settings are written only at quit and now and then in passing: found out only then,
// a folder that cannot be written (~/.config made a file, a read-only home) would cost the
// session without a word. So the app looks at launch, before any work is done.

#include <juce_core/juce_core.h>

#include "files/WriteFailure.h"

#include <optional>

namespace velun
{
namespace settingsWrites
{
    /** 0 when `settingsFile` can be written (its folder made, a file made in it, the file
        itself writable), else the system's error number. */
    int check (const juce::File& settingsFile);

    /** The failure as the window tells it, at launch or at a quit. */
    WriteFailure describe (const juce::File& settingsFile, int errorNumber, bool atQuit);

    /** One line on the standard error, for a terminal and the desktop's log. */
    void printToStandardError (const WriteFailure& failure);

    /** Where a quit that could not write the settings leaves word for the next launch: outside
        the settings' folder (~/.local/state/Sorvane), which may be what failed. */
    juce::File lastQuitNoteFile();
    /** Leaves word of a quit that could not write the settings (best effort). */
    void rememberFailedQuit (const WriteFailure& failure);
    /** The failure a quit left word of, told for this launch; the word is taken (removed). */
    std::optional<WriteFailure> takeFailedQuit (const juce::File& settingsFile);
} // namespace settingsWrites
} // namespace velun
