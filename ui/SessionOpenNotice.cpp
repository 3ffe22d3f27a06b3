/*
 * Turns a report of stem files that gave no audio into one notice with two versions of the same
 * list. A single pass over the files builds both: the message shortens names and folders and stops
 * naming files at a fixed limit, while the details name each file with its full readable folder.
 * Both share the heading and the closing sentences, so they differ only in the list between.
 * Nothing is stored here; the functions only build strings from their arguments.
 */
#include "ui/SessionOpenNotice.h"

#include "files/FileNameText.h"

#include <algorithm>

namespace velun
{

juce::String describeStemFileProblem (StemFileProblem problem)
{
    // There is no default case, so a compiler that checks enum switches can point out a new
    // problem left without words. A value outside the list gets the general words below.
    switch (problem)
    {
        case StemFileProblem::notFound:       return "not found";
        case StemFileProblem::folderNotFound: return "folder not found";
        case StemFileProblem::unreadable:     return "cannot be read (no permission, or not a file)";
        case StemFileProblem::notAudio:       return "not audio this app can read";
        case StemFileProblem::overBudget:     return "over the session's limit of decoded audio";
        case StemFileProblem::nameNotUtf8:    return "its name is not UTF-8 text";
    }
    return "cannot be read";
}

juce::String shortFolderName (const juce::String& folderPath, int maxCharacters)
{
    // The home folder is replaced before the length is measured, so a path that fits once it
    // starts with "~" is not cut.
    auto folder = fileNameText::withHomeAsTilde (fileNameText::readablePath (folderPath));
    // The ellipsis counts towards the limit: at 44, a folder of 60 characters becomes the ellipsis
    // and its last 43.
    if (folder.length() > maxCharacters)
        folder = juce::String::fromUTF8 ("\xe2\x80\xa6") + folder.getLastCharacters (maxCharacters - 1);
    return folder;
}

namespace
{
juce::String nameOf (const juce::String& path)
{
    return path.isEmpty() ? juce::String ("(no file)") : fileNameText::readableFileName (path);
}

/** A name too long for one line of the card (a name has no spaces to wrap at) keeps its start
    and its end. */
juce::String shortName (const juce::String& path)
{
    constexpr int maxCharacters = 46;
    const auto name = nameOf (path);
    if (name.length() <= maxCharacters)
        return name;
    // 28 characters, the ellipsis and the last 17 make exactly 46, so a name of 60 characters
    // loses 15 from its middle and keeps its extension in view.
    return name.substring (0, 28) + juce::String::fromUTF8 ("\xe2\x80\xa6") + name.getLastCharacters (maxCharacters - 29);
}

juce::String folderOf (const juce::String& path)
{
    // A juce::File must be built from an absolute path. Anything else gives an empty folder, and
    // the caller then leaves out the " in ..." part.
    return juce::File::isAbsolutePath (path) ? juce::File (path).getParentDirectory().getFullPathName() : juce::String();
}

juce::String closingSentence (const SessionOpenReport& report, int count)
{
    if (report.tracksKept)
        return count == 1 ? "The track stays in the session with its settings, and its sound comes back when the file "
                            "is back in place and the session is opened again."
                          : "The tracks stay in the session with their settings, and their sound comes back when the "
                            "files are back in place and the session is opened again.";
    return count == 1 ? "Load the snapshot again once the file can be read." : "Load the snapshot again once the files can be read.";
}
} // namespace

Notice makeSessionOpenNotice (const SessionOpenReport& report)
{
    const int count = (int) report.files.size();
    Notice notice;
    notice.title = count == 1 ? "A Track Has No Audio" : "Tracks Without Audio";

    const auto title = report.sessionTitle.isNotEmpty() ? "\"" + report.sessionTitle + "\"" : juce::String ("The session");
    auto head = title + " opened without the audio of " + (count == 1 ? juce::String ("1 track:") : juce::String (count) + " tracks:");

    const auto bullet = juce::String::fromUTF8 ("\xe2\x80\xa2 ");
    juce::StringArray shortLines, fullLines;
    for (int i = 0; i < count; ++i)
    {
        const auto& file = report.files[(size_t) i];
        const auto folder = folderOf (file.path);
        const auto reason = describeStemFileProblem (file.problem);
        // The full line is added for each file, also past the limit below, so the details stay
        // complete when the message stops naming files.
        fullLines.add (bullet + nameOf (file.path) + (folder.isNotEmpty() ? " in " + fileNameText::readablePath (folder) : juce::String())
                       + ": " + reason);
        if (i < maxMissingFilesNamed)
            shortLines.add (bullet + shortName (file.path) + (folder.isNotEmpty() ? " in " + shortFolderName (folder) : juce::String())
                            + ": " + reason);
    }
    // With 8 files the message names 5 and ends "and 3 more"; with exactly 5 this line is absent.
    if (count > maxMissingFilesNamed)
        shortLines.add (bullet + "and " + juce::String (count - maxMissingFilesNamed) + " more (Copy Text lists them all).");

    auto closing = closingSentence (report, count);
    // The whole report is searched, not just the files named in the message, so the advice also
    // appears when the only file over the limit is among those merely counted.
    const bool anyOverBudget = std::any_of (report.files.begin(), report.files.end(),
                                            [] (const auto& f) { return f.problem == StemFileProblem::overBudget; });
    if (anyOverBudget)
        closing << " A track over the limit of decoded audio loads once other tracks are removed.";
    notice.message = head + "\n" + shortLines.joinIntoString ("\n") + "\n" + closing;
    notice.details = head + "\n" + fullLines.joinIntoString ("\n") + "\n" + closing;
    return notice;
}

} // namespace velun
