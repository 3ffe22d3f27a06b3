#pragma once
// Making a folder to write into, and finding out why that fails.
//
// juce::File::createDirectory reports "File exists" where a plain file stands in the path
// (~/Music made a file): a person needs "Not a directory", the error the system gives for
// the first folder that cannot be made beneath it.

#include <juce_core/juce_core.h>

namespace velun
{
namespace writableFolder
{
    /** Creates `folder` and every missing folder above it: 0 when it is there as a folder, else
        the errno of the step that failed (ENOTDIR where a file stands in the path). */
    int create (const juce::File& folder);

    /** create(), then makes and removes a file in it: 0 when files can be written there, else the
        errno of the step that failed (a read-only folder or file system, a full disk). */
    int check (const juce::File& folder);
} // namespace writableFolder
} // namespace velun
