#pragma once
// What opening a session found: the tracks whose audio files could not be read, and why.
//
// A host may restore its state on its own thread while the window polls on the message thread,
// so the report of the last session opened waits in a small mailbox of its own: the session
// posts it under the session lock, the window takes it without ever waiting on a decode.

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

namespace velun
{

/** Why a track's audio file could not be read, as far as the file system and decoder can tell. */
enum class StemFileProblem
{
    notFound,         // the folder is there, the file is not
    folderNotFound,   // the whole folder is gone (moved, renamed, a drive not mounted)
    unreadable,       // there, but not a file this user may read (permissions, a folder in its place)
    notAudio,         // read, but no format the session decodes
    overBudget,       // refused: the session's decoded audio would pass its budget
    nameNotUtf8       // a name that cannot be written into a session and read back
};

struct UnreadableStemFile
{
    juce::String path;   // as stored in the session (or as chosen)
    StemFileProblem problem = StemFileProblem::notFound;
};

struct SessionOpenReport
{
    /** Counts session opens from 1; 0 before the first. */
    juce::int64 serial = 0;
    /** The session's title right after it opened. */
    juce::String sessionTitle;
    std::vector<UnreadableStemFile> files;
    /** True when the tracks stay in the session (a saved session or a host's state keeps their
        settings and writes them back on every save); false for factory and starter tracks, which
        are made anew by loading the snapshot again. */
    bool tracksKept = true;
};

/** The last session open's report, handed from whichever thread opened the session to the
    window. */
class SessionOpenReports
{
public:
    /** Any thread. Replaces the report waiting, which described a session no longer open. */
    void post (std::vector<UnreadableStemFile> files, const juce::String& sessionTitle, bool tracksKept);

    /** Moves with every post; read without a lock by the window's poll. */
    juce::int64 getSerial() const noexcept { return serial.load(); }

    /** The last report when no window has taken it yet, and only when it names a file; taking
        it marks it shown, so a window opened later does not show it again. */
    std::optional<SessionOpenReport> takeUnshown();

private:
    mutable std::mutex lock;
    SessionOpenReport last;
    juce::int64 shownSerial = 0;
    std::atomic<juce::int64> serial { 0 };
};

/** Why `file` gave no audio, looked at after a decode failed (`overBudget` from that decode). */
StemFileProblem diagnoseStemFile (const juce::File& file, bool overBudget);

} // namespace velun
