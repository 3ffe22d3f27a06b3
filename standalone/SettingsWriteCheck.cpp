/*
 * Probes whether the settings file could be written and turns a failing errno into a WriteFailure
 * for the window and standard error. A failure at quit reaches the next launch through a note
 * file. That note holds only the reason: takeFailedQuit builds the rest of the failure anew around
 * it.
 */
#include "standalone/SettingsWriteCheck.h"

#include "files/WritableFolder.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace velun
{
namespace settingsWrites
{
int check (const juce::File& settingsFile)
{
    if (settingsFile == juce::File())
        return ENOENT;
    // A folder at this path could pass the W_OK test below, so it is refused here.
    if (settingsFile.isDirectory())
        return EISDIR;
    if (const int error = writableFolder::check (settingsFile.getParentDirectory()); error != 0)
        return error;
    // A file not made yet is skipped, as access would fail with ENOENT; the folder's check alone
    // decides then.
    if (settingsFile.exists() && ::access (settingsFile.getFullPathName().toRawUTF8(), W_OK) != 0)
        return errno;
    return 0;
}

WriteFailure describe (const juce::File& settingsFile, int errorNumber, bool atQuit)
{
    return { "The settings", settingsFile, describeSystemError (errorNumber),
             atQuit ? "The session and the audio setup are not kept for the next launch."
                    : "Sorvane cannot keep this session when it closes: use Save As to keep your work in a snapshot file.",
             true };
}

void printToStandardError (const WriteFailure& failure)
{
    const auto line = "Sorvane: " + describeWriteFailure (failure, failure.where.getFullPathName()) + "\n";
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
}
juce::File lastQuitNoteFile()
{
    const auto state = juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {});
    // An unset or relative XDG_STATE_HOME falls back to the default folder.
    const auto folder = juce::File::isAbsolutePath (state) ? juce::File (state) : juce::File ("~/.local/state");
    return folder.getChildFile ("Sorvane").getChildFile ("settings-not-written-at-quit.txt");
}

void rememberFailedQuit (const WriteFailure& failure)
{
    const auto note = lastQuitNoteFile();
    if (writableFolder::create (note.getParentDirectory()) == 0)
        note.replaceWithText (failure.why);
}

std::optional<WriteFailure> takeFailedQuit (const juce::File& settingsFile)
{
    const auto note = lastQuitNoteFile();
    if (! note.existsAsFile())
        return std::nullopt;
    const auto why = note.loadFileAsString().trim();
    note.deleteFile();
    // The note's presence marks the failed quit, so an empty one is still reported, with a stock
    // reason.
    return WriteFailure { "The settings", settingsFile, why.isNotEmpty() ? why : juce::String ("Unknown error"),
                          "When Sorvane last closed, its session and audio setup could not be kept.", true };
}
} // namespace settingsWrites
} // namespace velun
