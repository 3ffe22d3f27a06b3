/*
 * Rolls random settings onto the stems of a session and checks that undo brings back exactly what
 * was there before. States are compared as text, taken before a roll and again after its undo. A
 * roll that changes something pushes one entry, however many stems it covers, and undo takes the
 * newest entry first. The stack has a size limit and is emptied when a session is loaded or the
 * stem list changes. Rolls draw from the processor's own random generator, so setting its seed
 * makes them repeatable.
 */
#include <gtest/gtest.h>

#include "support/ProcessorHarness.h"
#include "support/TestStems.h"

#include <functional>

using velun::RackModuleType;
using velun::RandomizerFlavor;

namespace
{
/** Everything a roll and its undo may touch: the session's canonical rendering plus each stem's
    full settings, including LFO slots at their defaults and FX slots beyond the active count. */
juce::String sessionState (const VelunAudioProcessor& p)
{
    juce::String s = p.buildCanonicalStateXml();
    for (int i = 0; i < p.getNumStems(); ++i)
        s << "\n" << teststem::describeSettings (*p.getStemAt (i));
    return s;
}

class RandomizeUndoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testaudio::makeTempFolder ("randomize");
        // Four files are written but a session loads only three. The last one is kept for the
        // tests that add a stem or replace a stem's audio.
        for (int i = 0; i < 4; ++i)
            files.push_back (testproc::writeSineStem (folder, "stem" + juce::String (i) + ".wav", 110.0 * (i + 1), 0.5));
        fill (p);
    }

    void TearDown() override { folder.deleteRecursively(); }

    /** Three stems whose LFOs and FX slots hold what a saved tree leaves out. */
    void fill (VelunAudioProcessor& proc)
    {
        proc.prepareToPlay (48000.0, 512);
        proc.clearAllStems();   // a fresh processor starts on factory snapshot 0
        // ASSERT_TRUE returns from the enclosing function on failure, which is why this helper has
        // to return void.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (proc.addStemFromFile (files[(size_t) i]));

        for (int i = 0; i < 3; ++i)
        {
            auto s = proc.getStemAt (i);
            s->lfos[6].shape = 3;                    // off, default rate and depth: not in a saved tree
            s->lfos[19].enabled = true;
            s->lfos[19].rate = 0.2f + 0.1f * (float) i;
            s->numFxSlots = 2;
            for (int k = 2; k < 8; ++k)
            {
                // Slots 2 to 7 get types 18 down to 13 and amounts 0.2 up to 0.7. No two are
                // alike, so an undo that mixed up slots would show in the state text.
                s->fxSlotTypes[(size_t) k] = 20 - k;   // hidden slots keep their effects
                s->fxSlotAmounts[(size_t) k] = 0.1f * (float) k;
            }
        }
        proc.randLockVolGain = false;
        proc.randLockDryWet = false;
        // The rolls limited to the selected stem rely on this being the middle one of three: a
        // roll that strayed to either neighbour would be noticed.
        proc.setSelectedStemIndex (1);
    }

    VelunAudioProcessor p;
    juce::File folder;
    std::vector<juce::File> files;
};

// The action receives its processor as an argument, so the same list type serves rolls on the
// fixture's session and stem list edits on a fresh one.
struct RollCase
{
    const char* name;
    std::function<void (VelunAudioProcessor&)> roll;
};

TEST_F (RandomizeUndoTest, UndoRestoresExactlyTheStateBeforeTheRoll)
{
    const std::vector<RollCase> cases {
        { "all stems, all styles", [] (auto& q) { q.triggerRandomizeWith (true, RandomizerFlavor::AllStyles); } },
        { "selected stem, ambient", [] (auto& q) { q.triggerRandomizeWith (false, RandomizerFlavor::Ambient); } },
        { "all stems, rhythmic", [] (auto& q) { q.triggerRandomizeWith (true, RandomizerFlavor::Rhythmic); } },
        { "all stems, experimental", [] (auto& q) { q.triggerRandomizeWith (true, RandomizerFlavor::Experimental); } },
        { "all stems, nudge", [] (auto& q) { q.triggerRandomizeWith (true, RandomizerFlavor::Nudge); } },
        { "posted form", [] (auto& q) { q.triggerRandomizeWith (true, 4); } },
        { "stored settings", [] (auto& q) { q.randScopeAll = true; q.triggerRandomize(); } },
        { "one module, fx", [] (auto& q) { q.randomizeModuleOnStem (0, RackModuleType::CreativeFx, RandomizerFlavor::Experimental); } },
        { "one module, grain", [] (auto& q) { q.randomizeModuleOnStem (2, RackModuleType::GrainEngine, RandomizerFlavor::Ambient); } },
        { "one module, noise", [] (auto& q) { q.randomizeModuleOnStem (1, 6, 2); } },
    };

    for (const auto& c : cases)
    {
        for (int seed = 0; seed < 6; ++seed)
        {
            p.getRandom().setSeed (seed);
            const auto before = sessionState (p);
            const auto version = p.stemStateVersion.load();

            c.roll (p);
            // A roll that changed nothing would let the undo check pass without proving anything.
            ASSERT_NE (sessionState (p), before) << c.name;
            EXPECT_EQ (p.stemStateVersion.load(), version + 1) << c.name;
            ASSERT_EQ (p.getNumRandomizeUndoEntries(), 1) << c.name;

            ASSERT_TRUE (p.undoLastRandomize());
            ASSERT_EQ (sessionState (p), before) << c.name << " seed " << seed;
            // Undo counts as a change of its own: the version moves on to the second step instead
            // of returning to its old value, so code that watches the number notices the undo too.
            EXPECT_EQ (p.stemStateVersion.load(), version + 2);
            // The stack must be empty again here, because the next seed starts from this same
            // session and expects to find exactly one entry after its roll.
            EXPECT_FALSE (p.undoLastRandomize());
        }
    }
}

TEST_F (RandomizeUndoTest, UndoLeavesACleanSessionClean)
{
    for (int seed = 0; seed < 8; ++seed)
    {
        p.getRandom().setSeed (seed);
        p.markCurrentStateClean();
        const auto canonical = p.buildCanonicalStateXml();
        ASSERT_TRUE (canonical.isNotEmpty());

        p.triggerRandomizeWith (true, RandomizerFlavor::AllStyles);
        EXPECT_TRUE (p.checkIsStateDirty());
        ASSERT_TRUE (p.undoLastRandomize());
        EXPECT_EQ (p.buildCanonicalStateXml(), canonical) << seed;
        // Clean again although two changes were made, so dirtiness depends on what the state
        // contains and not on how often it was edited.
        EXPECT_FALSE (p.checkIsStateDirty()) << seed;
    }
}

TEST_F (RandomizeUndoTest, LoadingASessionForgetsTheUndos)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    p.triggerRandomizeWith (true, RandomizerFlavor::Ambient);
    ASSERT_EQ (p.getNumRandomizeUndoEntries(), 1);
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p.getNumRandomizeUndoEntries(), 0);

    p.triggerRandomizeWith (true, RandomizerFlavor::Ambient);
    p.startNewStarterSession();
    EXPECT_EQ (p.getNumRandomizeUndoEntries(), 0);
}

TEST_F (RandomizeUndoTest, UndoLeavesThePlayheads)
{
    p.triggerRandomizeWith (true, RandomizerFlavor::Ambient);
    // The playheads are moved after the roll, to 0.3, 0.4 and 0.5. An undo that restored whole
    // stems would throw them back to where they stood when the roll was made.
    for (int i = 0; i < 3; ++i)
        p.getStemAt (i)->playheadNorm = 0.3 + 0.1 * i;
    ASSERT_TRUE (p.undoLastRandomize());
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ (p.getStemAt (i)->playheadNorm.load(), 0.3 + 0.1 * i);
}

TEST_F (RandomizeUndoTest, TwentyFiveRollsKeepTheNewestTwentyFourUndos)
{
    std::vector<juce::String> before;
    for (int roll = 0; roll < 25; ++roll)
    {
        before.push_back (sessionState (p));
        p.triggerRandomizeWith (true, RandomizerFlavor::AllStyles);
        // The count grows to 24 and stays there: the 25th roll gives min (25, 24).
        EXPECT_EQ (p.getNumRandomizeUndoEntries(), std::min (roll + 1, VelunAudioProcessor::maxRandomizeUndoEntries));
    }

    for (int undo = 0; undo < 24; ++undo)
    {
        ASSERT_TRUE (p.undoLastRandomize());
        // before[n] is the state just ahead of roll n. The first undo returns to before[24] and
        // the last to before[1]; before[0] is out of reach because its entry was pushed out.
        EXPECT_EQ (sessionState (p), before[(size_t) (24 - undo)]) << "undo " << undo;
    }
    EXPECT_FALSE (p.undoLastRandomize());
    EXPECT_EQ (sessionState (p), before[1]) << "the first roll's undo was dropped";
}

TEST_F (RandomizeUndoTest, EveryModuleLockedRollsNothingAndPushesNoUndo)
{
    // Seven set bits, one for each module index from 0 to 6.
    p.randLockedMods = 0x7F;
    const auto before = sessionState (p);
    const auto version = p.stemStateVersion.load();
    for (bool all : { false, true })
        for (int f = 0; f < velun::numRandomizerFlavors; ++f)
            p.triggerRandomizeWith (all, static_cast<RandomizerFlavor> (f));
    p.triggerRandomize();
    EXPECT_EQ (sessionState (p), before);
    EXPECT_EQ (p.getNumRandomizeUndoEntries(), 0);
    EXPECT_EQ (p.stemStateVersion.load(), version);

    // Higher bits do not count as module locks.
    p.randLockedMods = 0x3F | 0x100;
    // The mask now has seven bits set, as many as before, but bit 6 is clear and that module is
    // free to roll. Merely counting set bits would wrongly treat everything as locked.
    p.triggerRandomizeWith (true, RandomizerFlavor::Ambient);
    EXPECT_EQ (p.getNumRandomizeUndoEntries(), 1);
}

TEST_F (RandomizeUndoTest, NothingHappensWithoutAStem)
{
    const auto before = sessionState (p);
    // The stems are numbered 0 to 2, so 3 is the first index past the end and -1 lies before the
    // start. Both must be ignored without pushing an entry.
    p.randomizeModuleOnStem (3, RackModuleType::GrainEngine, RandomizerFlavor::Ambient);
    p.randomizeModuleOnStem (-1, 0, 0);
    p.randomizeModuleOnStem (0, 7, 0);   // no such module
    EXPECT_EQ (sessionState (p), before);
    EXPECT_EQ (p.getNumRandomizeUndoEntries(), 0);

    p.clearAllStems();
    p.triggerRandomizeWith (true, RandomizerFlavor::Ambient);
    EXPECT_EQ (p.getNumRandomizeUndoEntries(), 0);
    EXPECT_FALSE (p.undoLastRandomize());
}

TEST_F (RandomizeUndoTest, SelectedScopeRollsOnlyTheSelectedStem)
{
    std::vector<juce::String> before;
    for (int i = 0; i < 3; ++i)
        before.push_back (teststem::describeSettings (*p.getStemAt (i)));
    p.triggerRandomizeWith (false, RandomizerFlavor::Experimental);
    // The two sides agree when stem 1, the selected one, has changed and stems 0 and 2 have not.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (teststem::describeSettings (*p.getStemAt (i)) == before[(size_t) i], i != 1) << i;
}

TEST_F (RandomizeUndoTest, AllStylesResolvesOneCharacterForEveryStem)
{
    for (int seed = 0; seed < 12; ++seed)
    {
        // A twin session rolled by hand: one draw for the character, then every stem with it.
        VelunAudioProcessor twin;
        fill (twin);
        p.getRandom().setSeed (seed);
        twin.getRandom().setSeed (seed);

        p.triggerRandomizeWith (true, RandomizerFlavor::AllStyles);
        // The order of draws matters, since the character and the stems share one generator. An
        // additional draw, or stems visited in another order, would shift the later numbers and
        // make the sessions differ.
        const auto flavour = velun::resolveRandomizerFlavor (RandomizerFlavor::AllStyles, twin.getRandom().nextFloat());
        for (int i = 0; i < twin.getNumStems(); ++i)
            twin.getStemAt (i)->randomizeAllModules (flavour, twin.getRandom(), twin.getRandomizerLocks());

        for (int i = 0; i < 3; ++i)
            ASSERT_EQ (teststem::describeSettings (*p.getStemAt (i)), teststem::describeSettings (*twin.getStemAt (i)))
                << "seed " << seed << " stem " << i;
        // Returns p to its filled state, so that the next seed again compares it with a newly
        // filled twin.
        ASSERT_TRUE (p.undoLastRandomize());
    }
}

TEST_F (RandomizeUndoTest, LocksFromTheSettingsReachTheRoll)
{
    p.randLockVolGain = true;
    p.randLockDryWet = true;
    p.randLockOctave = true;
    // Bit 4 gives the mask value 16 and stands for the Movement module, whose state is compared at
    // the end.
    p.randLockedMods = 1 << 4;
    const auto locks = p.getRandomizerLocks();
    EXPECT_TRUE (locks.lockLevels && locks.lockMix && locks.lockOctave);
    EXPECT_EQ (locks.moduleLockMask, 16u);

    auto s = p.getStemAt (1);
    s->volume = 0.2f; s->trackDryWet = 0.3f; s->octave = -2; s->loopMode = 3;
    // Taken after the assignments above, so that whichever of those values belong to the module
    // are part of the snapshot.
    const auto movement = s->copyModuleState (RackModuleType::Movement).toXmlString();
    // Ten rolls make it unlikely that an unlocked value would pass by happening to stay the same.
    for (int i = 0; i < 10; ++i)
        p.triggerRandomizeWith (false, RandomizerFlavor::Experimental);
    EXPECT_EQ (s->volume.load(), 0.2f);
    EXPECT_EQ (s->trackDryWet.load(), 0.3f);
    EXPECT_EQ (s->octave.load(), -2);
    EXPECT_EQ (s->loopMode.load(), 3);
    EXPECT_EQ (s->copyModuleState (RackModuleType::Movement).toXmlString(), movement);
}

TEST_F (RandomizeUndoTest, StemListChangesForgetTheUndos)
{
    const std::vector<RollCase> changes {
        { "add", [this] (auto& q) { ASSERT_TRUE (q.addStemFromFile (files[3])); } },
        { "remove", [] (auto& q) { q.removeStemAt (0); } },
        { "move", [] (auto& q) { ASSERT_TRUE (q.moveStem (0, 2)); } },
        { "duplicate", [] (auto& q) { ASSERT_TRUE (q.duplicateStemAt (1)); } },
        { "replace", [this] (auto& q) { ASSERT_TRUE (q.replaceStemAudioFile (1, files[3])); } },
        { "clear", [] (auto& q) { q.clearAllStems(); } },
    };

    for (const auto& c : changes)
    {
        VelunAudioProcessor q;
        fill (q);
        // Two entries are pushed so that the check for 0 tells emptying the stack apart from
        // removing just the newest entry.
        q.triggerRandomizeWith (true, RandomizerFlavor::Ambient);
        q.triggerRandomizeWith (true, RandomizerFlavor::Rhythmic);
        ASSERT_EQ (q.getNumRandomizeUndoEntries(), 2);

        c.roll (q);
        EXPECT_EQ (q.getNumRandomizeUndoEntries(), 0) << c.name;
        const auto after = sessionState (q);
        EXPECT_FALSE (q.undoLastRandomize()) << c.name;
        EXPECT_EQ (sessionState (q), after) << c.name << ": no stale settings land on other stems";
    }

    // Selecting a stem is not a change of the list.
    p.triggerRandomizeWith (true, RandomizerFlavor::Ambient);
    p.setSelectedStemIndex (2);
    EXPECT_EQ (p.getNumRandomizeUndoEntries(), 1);
}

TEST_F (RandomizeUndoTest, ClipboardOperationsNeverTouchTheUndoStack)
{
    // One entry is on the stack before the copying and pasting starts. The count staying at 1
    // shows that these operations neither add an undo nor clear the existing one, even though they
    // write settings to stems.
    p.triggerRandomizeWith (true, RandomizerFlavor::Ambient);
    p.copyModuleFromStem (0, RackModuleType::GrainEngine);
    p.pasteModuleToStem (1);
    p.applyModuleToAllStems (2, RackModuleType::Movement);
    p.copyAllModulesFromStem (0);
    p.applyAllModulesToAllStems (1);
    EXPECT_EQ (p.getNumRandomizeUndoEntries(), 1);
    p.clearRandomizeUndoStack();
    EXPECT_FALSE (p.undoLastRandomize());
}
} // namespace
