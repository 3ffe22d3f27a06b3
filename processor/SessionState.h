#pragma once
// Session files: the hook a standalone host may set, and the snapshot-folder helpers.

#include <juce_core/juce_core.h>

#include <functional>

namespace velun
{
/** Called (standalone wrapper only) after a snapshot file was loaded or saved (with that
    file) and after a factory or starter session was made (with no file). Empty by default.
    It runs under the processor's session lock, so it must not wait on the message thread. */
extern std::function<void (const juce::File&)> gOnStandaloneSessionFileChanged;

namespace sessionFiles
{
    /** Snapshot files: "*.velun", byte for byte the host state block. */
    inline constexpr const char* snapshotExtension = ".velun";

    /** The largest snapshot file read. Ours take kilobytes (a stem is a few hundred bytes of
        settings); anything near this is not one, and is refused before a byte is read. */
    inline constexpr juce::int64 maxSnapshotFileBytes = (juce::int64) 64 * 1024 * 1024;

    /** The bytes of a snapshot file, or false when it is no regular readable file (a folder,
        FIFO or device never is: reading one could wait or grow for ever), is empty, or is larger
        than maxSnapshotFileBytes. */
    bool readSnapshotFile (const juce::File& file, juce::MemoryBlock& data);

    /** Copies every "*.velun" directly inside `from` that `to` lacks (matched by name);
        nothing is overwritten and `from` is left as it is. Returns the number copied. */
    int copyMissingSnapshotFiles (const juce::File& from, const juce::File& to);
} // namespace sessionFiles
} // namespace velun
