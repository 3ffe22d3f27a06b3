/*
 * Checks how rack settings are copied between stems, either through the processor's clipboards or
 * by applying them directly from one stem to others. The fixture gives three stems different
 * settings, and the tests compare serialized module or stem state before and after each operation.
 * Single modules and whole racks have separate clipboards, and a direct apply does not fill the
 * module one. Bad indexes must change nothing, and pasting or applying must leave the stem-state
 * version alone.
 */
#include <gtest/gtest.h>

#include "support/ProcessorHarness.h"
#include "support/TestStems.h"

using velun::RackModuleType;

namespace
{
/** A processor with three stems, each with its own settings. */
class ProcessorClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testaudio::makeTempFolder ("clipboard");
        p.prepareToPlay (48000.0, 512);
        p.clearAllStems();   // a fresh processor starts on factory snapshot 0
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on fewer
        // than three stems.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (p.addStemFromFile (testproc::writeSineStem (folder, "stem" + juce::String (i) + ".wav", 220.0 * (i + 1), 0.5)));

        // Each stem differs in several modules: grain amounts are 0.1, 0.3 and 0.5, and effect
        // slots 2, 4 and 6. Equal state after a paste therefore means that it was copied.
        for (int i = 0; i < 3; ++i)
        {
            auto s = p.getStemAt (i);
            s->grainAmount = 0.1f + 0.2f * (float) i;
            s->filterCutoff = 0.3f + 0.1f * (float) i;
            s->numFxSlots = 2 + 2 * i;
            s->fxSlotAmounts[0] = 0.15f * (float) (i + 1);
            s->lfos[19].enabled = i == 0;
            s->loopMode = i;
        }
        p.getStemAt (0)->setCustomName ("Pads");
        // Read last, because adding stems during setup may change the version too.
        versionAtStart = p.stemStateVersion.load();
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::String stemTree (int i) { return p.getStemAt (i)->toValueTree().toXmlString(); }
    // Compared as XML text, so one string comparison covers each property the module saves.
    juce::String module (int i, RackModuleType t) { return p.getStemAt (i)->copyModuleState (t).toXmlString(); }

    VelunAudioProcessor p;
    juce::File folder;
    juce::int64 versionAtStart = 0;
};

TEST_F (ProcessorClipboardTest, ModuleClipboardPastesOnlyTheCopiedModule)
{
    EXPECT_FALSE (p.pasteModuleToStem (1)) << "empty clipboard";
    for (int t = 0; t < velun::numRackModuleTypes; ++t)
        EXPECT_FALSE (p.canPasteModule (static_cast<RackModuleType> (t)));

    p.copyModuleFromStem (0, RackModuleType::AnalogFilter);
    for (int t = 0; t < velun::numRackModuleTypes; ++t)
        EXPECT_EQ (p.canPasteModule (static_cast<RackModuleType> (t)), t == (int) RackModuleType::AnalogFilter) << t;

    // Stems 0 and 2 have different grain settings, so a paste that spilled into this module would
    // change the text.
    const auto grainBefore = module (2, RackModuleType::GrainEngine);
    ASSERT_TRUE (p.pasteModuleToStem (2));
    EXPECT_EQ (module (2, RackModuleType::AnalogFilter), module (0, RackModuleType::AnalogFilter));
    EXPECT_TRUE (p.getStemAt (2)->lfos[19].enabled.load()) << "the module's LFOs travel";
    EXPECT_EQ (module (2, RackModuleType::GrainEngine), grainBefore);

    // Index 3 is one past the last stem.
    EXPECT_FALSE (p.pasteModuleToStem (3));
    EXPECT_FALSE (p.pasteModuleToStem (-1));
    p.copyModuleFromStem (7, RackModuleType::GrainEngine);   // no stem: the clipboard stays
    EXPECT_TRUE (p.canPasteModule (RackModuleType::AnalogFilter));

    // Neither undoable nor a stem-state change.
    EXPECT_EQ (p.getNumRandomizeUndoEntries(), 0);
    EXPECT_EQ (p.stemStateVersion.load(), versionAtStart);
}

TEST_F (ProcessorClipboardTest, PasteAppendsAndEnablesAMissingModuleAndClampsSlots)
{
    auto target = p.getStemAt (1);
    // Removing the module also turns its effects off, so the paste has to restore both the rack
    // entry and the enabled flag.
    target->removeRackModule (RackModuleType::CreativeFx);
    ASSERT_FALSE (target->effectsEnabled.load());

    auto source = p.getStemAt (2);
    source->numFxSlots = 11;   // out of range on the source: the clip carries 8
    for (int i = 0; i < 8; ++i)
        source->fxSlotAmounts[(size_t) i] = 0.5f;
    p.copyModuleFromStem (2, RackModuleType::CreativeFx);
    ASSERT_TRUE (p.pasteModuleToStem (1));

    EXPECT_EQ (target->rackLayout.size(), 7u);
    EXPECT_EQ (target->rackLayout.back().type, RackModuleType::CreativeFx);
    EXPECT_TRUE (target->effectsEnabled.load());
    EXPECT_EQ (target->numFxSlots.load(), 8);
    // The saved tree must hold 8 slots as well, not just the live counter.
    const auto saved = juce::ValueTree::fromXml (stemTree (1));
    EXPECT_EQ (saved.getChildWithName ("FxRack").getNumChildren(), 8);
}

TEST_F (ProcessorClipboardTest, ApplyModuleSkipsTheSourceAndBadIndexes)
{
    const auto before = std::vector<juce::String> { stemTree (0), stemTree (1), stemTree (2) };
    // In turn: source equal to destination, missing source, missing destination, and a missing
    // source for all stems.
    p.applyModuleToStem (2, 2, RackModuleType::GrainEngine);
    p.applyModuleToStem (5, 1, RackModuleType::GrainEngine);
    p.applyModuleToStem (1, -1, RackModuleType::GrainEngine);
    p.applyModuleToAllStems (9, RackModuleType::GrainEngine);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (stemTree (i), before[(size_t) i]);

    p.applyModuleToStem (2, 0, RackModuleType::GrainEngine);
    EXPECT_EQ (module (0, RackModuleType::GrainEngine), module (2, RackModuleType::GrainEngine));
    EXPECT_EQ (stemTree (1), before[1]);

    p.applyModuleToAllStems (1, RackModuleType::Movement);
    EXPECT_EQ (stemTree (1), before[1]) << "the source stays as it was";
    for (int i : { 0, 2 })
        EXPECT_EQ (module (i, RackModuleType::Movement), module (1, RackModuleType::Movement));

    EXPECT_FALSE (p.canPasteModule (RackModuleType::GrainEngine)) << "apply leaves the clipboard alone";
    EXPECT_EQ (p.getNumRandomizeUndoEntries(), 0);
}

TEST_F (ProcessorClipboardTest, WholeRackClipboardAndApply)
{
    EXPECT_FALSE (p.pasteAllModulesToStem (1));
    EXPECT_FALSE (p.hasAllModulesClip());

    p.copyAllModulesFromStem (0);
    EXPECT_EQ (p.getAllModulesClipSourceName(), juce::String ("Pads"));
    // A second copy replaces the first. The source name is the custom name if there is one,
    // otherwise the file name.
    p.copyAllModulesFromStem (1);
    EXPECT_EQ (p.getAllModulesClipSourceName(), juce::String ("stem1.wav"));

    // Mute is not part of the rack, so it must survive the paste, while the loop mode travels with
    // it and becomes stem 1's value of 1.
    const auto mutedBefore = p.getStemAt (2)->muted.load();
    ASSERT_TRUE (p.pasteAllModulesToStem (2));
    EXPECT_EQ (p.getStemAt (2)->copyAllModulesState().toXmlString(), p.getStemAt (1)->copyAllModulesState().toXmlString());
    EXPECT_EQ (p.getStemAt (2)->loopMode.load(), 1);
    EXPECT_EQ (p.getStemAt (2)->muted.load(), mutedBefore);
    EXPECT_FALSE (p.pasteAllModulesToStem (3));

    const auto source = stemTree (0);
    p.applyAllModulesToStem (0, 0);
    EXPECT_EQ (stemTree (0), source);
    p.applyAllModulesToAllStems (0);
    EXPECT_EQ (stemTree (0), source);
    for (int i : { 1, 2 })
    {
        EXPECT_EQ (p.getStemAt (i)->copyAllModulesState().toXmlString(), p.getStemAt (0)->copyAllModulesState().toXmlString());
        EXPECT_EQ (p.getStemAt (i)->getDisplayName(), "stem" + juce::String (i) + ".wav") << "names stay";
    }
    EXPECT_EQ (p.stemStateVersion.load(), versionAtStart);
}

TEST_F (ProcessorClipboardTest, ClipboardsSurviveStemChanges)
{
    p.copyModuleFromStem (0, RackModuleType::GrainEngine);
    p.copyAllModulesFromStem (0);
    // The clipboards hold copies of the state and do not refer to the stems, so removing the
    // source does not empty them.
    p.clearAllStems();
    EXPECT_TRUE (p.canPasteModule (RackModuleType::GrainEngine));
    EXPECT_TRUE (p.hasAllModulesClip());
    // Refused because stem 0 is gone; the clip itself is still there.
    EXPECT_FALSE (p.pasteModuleToStem (0));
}
} // namespace
