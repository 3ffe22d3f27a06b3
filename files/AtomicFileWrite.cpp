#include "files/AtomicFileWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velun
{
namespace
{
    /** Opens a new file beside `target` that no one else has; -1 when none could be made. */
    int createTemporarySibling (const juce::File& target, juce::File& temporary)
    {
        for (int attempt = 0; attempt < 16; ++attempt)
        {
            // Hidden, so a folder listing of "*.velun" never shows a half-written snapshot.
            temporary = target.getSiblingFile ("." + target.getFileName() + "."
                                               + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                               + ".tmp");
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
                return false;   // a full disk or a size limit: short writes end here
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

bool writeFileAtomically (const juce::File& target, const void* data, size_t numBytes)
{
    if (target == juce::File() || (data == nullptr && numBytes > 0))
        return false;

    // Same folder as the target: a rename is only atomic within one file system.
    juce::File temporary;
    const int fd = createTemporarySibling (target, temporary);
    if (fd < 0)
        return false;

    bool ok = writeAll (fd, static_cast<const char*> (data), numBytes);
    ok = ok && ::fsync (fd) == 0;   // the data is on the disk before the name points at it

    struct stat written {};
    ok = ok && ::fstat (fd, &written) == 0 && written.st_size == (off_t) numBytes;
    ok = (::close (fd) == 0) && ok;   // some file systems report a failed write only here

    ok = ok && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
    {
        ::unlink (temporary.getFullPathName().toRawUTF8());
        return false;
    }

    syncFolder (target.getParentDirectory());
    return true;
}
} // namespace velun
