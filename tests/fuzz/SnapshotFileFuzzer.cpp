// libFuzzer target: arbitrary bytes as a snapshot file on disk, read the way the session reads
// one (regular file, size, whole read) and parsed, with no processor. The first byte picks the
// form as in StateBlockFuzzer.cpp. A file read back must be exactly the bytes written.
#include "processor/SessionState.h"
#include "processor/StateBlockParser.h"
#include "tests/fuzz/FuzzBlocks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
const juce::File& snapshotFile()
{
    // in memory when the system has a RAM folder: a disk's write-back would be what is measured
    static const juce::File folder = juce::File ("/dev/shm").isDirectory() ? juce::File ("/dev/shm")
                                         : juce::File::getSpecialLocation (juce::File::tempDirectory);
    struct RemovedAtExit
    {
        juce::File file;
        ~RemovedAtExit() { file.deleteFile(); }
    };
    static const RemovedAtExit snapshot { folder.getChildFile ("sorvane-fuzz-" + juce::String (juce::Time::currentTimeMillis())
                                                      + "-" + juce::String (juce::Random::getSystemRandom().nextInt()) + ".velun") };
    return snapshot.file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;

    const auto block = fuzzblocks::blockFromInput (data, size);
    const auto& file = snapshotFile();
    {
        // overwritten in place: replaceWithData's temporary file and rename would cost more
        // than the read under test. An empty block has no data pointer, which the stream
        // would hand to memcpy, so it is only truncated to.
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed()
            || (! block.isEmpty() && ! out.write (block.getData(), block.getSize())))
            return 0;
    }

    juce::MemoryBlock read;
    const bool ok = velun::sessionFiles::readSnapshotFile (file, read);
    if (ok != ! block.isEmpty() || (ok && read != block))
        std::abort();   // an ordinary file is read whole and exactly; an empty one is refused

    if (ok)
        velun::stateBlock::parse (read.getData(), (int) read.getSize());
    return 0;
}
