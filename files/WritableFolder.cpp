/*
 * Makes a folder path from the top down and tests it by creating an empty file there and unlinking
 * it; errno values pass up unchanged, with 0 for success.
 */
#include "files/WritableFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velun
{
namespace writableFolder
{
int create (const juce::File& folder)
{
    if (folder == juce::File())
        return ENOENT;
    if (folder.isDirectory())
        return 0;

    const auto parent = folder.getParentDirectory();
    if (parent == folder)
        return ENOENT;
    // With only /a present, /a/b/c makes b before c; a file standing at b gives ENOTDIR and c is
    // never tried.
    if (const int parentError = create (parent); parentError != 0)
        return parentError;

    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
        return 0;
    const int error = errno;
    if (error == EEXIST)
        return folder.isDirectory() ? 0 : ENOTDIR; // another process made it meanwhile, or a file stands here
    return error;
}

int check (const juce::File& folder)
{
    if (const int error = create (folder); error != 0)
        return error;

    const auto probe = folder.getChildFile (".sorvane-write-check-"
                                            + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    // O_EXCL fails on a name already taken, so the unlink below removes only a file made here.
    const int fd = ::open (probe.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    ::close (fd);
    ::unlink (probe.getFullPathName().toRawUTF8());
    return 0;
}
} // namespace writableFolder
} // namespace velun
