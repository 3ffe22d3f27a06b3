/*
 * Checks the processor's stem list edit by edit: add, move, remove, duplicate and replace, each
 * with its effect on order, selection, seeds and the list version. The fixture writes four short
 * sine files and starts each test from an empty list. The last two tests follow a published list
 * through its life: an edit retires the old list, the next rendered block lets go of it, and
 * garbageCollectRetiredLists then frees it. Their order of edit, render and collect is what makes
 * the ownership visible.
 */
#include <gtest/gtest.h>

#include "support/ProcessorHarness.h"

#include <sys/stat.h>

#include <algorithm>

namespace
{
class StemListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testaudio::makeTempFolder ("stemlist");
        // Gives stem0.wav to stem3.wav at 220, 440, 660 and 880 Hz. The tests rely on these names,
        // since a stem without a custom name displays its file name.
        for (int i = 0; i < 4; ++i)
            files.push_back (testproc::writeSineStem (folder, "stem" + juce::String (i) + ".wav", 220.0 * (i + 1), 0.5));
        p.prepareToPlay (48000.0, 512);
        p.clearAllStems();
        // Seeds are compared relative to this value, because clearing the list does not set the
        // counter back. It has to be read before the first add.
        seedBefore = p.getNextStemSeed();
    }

    void TearDown() override { folder.deleteRecursively(); }

    void addAll()
    {
        for (auto& f : files)
            ASSERT_TRUE (p.addStemFromFile (f));
    }

    // Takes the display names in list order, so that comparing two results shows a change of order
    // as well as of content.
    std::vector<juce::String> names()
    {
        std::vector<juce::String> result;
        for (int i = 0; i < p.getNumStems(); ++i)
            result.push_back (p.getStemAt (i)->getDisplayName());
        return result;
    }

    VelunAudioProcessor p;
    juce::File folder;
    std::vector<juce::File> files;
    int seedBefore = 0;
};

TEST_F (StemListTest, AddsTakeConsecutiveSeedsAndSelectTheNewest)
{
    addAll();
    ASSERT_EQ (p.getNumStems(), 4);
    // Seeds are handed out in the order of adding: four adds take seedBefore + 0 to + 3 and leave
    // the counter at + 4.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (p.getStemAt (i)->seed, seedBefore + i);
    EXPECT_EQ (p.selectedStemIndex.load(), 3);
    EXPECT_EQ (p.getNextStemSeed(), seedBefore + 4);

    p.clearAllStems();
    EXPECT_EQ (p.getNumStems(), 0);
    EXPECT_EQ (p.selectedStemIndex.load(), 0);
    EXPECT_EQ (p.getNextStemSeed(), seedBefore + 4) << "clearing does not reset the seed counter";
}

// All four are list indices. `to` is the place the stem has once the move is done, not a gap
// between stems counted before it.
struct MoveCase { int from, to, selectedBefore, selectedAfter; };

class StemMoveTest : public StemListTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P (StemMoveTest, SelectionFollowsTheSameStem)
{
    addAll();
    const auto c = GetParam();
    p.setSelectedStemIndex (c.selectedBefore);
    // Stems are remembered by pointer, as indices change their meaning with the move.
    const auto selectedStem = p.getStemAt (c.selectedBefore);
    const auto moving = p.getStemAt (c.from);

    ASSERT_TRUE (p.moveStem (c.from, c.to));
    EXPECT_EQ (p.getStemAt (c.to), moving);
    EXPECT_EQ (p.selectedStemIndex.load(), c.selectedAfter);
    EXPECT_EQ (p.getStemAt (c.selectedAfter), selectedStem);
}

// With stems A B C D, moving 0 to 3 gives B C D A, so a selected C goes from index 2 to 1. Moving
// 3 to 0 gives D A B C and B goes from 1 to 2. In the third case the selected stem is itself the
// one moved; in the last two the selected D lies outside the moved range and stays at 3.
INSTANTIATE_TEST_SUITE_P (StemList, StemMoveTest,
                          ::testing::Values (MoveCase { 0, 3, 2, 1 }, MoveCase { 3, 0, 1, 2 }, MoveCase { 1, 2, 1, 2 },
                                             MoveCase { 2, 0, 3, 3 }, MoveCase { 0, 1, 3, 3 }));

TEST_F (StemListTest, RefusedMovesChangeNothing)
{
    addAll();
    const auto before = names();
    const auto versionBefore = p.stemListVersion.load();
    // With four stems the valid indices are 0 to 3, so 4 is just past the end. A move onto itself
    // is refused too, and the unchanged version shows that no refusal counts as a change of the
    // list.
    for (auto [from, to] : std::vector<std::pair<int, int>> { { 1, 1 }, { -1, 2 }, { 0, 4 }, { 4, 0 }, { 2, -3 } })
        EXPECT_FALSE (p.moveStem (from, to)) << from << " -> " << to;
    EXPECT_EQ (names(), before);
    EXPECT_EQ (p.stemListVersion.load(), versionBefore);
}

TEST_F (StemListTest, RemovingClampsTheSelection)
{
    ASSERT_TRUE (p.addStemFromFile (files[0]));
    ASSERT_TRUE (p.addStemFromFile (files[1]));
    ASSERT_TRUE (p.addStemFromFile (files[2]));
    p.setSelectedStemIndex (2);
    // Removing the selected last stem of three leaves indices 0 and 1, so the selection drops from
    // 2 to 1.
    p.removeStemAt (2);
    EXPECT_EQ (p.getNumStems(), 2);
    EXPECT_EQ (p.selectedStemIndex.load(), 1);

    p.removeStemAt (5);
    p.removeStemAt (-1);
    EXPECT_EQ (p.getNumStems(), 2);

    p.removeStemAt (0);
    p.removeStemAt (0);
    EXPECT_EQ (p.getNumStems(), 0);
    // An empty list keeps the selection at 0 although no stem is there, so code that uses the
    // index must still expect a null stem.
    EXPECT_EQ (p.selectedStemIndex.load(), 0);
    EXPECT_EQ (p.getStemAt (0), nullptr);
    EXPECT_EQ (p.getStemAt (-1), nullptr);
}

TEST_F (StemListTest, DuplicateSharesAudioAndAppendsCopyToACustomName)
{
    addAll();
    p.getStemAt (1)->setCustomName ("Choir");
    ASSERT_TRUE (p.duplicateStemAt (1));
    ASSERT_EQ (p.getNumStems(), 5);
    // The copy goes in directly after its source, at index 2, and becomes the selected stem.
    EXPECT_EQ (p.selectedStemIndex.load(), 2);
    auto copy = p.getStemAt (2);
    EXPECT_EQ (copy->getDisplayName(), "Choir Copy");
    EXPECT_EQ (copy->audio, p.getStemAt (1)->audio) << "duplicates share the decoded audio";
    // The four adds used seedBefore + 0 to + 3, so the copy takes the next one. It shares the
    // audio but not the seed.
    EXPECT_EQ (copy->seed, seedBefore + 4);

    ASSERT_TRUE (p.duplicateStemAt (0));
    // Without a custom name the copy just shows the file name; " Copy" is added to custom names
    // only.
    EXPECT_EQ (p.getStemAt (1)->getDisplayName(), "stem0.wav");
    EXPECT_FALSE (p.duplicateStemAt (9));
}

TEST_F (StemListTest, ReplaceKeepsNameMuteSoloSeedAndSelection)
{
    addAll();
    // This pointer keeps the replaced slot alive, so its seed can still be compared with the new
    // slot's below.
    auto old = p.getStemAt (2);
    old->setCustomName ("Lead");
    old->muted.store (true);
    old->soloed.store (true);
    p.setSelectedStemIndex (2);

    const auto replacement = testproc::writeSineStem (folder, "other.wav", 330.0, 0.25);
    ASSERT_TRUE (p.replaceStemAudioFile (2, replacement));
    auto fresh = p.getStemAt (2);
    // A replace puts a new slot in the list and carries the settings over; code that holds the old
    // pointer does not see the new audio.
    EXPECT_NE (fresh, old);
    EXPECT_EQ (fresh->file, replacement);
    EXPECT_EQ (fresh->getDisplayName(), "Lead");
    EXPECT_TRUE (fresh->muted.load());
    EXPECT_TRUE (fresh->soloed.load());
    EXPECT_EQ (fresh->seed, old->seed);
    EXPECT_EQ (p.selectedStemIndex.load(), 2);
    EXPECT_EQ (p.getNextStemSeed(), seedBefore + 4) << "a replace uses no new seed";

    EXPECT_FALSE (p.replaceStemAudioFile (7, replacement));
    EXPECT_FALSE (p.replaceStemAudioFile (1, folder.getChildFile ("missing.wav")));
    EXPECT_EQ (p.getNumStems(), 4);
}

TEST_F (StemListTest, BadFilesAreRefusedWithoutUsingASeed)
{
    ASSERT_TRUE (p.addStemFromFile (files[0]));
    const int seed = p.getNextStemSeed();
    const auto version = p.stemListVersion.load();

    auto garbage = folder.getChildFile ("garbage.wav");
    garbage.replaceWithText ("RIFF this is not audio at all");
    auto empty = folder.getChildFile ("empty.wav");
    empty.create();
    auto fifo = folder.getChildFile ("pipe.wav");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so it
    // has to be refused without waiting on it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    auto truncated = folder.getChildFile ("truncated.wav");
    {
        juce::MemoryBlock bytes;
        files[1].loadFileAsData (bytes);
        truncated.replaceWithData (bytes.getData(), 40); // the header only
    }
    auto cutShort = folder.getChildFile ("cut-short.wav");
    {
        juce::MemoryBlock bytes;
        files[1].loadFileAsData (bytes);
        // Keeps the first 60 percent: the header survives, but the data ends before the length it
        // declares.
        cutShort.replaceWithData (bytes.getData(), bytes.getSize() * 6 / 10);
    }

    // The folder itself stands for a directory given as a file, and /dev/zero for a source that
    // never ends.
    for (const auto& bad : { folder, folder.getChildFile ("missing.wav"), garbage, empty, fifo,
                             juce::File ("/dev/zero"), truncated, cutShort })
        EXPECT_FALSE (p.addStemFromFile (bad)) << bad.getFullPathName();

    EXPECT_EQ (p.getNumStems(), 1);
    EXPECT_EQ (p.getNextStemSeed(), seed);
    EXPECT_EQ (p.stemListVersion.load(), version);
}

TEST_F (StemListTest, PublicationReachesTheAudioThreadAndRetiredListsAreFreed)
{
    addAll();
    testproc::renderBlocks (p, 2, 512);
    // A weak pointer watches the stem without adding an owner that would keep it alive.
    std::weak_ptr<velun::StemSlot> removed = p.getStemAt (0);
    p.removeStemAt (0);
    EXPECT_FALSE (removed.expired()) << "the audio thread still holds the old list";

    testproc::renderBlocks (p, 1, 512); // adopts the new list
    p.garbageCollectRetiredLists();
    EXPECT_TRUE (removed.expired());
    EXPECT_EQ (p.getStemList().getNumRetiredLists(), 0);
}

TEST_F (StemListTest, AListTheAudioThreadStillHoldsSurvivesLaterPublications)
{
    addAll();
    testproc::renderBlocks (p, 1, 512);
    // Watches the list object itself rather than a stem in it, since the list's own lifetime is
    // what is tested.
    std::weak_ptr<velun::StemListSnapshot::element_type> held = p.getStemList().getAudioThreadList();

    // Two publications before the next block: the second one's clean-up finds the first list
    // retired but still held by the audio thread (this vector plus audioStems).
    p.removeStemAt (0);
    p.removeStemAt (0);
    ASSERT_EQ (p.getStemList().getAudioThreadList(), held.lock());
    EXPECT_TRUE (p.getStemList().isRetired (p.getStemList().getAudioThreadList()))
        << "a list the audio thread holds must stay retired, not be dropped";

    // The block adopts the newest list; the one it let go must not have died on the audio thread.
    testproc::renderBlocks (p, 1, 512);
    EXPECT_FALSE (held.expired()) << "the audio thread dropped the last reference";

    p.garbageCollectRetiredLists();
    EXPECT_TRUE (held.expired()) << "freed on the message thread once nobody holds it";
    EXPECT_EQ (p.getStemList().getNumRetiredLists(), 0);
}
} // namespace
