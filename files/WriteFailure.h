#pragma once
// A write that did not happen, told the way the person who asked for it needs to hear it.

#include <juce_core/juce_core.h>

namespace velun
{
/** What could not be written, where, and why in the system's own words. */
struct WriteFailure
{
    juce::String what;   // "The snapshot", "The recording", "The factory sounds", "The settings"
    juce::File where;    // the file or folder that was to be written
    juce::String why;    // the system's error text ("Not a directory", "No space left on device")
    juce::String meaning; // optional: what it means for the person's work, one sentence
    /** The session itself is what went unkept (its snapshot file, the settings that carry it
        across launches): it can still be kept in a snapshot file of its own (Save As). */
    bool sessionUnkept = false;

    bool operator== (const WriteFailure& other) const
    {
        return what == other.what && where == other.where && why == other.why && meaning == other.meaning
               && sessionUnkept == other.sessionUnkept;
    }
};

/** The system's text for an error number (strerror), never empty. */
juce::String describeSystemError (int errorNumber);

/** "<what> could not be written to <where>: <why>. <meaning>", with `where` written as the
    reader needs it (the window shortens the home folder to ~, a terminal gets the whole path). */
juce::String describeWriteFailure (const WriteFailure& failure, const juce::String& where);
} // namespace velun
