#include "processor/SessionOpenReport.h"

#include "files/FileNameText.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace velun
{

void SessionOpenReports::post (std::vector<UnreadableStemFile> files, const juce::String& sessionTitle, bool tracksKept)
{
    const std::lock_guard<std::mutex> guard (lock);
    last.serial = serial.load() + 1;
    last.sessionTitle = sessionTitle;
    last.files = std::move (files);
    last.tracksKept = tracksKept;
    // Published last: a poll that sees the new serial finds the new report under the lock.
    serial.store (last.serial);
}

std::optional<SessionOpenReport> SessionOpenReports::takeUnshown()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (last.serial == shownSerial || last.files.empty())
        return std::nullopt;
    shownSerial = last.serial;
    return last;
}

StemFileProblem diagnoseStemFile (const juce::File& file, bool overBudget)
{
    const auto path = file.getFullPathName();
    if (! fileNameText::isWellFormedPath (path))
        return StemFileProblem::nameNotUtf8;
    if (overBudget)
        return StemFileProblem::overBudget;
    if (path.isEmpty())
        return StemFileProblem::notFound;

    struct stat info {};
    if (::stat (path.toRawUTF8(), &info) != 0)
    {
        if (errno != ENOENT && errno != ENOTDIR)
            return StemFileProblem::unreadable;   // a folder on the way that may not be entered
        const auto folder = file.getParentDirectory().getFullPathName();
        struct stat folderInfo {};
        const bool folderThere = ::stat (folder.toRawUTF8(), &folderInfo) == 0 && S_ISDIR (folderInfo.st_mode);
        return folderThere ? StemFileProblem::notFound : StemFileProblem::folderNotFound;
    }

    if (! S_ISREG (info.st_mode) || ::access (path.toRawUTF8(), R_OK) != 0)
        return StemFileProblem::unreadable;
    return StemFileProblem::notAudio;
}

} // namespace velun
