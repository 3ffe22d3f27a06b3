#include "files/AtomicFileWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velun
{
namespace
{
    // The longest file name Linux file systems take, in bytes.
    constexpr int maxFileNameBytes = 255;

    /** The hidden temporary name for `target`: "." + as much of the target's name as fits +
        "." + `suffix` + ".tmp", never over the file name limit, cut between characters. */
    juce::String temporaryNameFor (const juce::String& targetName, const juce::String& suffix)
    {
        const auto fixed = juce::String (".") + "." + suffix + ".tmp";
        const auto room = maxFileNameBytes - (int) fixed.getNumBytesAsUTF8();
        auto kept = targetName;
        while ((int) kept.getNumBytesAsUTF8() > room)
            kept = kept.dropLastCharacters (1);
        return "." + kept + "." + suffix + ".tmp";
    }

    /** Opens a new file beside `target` that no one else has; -1 (errno set) when none could be made. */
    int createTemporarySibling (const juce::File& target, juce::File& temporary)
    {
        for (int attempt = 0; attempt < 16; ++attempt)
        {
            // Hidden, so a folder listing of "*.velun" never shows a half-written snapshot; any
            // name the target may have leaves room for the rest, so a file that could be opened
            // can be saved.
            temporary = target.getSiblingFile (temporaryNameFor (
                target.getFileName(), juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())));
            const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
        return -1;
    }

    bool writeAll (int fd, const char* bytes, size_t numBytes)
    {
        while (numBytes > 0)
        {
            const auto written = ::write (fd, bytes, numBytes);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
            {
                if (written == 0)
                    errno = ENOSPC;
                return false;   // a full disk or a size limit: short writes end here
            }
            bytes += written;
            numBytes -= (size_t) written;
        }
        return true;
    }

    void syncFolder (const juce::File& folder)
    {
        // Makes the rename itself survive a power cut; some file systems refuse, which
        // changes nothing about the content already in place.
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }
} // namespace

bool writeFileAtomically (const juce::File& target, const void* data, size_t numBytes, int* errorNumber)
{
    const auto fail = [errorNumber] (int error)
    {
        if (errorNumber != nullptr)
            *errorNumber = error != 0 ? error : EIO;
        return false;
    };

    if (target == juce::File() || (data == nullptr && numBytes > 0))
        return fail (EINVAL);

    // Same folder as the target: a rename is only atomic within one file system.
    juce::File temporary;
    const int fd = createTemporarySibling (target, temporary);
    if (fd < 0)
        return fail (errno);

    // The first step that fails tells why.
    int error = writeAll (fd, static_cast<const char*> (data), numBytes) ? 0 : errno;
    if (error == 0 && ::fsync (fd) != 0)   // the data is on the disk before the name points at it
        error = errno;

    struct stat written {};
    if (error == 0 && ::fstat (fd, &written) != 0)
        error = errno;
    if (error == 0 && written.st_size != (off_t) numBytes)
        error = ENOSPC;
    if (::close (fd) != 0 && error == 0)   // some file systems report a failed write only here
        error = errno;

    if (error == 0 && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        error = errno;

    if (error != 0)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return fail (error);
    }

    syncFolder (target.getParentDirectory());
    return true;
}
} // namespace velun
