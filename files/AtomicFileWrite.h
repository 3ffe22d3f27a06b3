#pragma once
// Replacing a file's content so that a failed write never costs the file that was there.

#include <juce_core/juce_core.h>

namespace velun
{
/** Writes `numBytes` to a new hidden file in the target's folder, checks every write and the
    final size, flushes it to the disk and only then renames it over `target`. On any failure
    (a full disk, a size limit, a folder that cannot be written) the temporary file is removed,
    `target` is left exactly as it was and the result is false, with the system's error number in
    `errorNumber` when given. The target's folder must exist. Any target name the file system
    takes will do: the temporary name is cut to fit. */
bool writeFileAtomically (const juce::File& target, const void* data, size_t numBytes, int* errorNumber = nullptr);
} // namespace velun
