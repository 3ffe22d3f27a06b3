// Snapshot files and stems that would hang the session or take gigabytes: a FIFO or device
// posing as a snapshot, a snapshot far larger than any session, and many stems of one long file.
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "processor/SessionState.h"
#include "processor/SharedStemAudio.h"
#include "support/ProcessorHarness.h"

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
class SessionFileLimits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testaudio::makeTempFolder ("session-limits");
        p.clearAllStems();
        ASSERT_TRUE (p.addStemFromFile (testproc::writeSineStem (folder, "kept.wav", 330.0, 0.5)));
        before = stateOf (p);
    }
    void TearDown() override { folder.deleteRecursively(); }

    static juce::MemoryBlock stateOf (VelunAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    /** A snapshot of `paths.size()` stems, one per path, written by a real session. */
    juce::MemoryBlock snapshotOfStems (const juce::StringArray& paths)
    {
        VelunAudioProcessor maker;
        maker.clearAllStems();
        maker.addStemFromFile (testproc::writeSineStem (folder, "placeholder.wav", 220.0, 0.2));
        auto xml = juce::AudioProcessor::getXmlFromBinary (stateOf (maker).getData(), (int) stateOf (maker).getSize());
        auto tree = juce::ValueTree::fromXml (*xml);
        auto stems = tree.getChildWithName ("Stems");
        const auto model = stems.getChild (0).createCopy();
        stems.removeAllChildren (nullptr);
        for (const auto& path : paths)
        {
            auto stem = model.createCopy();
            stem.setProperty ("path", path, nullptr);
            stems.appendChild (stem, nullptr);
        }
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), block);
        return block;
    }

    VelunAudioProcessor p;
    juce::File folder;
    juce::MemoryBlock before;
};

//==============================================================================
// A FIFO waits in open() for a writer that never comes, and /dev/zero never ends: both were
// reached with one click on the snapshot arrows, with the session lock held.
TEST_F (SessionFileLimits, ASnapshotThatIsAFifoOrADeviceIsRefusedAtOnce)
{
    const auto fifo = folder.getChildFile ("pipe.velun");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = folder.getChildFile ("zero.velun");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
    const auto dir = folder.getChildFile ("folder.velun");
    ASSERT_TRUE (dir.createDirectory());

    for (const auto& file : { fifo, zero, dir })
    {
        auto loading = std::async (std::launch::async, [&] { return p.loadSessionFromFile (file); });
        const bool finished = loading.wait_for (std::chrono::seconds (5)) == std::future_status::ready;
        if (! finished && file == fifo)
        {
            // let the stuck reader go: a writer that closes at once gives it an empty file
            const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close (writer);
        }
        EXPECT_TRUE (finished) << file.getFileName() << " kept the session waiting";
        if (file == zero && ! finished)
            std::_Exit (1);   // /dev/zero would only end with the memory
        EXPECT_FALSE (loading.get()) << file.getFileName();
        EXPECT_EQ (stateOf (p), before) << file.getFileName();
    }
}

// A snapshot file larger than any session is not read at all; that it is refused shows even
// for one whose first bytes are a complete session.
TEST_F (SessionFileLimits, ASnapshotFileFarLargerThanAnySessionIsRefused)
{
    VelunAudioProcessor other;
    other.clearAllStems();
    const auto good = folder.getChildFile ("good.velun");
    ASSERT_TRUE (other.saveSessionToFile (good));
    ASSERT_TRUE (p.loadSessionFromFile (good));
    p.clearAllStems();
    ASSERT_TRUE (p.addStemFromFile (folder.getChildFile ("kept.wav")));
    before = stateOf (p);

    const auto huge = folder.getChildFile ("huge.velun");
    ASSERT_TRUE (good.copyFileTo (huge));
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) velun::sessionFiles::maxSnapshotFileBytes + 1), 0);
    EXPECT_FALSE (p.loadSessionFromFile (huge));
    EXPECT_EQ (stateOf (p), before);
}

//==============================================================================
// A 284-byte snapshot whose stems all name one long file took its decoded audio once per stem.
TEST_F (SessionFileLimits, StemsOfOneUnchangedFileShareItsDecodedAudio)
{
    const auto longFile = testproc::writeSineStem (folder, "long.wav", 110.0, 20.0);
    const auto block = snapshotOfStems ({ longFile.getFullPathName(), longFile.getFullPathName(),
                                          longFile.getFullPathName(), longFile.getFullPathName() });
    ASSERT_TRUE (p.restoreStateBlock (block.getData(), (int) block.getSize()));
    ASSERT_EQ (p.getNumStems(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (p.getStemAt (i)->audio, p.getStemAt (0)->audio) << i;

    // so does a stem added or a stem whose audio is replaced by the same file
    ASSERT_TRUE (p.addStemFromFile (longFile));
    EXPECT_EQ (p.getStemAt (4)->audio, p.getStemAt (0)->audio);

    // a file changed since is decoded again, and only the stems taken after the change hear it
    const auto oldAudio = p.getStemAt (0)->audio;
    testproc::writeSineStem (folder, "long.wav", 440.0, 1.0);
    ASSERT_TRUE (p.replaceStemAudioFile (1, longFile));
    EXPECT_NE (p.getStemAt (1)->audio, oldAudio);
    EXPECT_EQ (p.getStemAt (1)->audio->getNumSamples(), 48000);
    EXPECT_EQ (p.getStemAt (2)->audio, oldAudio);
}

// Past the session's budget a stem is refused by name, before its file is decoded; the stems
// within the budget and the rest of the session load, and the refused one is kept for saving.
TEST_F (SessionFileLimits, StemsPastTheDecodedAudioBudgetAreRefusedAndTheRestLoads)
{
    const auto a = testproc::writeSineStem (folder, "a.wav", 110.0, 2.0);   // 768,000 bytes decoded
    const auto b = testproc::writeSineStem (folder, "b.wav", 220.0, 2.0);
    const auto c = testproc::writeSineStem (folder, "c.wav", 330.0, 2.0);
    p.setDecodedAudioBudget (2 * 768000);

    const auto block = snapshotOfStems ({ a.getFullPathName(), b.getFullPathName(), a.getFullPathName(), c.getFullPathName() });
    ASSERT_TRUE (p.restoreStateBlock (block.getData(), (int) block.getSize()));
    ASSERT_EQ (p.getNumStems(), 3);   // a, b and a again (shared): c would pass the budget
    EXPECT_EQ (p.getStemAt (2)->audio, p.getStemAt (0)->audio);
    EXPECT_EQ (p.getStemFilesRefusedForAudioBudget(), juce::StringArray (c.getFullPathName()));
    EXPECT_EQ (velun::SharedStemAudio::bytesHeldBy ({ p.getStemAt (0), p.getStemAt (1), p.getStemAt (2) }), 2 * 768000);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("Stems")->getNumChildElements(), 4);   // the refused stem is kept

    // adding a new file is refused the same way; adding one the session already holds is not
    EXPECT_FALSE (p.addStemFromFile (c));
    EXPECT_EQ (p.getStemFilesRefusedForAudioBudget(), juce::StringArray (c.getFullPathName()));
    EXPECT_TRUE (p.addStemFromFile (b));
    EXPECT_TRUE (p.getStemFilesRefusedForAudioBudget().isEmpty());
    EXPECT_EQ (p.getNumStems(), 4);
}
} // namespace
