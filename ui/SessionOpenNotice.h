#pragma once
// The notice of a session that opened without some of its audio: which tracks, where their
// files were, why they could not be read, and what becomes of the tracks.

#include "processor/SessionOpenReport.h"
#include "ui/NoticeQueue.h"

namespace velun
{

/** Files named one by one before the rest are only counted (the card must stay readable in the
    smallest window). */
constexpr int maxMissingFilesNamed = 5;

/** The words for a problem, as they follow a file's name. */
juce::String describeStemFileProblem (StemFileProblem problem);

/** A folder as the person knows it: the home folder as "~", a long path cut at its start. */
juce::String shortFolderName (const juce::String& folderPath, int maxCharacters = 44);

/** The notice for `report`; its details hold the whole list with full folders. */
Notice makeSessionOpenNotice (const SessionOpenReport& report);

} // namespace velun
