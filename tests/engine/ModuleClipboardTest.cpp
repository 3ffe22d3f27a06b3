/*
 * Checks the copying and pasting of rack module settings between stems, one module at a time and
 * as a whole rack. Stems are filled with odd values, a clip is taken as a ValueTree, pasted into
 * another stem, and the result is compared by copying it again as text. Other tests build clips by
 * hand to pin how a paste treats missing, out-of-range, non-finite and unknown data. A refused
 * paste returns false and must leave the stem as it was, so those tests compare a snapshot from
 * before with one from after.
 */
#include <gtest/gtest.h>

#include "support/TestStems.h"

using velun::RackModuleEntry;
using velun::RackModuleType;
using velun::StemSlot;

namespace
{
/** Moves every parameter and the module LFOs off their defaults, differently per seed. */
void scramble (StemSlot& s, float k)
{
    // Only the floats scale with k. Switches, modes and integers get the same value for each seed,
    // so two scrambled stems differ in their floats alone.
    s.grainTempoSync = true; s.grainAmount = 0.1f * k; s.grainLength = 0.2f * k; s.grainSpeed = -0.3f * k;
    s.reverseChance = 0.25f * k; s.scatter = 0.33f * k; s.grainJitter = 0.44f * k;
    s.inputGainDb = -6.5f * k; s.volume = 0.5f * k; s.trackDryWet = 0.4f * k; s.octave = 1; s.detuneCents = 3.0f * k; s.targetKey = 5;
    // The active count is 6, but the loop below fills all numFxSlotsMax slots, so slots beyond the
    // count hold data as well.
    s.numFxSlots = 6;
    for (int i = 0; i < velun::numFxSlotsMax; ++i) { s.fxSlotTypes[(size_t) i] = 10 + i; s.fxSlotAmounts[(size_t) i] = 0.05f * (float) (i + 1) * k; }
    s.filterMode = 2; s.filterCutoff = 0.3f * k; s.filterResonance = 0.2f * k; s.filterDrive = 0.1f * k;
    s.scanSpeed = 0.7f * k; s.autoPan = 0.6f * k; s.panSpeed = 0.5f * k; s.stereoSpread = 0.45f * k;
    s.adsrTarget = 1; s.grainAttack = 0.11f * k; s.grainDecay = 0.12f * k; s.grainSustain = 0.13f * k; s.grainRelease = 0.14f * k;
    s.trackAttack = 0.15f * k; s.trackDecay = 0.16f * k; s.trackSustain = 0.17f * k; s.trackRelease = 0.18f * k;
    s.noiseEnabled = true; s.noiseBypassFx = false; s.noiseType = 3; s.noiseLevel = 0.21f * k; s.noiseCrackle = 0.22f * k;
    s.noiseCutoff = 0.23f * k; s.noiseShape = 0.24f * k;
    s.grainEnabled = false; s.pitchEnabled = false; s.effectsEnabled = false; s.filterEnabled = false;
    s.movementEnabled = false; s.envelopeEnabled = false;
    s.loopMode = 4;
    // The patterns make an LFO recognisable by its index: LFO 7 is off, unsynced, has shape 3,
    // rate 0.07 * k and depth 0.14 * k. Settings that land on the wrong id therefore show up.
    for (int i = 0; i < velun::numTrackModIds; ++i)
    {
        s.lfos[i].enabled = (i % 2) == 0; s.lfos[i].sync = (i % 3) == 0; s.lfos[i].shape = i % 4;
        s.lfos[i].rate = 0.01f * (float) i * k; s.lfos[i].depth = 0.02f * (float) i * k;
    }
}

// One line of text lets EXPECT_EQ compare whole trees, including the order of properties and
// children.
juce::String xml (const juce::ValueTree& t) { return t.toXmlString (juce::XmlElement::TextFormat().singleLine()); }

// The parameter is the module type as an int, from 0 to numRackModuleTypes - 1.
class ModuleClipboardTypes : public ::testing::TestWithParam<int> {};

// The pasted stem starts as a twin of target, with the same seed and scramble. Target is never
// pasted into, so it tells what the other modules must still hold.
TEST_P (ModuleClipboardTypes, PasteReproducesTheModuleAndOnlyTheModule)
{
    const auto type = static_cast<RackModuleType> (GetParam());
    auto source = teststem::makeToneStem (1);
    auto target = teststem::makeToneStem (2);
    scramble (*source, 0.9f);
    scramble (*target, 0.5f);
    const auto clip = source->copyModuleState (type);

    // The same clip written through XML (every property a string) must give the same result.
    for (const auto& c : { clip, juce::ValueTree::fromXml (clip.toXmlString()) })
    {
        // A fresh stem per clip keeps the second paste from passing on what the first one left
        // behind.
        auto copy = teststem::makeToneStem (2);
        scramble (*copy, 0.5f);
        ASSERT_TRUE (copy->pasteModuleState (c));
        EXPECT_EQ (xml (copy->copyModuleState (type)), xml (clip));

        // Every other module keeps its settings.
        for (int other = 0; other < velun::numRackModuleTypes; ++other)
            if (other != GetParam())
                EXPECT_EQ (xml (copy->copyModuleState (static_cast<RackModuleType> (other))),
                           xml (target->copyModuleState (static_cast<RackModuleType> (other))))
                    << "module " << other;
        // Both stems hold loop mode 4 after scramble, so this shows that pasting a module does not
        // reset it.
        EXPECT_EQ (copy->loopMode.load(), target->loopMode.load());
    }

    // The clip names every LFO of the module, in module order.
    const auto lfos = clip.getChildWithName ("ModLFOs");
    const auto expected = StemSlot::getModIdsForModule (type);
    // Must stop the test on a mismatch, because the loop below indexes expected by the child
    // count.
    ASSERT_EQ (lfos.getNumChildren(), (int) expected.size());
    for (int i = 0; i < lfos.getNumChildren(); ++i)
        EXPECT_EQ ((int) lfos.getChild (i)["id"], expected[(size_t) i]);
}

// Range leaves out its end value, so the suite covers each type once and grows with
// numRackModuleTypes.
INSTANTIATE_TEST_SUITE_P (AllModules, ModuleClipboardTypes, ::testing::Range (0, velun::numRackModuleTypes));

// Copying type 7, one past the last module, still yields a clip that names its type, but switched
// off and without LFOs.
TEST (ModuleClipboard, CopyOfUnknownTypeIsEmptyAndItsPasteIsRefusedUntouched)
{
    auto stem = teststem::makeToneStem();
    scramble (*stem, 0.7f);
    stem->ensureRackModuleVisible (RackModuleType::GrainEngine, false);
    stem->rackLayout[1].collapsed = true;

    const auto clip = stem->copyModuleState (static_cast<RackModuleType> (7));
    EXPECT_EQ ((int) clip["modType"], 7);
    EXPECT_FALSE ((bool) clip["enabled"]);
    EXPECT_EQ (clip.getChildWithName ("ModLFOs").getNumChildren(), 0);

    // Taken once, ahead of all five refused pastes. One comparison at the end then covers them
    // together.
    const auto before = teststem::describeSettings (*stem);
    // In turn: a type above the range, a clip without modType, a tree of another kind, and an
    // invalid tree.
    for (const auto& bad : { clip, juce::ValueTree ("ModuleClip"), juce::ValueTree ("Stem"), juce::ValueTree() })
        EXPECT_FALSE (stem->pasteModuleState (bad));
    // Starts from a complete grain clip and changes the type alone, so only the -1 can be the
    // reason for the refusal.
    auto negative = stem->copyModuleState (RackModuleType::GrainEngine);
    negative.setProperty ("modType", -1, nullptr);
    EXPECT_FALSE (stem->pasteModuleState (negative));
    EXPECT_EQ (teststem::describeSettings (*stem), before);
}

// Three slots are declared but only two Slot children follow, so slot 2 is active yet has no data.
// It must end up silent like the inactive ones.
TEST (ModuleClipboard, FxClipWithFewerSlotsSilencesTheRestAndKeepsTheirEffects)
{
    auto stem = teststem::makeToneStem();
    stem->numFxSlots = 8;
    // Types 12 to 19 differ per slot, so a kept effect can be told from a shifted or reset one.
    for (int i = 0; i < 8; ++i) { stem->fxSlotTypes[(size_t) i] = 12 + i; stem->fxSlotAmounts[(size_t) i] = 0.5f; }

    juce::ValueTree clip ("ModuleClip");
    clip.setProperty ("modType", 2, nullptr);
    clip.setProperty ("numFxSlots", 3, nullptr);
    clip.appendChild (juce::ValueTree ("Junk"), nullptr);   // other children are skipped
    // The first pair lies outside both ranges: type 25 is cut to maxEffectType and amount -0.2 to
    // 0. The second is valid and must arrive unchanged, in slot 1 despite the Junk child before
    // it.
    for (auto [type, amount] : { std::pair { 25, -0.2 }, std::pair { 4, 0.75 } })
    {
        juce::ValueTree s ("Slot");
        s.setProperty ("type", type, nullptr);
        s.setProperty ("amount", amount, nullptr);
        clip.appendChild (s, nullptr);
    }

    ASSERT_TRUE (stem->pasteModuleState (clip));
    EXPECT_EQ (stem->numFxSlots.load(), 3);
    EXPECT_EQ (stem->fxSlotTypes[0].load(), velun::maxEffectType);
    EXPECT_EQ (stem->fxSlotAmounts[0].load(), 0.0f);
    EXPECT_EQ (stem->fxSlotTypes[1].load(), 4);
    EXPECT_EQ (stem->fxSlotAmounts[1].load(), 0.75f);
    // Starts at the number of Slot children, 2, and not at the declared count of 3.
    for (int i = 2; i < 8; ++i)
    {
        EXPECT_EQ (stem->fxSlotTypes[(size_t) i].load(), 12 + i);
        EXPECT_EQ (stem->fxSlotAmounts[(size_t) i].load(), 0.0f);
    }
}

// A var can hold a number, a string or nothing. Void stands for a clip without the property.
struct SlotCountCase { juce::var numFxSlots; int expected; };

TEST (ModuleClipboard, FxSlotCountIsClampedAndDefaultsToFour)
{
    // Numbers are clamped to 1..8, so -3 gives 1 and 12 gives 8. Text that is not a finite number
    // and a missing value both give 4.
    const SlotCountCase cases[] = { { 0, 1 }, { -3, 1 }, { 12, 8 }, { "nan", 4 }, { juce::var(), 4 }, { 5, 5 } };
    for (const auto& c : cases)
    {
        auto stem = teststem::makeToneStem();
        juce::ValueTree clip ("ModuleClip");
        clip.setProperty ("modType", 2, nullptr);
        if (! c.numFxSlots.isVoid())
            clip.setProperty ("numFxSlots", c.numFxSlots, nullptr);
        ASSERT_TRUE (stem->pasteModuleState (clip));
        EXPECT_EQ (stem->numFxSlots.load(), c.expected) << c.numFxSlots.toString();
    }
}

// Gain stops at 24 dB and scan speed is taken as a magnitude up to 1, while volume 3 and octave 9
// pass through as given.
TEST (ModuleClipboard, PasteClampsInputGainAndScanSpeedOnly)
{
    auto stem = teststem::makeToneStem();
    juce::ValueTree pitch ("ModuleClip");
    pitch.setProperty ("modType", 1, nullptr);
    pitch.setProperty ("inputGainDb", 40.0, nullptr);
    pitch.setProperty ("volume", 3.0, nullptr);
    pitch.setProperty ("octave", 9, nullptr);
    ASSERT_TRUE (stem->pasteModuleState (pitch));
    EXPECT_EQ (stem->inputGainDb.load(), 24.0f);
    EXPECT_EQ (stem->volume.load(), 3.0f);
    EXPECT_EQ (stem->octave.load(), 9);

    juce::ValueTree movement ("ModuleClip");
    movement.setProperty ("modType", 4, nullptr);
    movement.setProperty ("scanSpeed", -0.4, nullptr);
    ASSERT_TRUE (stem->pasteModuleState (movement));
    // The sign is dropped before the limit applies: -0.4 becomes 0.4, and -7 becomes 7 and then 1.
    EXPECT_FLOAT_EQ (stem->scanSpeed.load(), 0.4f);
    movement.setProperty ("scanSpeed", -7.0, nullptr);
    ASSERT_TRUE (stem->pasteModuleState (movement));
    EXPECT_EQ (stem->scanSpeed.load(), 1.0f);

    // Missing keys take the defaults, non-finite ones too.
    juce::ValueTree filter ("ModuleClip");
    filter.setProperty ("modType", 3, nullptr);
    filter.setProperty ("filterCutoff", "inf", nullptr);
    // Both fields are moved first, so the defaults found afterwards must have been written by the
    // paste.
    stem->filterCutoff = 0.2f;
    stem->filterResonance = 0.9f;
    ASSERT_TRUE (stem->pasteModuleState (filter));
    EXPECT_EQ (stem->filterCutoff.load(), velun::stemDefaults::filterCutoff);
    EXPECT_EQ (stem->filterResonance.load(), velun::stemDefaults::filterResonance);
    EXPECT_TRUE (stem->filterEnabled.load()) << "a clip without \"enabled\" switches the module on";
}

TEST (ModuleClipboard, PasteOpensACollapsedCardAndAppendsAMissingOne)
{
    auto source = teststem::makeToneStem (1);
    // The clip carries the off state too: the paste opens the card but leaves the module disabled.
    source->grainEnabled = false;
    auto stem = teststem::makeToneStem (2);
    for (auto& e : stem->rackLayout)
        if (e.type == RackModuleType::GrainEngine)
            e.collapsed = true;
    ASSERT_TRUE (stem->pasteModuleState (source->copyModuleState (RackModuleType::GrainEngine)));
    EXPECT_FALSE (stem->grainEnabled.load());
    // The card was looked up by type above but is checked by position here, so it must open
    // without moving.
    EXPECT_EQ (stem->rackLayout[1], (RackModuleEntry { RackModuleType::GrainEngine, false }));

    stem->removeRackModule (RackModuleType::AnalogFilter);
    // Removing the card also switches the filter off. With that confirmed, the enabled check at
    // the end can only be met by the paste.
    ASSERT_FALSE (stem->filterEnabled.load());
    ASSERT_TRUE (stem->pasteModuleState (source->copyModuleState (RackModuleType::AnalogFilter)));
    EXPECT_EQ (stem->rackLayout.size(), 7u);
    // The card returns at the end of the rack and not at its former place.
    EXPECT_EQ (stem->rackLayout.back(), (RackModuleEntry { RackModuleType::AnalogFilter, false }));
    EXPECT_TRUE (stem->filterEnabled.load());
}

TEST (ModuleClipboard, ClipLfosAreAppliedByIdWhateverTheModule)
{
    auto stem = teststem::makeToneStem();
    stem->lfos[3].rate = 0.9f;   // an LFO of the module the clip does not name keeps its settings
    juce::ValueTree clip ("ModuleClip");
    clip.setProperty ("modType", 0, nullptr);
    juce::ValueTree lfos ("ModLFOs");
    juce::ValueTree noiseLevel ("LFO");
    // The clip is for module 0, yet it names LFO 22, which belongs to another module. The id alone
    // decides where the settings go.
    noiseLevel.setProperty ("id", 22, nullptr);
    noiseLevel.setProperty ("enabled", true, nullptr);
    noiseLevel.setProperty ("depth", 0.61, nullptr);
    lfos.appendChild (noiseLevel, nullptr);
    // Ids below zero or past the last LFO are skipped, and the paste still succeeds.
    for (int badId : { -1, 37, 500 })
    {
        juce::ValueTree bad ("LFO");
        bad.setProperty ("id", badId, nullptr);
        bad.setProperty ("enabled", true, nullptr);
        lfos.appendChild (bad, nullptr);
    }
    clip.appendChild (lfos, nullptr);

    ASSERT_TRUE (stem->pasteModuleState (clip));
    EXPECT_TRUE (stem->lfos[22].enabled.load());
    EXPECT_FLOAT_EQ (stem->lfos[22].depth.load(), 0.61f);
    EXPECT_EQ (stem->lfos[3].rate.load(), 0.9f);
    // Counting over all LFOs also shows that none of the bad ids ended up on some other LFO.
    int enabledCount = 0;
    for (int i = 0; i < velun::numTrackModIds; ++i)
        enabledCount += stem->lfos[i].enabled.load() ? 1 : 0;
    EXPECT_EQ (enabledCount, 1);
}

TEST (ModuleClipboard, WholeRackRoundTripCopiesModulesLoopModeAndLayout)
{
    auto source = teststem::makeToneStem (1);
    scramble (*source, 0.8f);
    // The order differs from the type order and open and collapsed cards are mixed. Since pasting
    // a module opens its card, the collapsed ones show that the clip's layout has the last word.
    source->rackLayout = { { RackModuleType::CreativeNoise, false }, { RackModuleType::AdsrEnvelope, true },
                           { RackModuleType::PitchMix, false },      { RackModuleType::GrainEngine, true },
                           { RackModuleType::Movement, false },      { RackModuleType::AnalogFilter, false },
                           { RackModuleType::CreativeFx, true } };
    source->muted = true;
    source->setCustomName ("Lead");

    auto target = teststem::makeToneStem (2);
    const auto clip = source->copyAllModulesState();
    // Goes through XML text, so each value must survive being turned into a string and back.
    ASSERT_TRUE (target->pasteAllModulesState (juce::ValueTree::fromXml (clip.toXmlString())));
    EXPECT_EQ (xml (target->copyAllModulesState()), xml (clip));
    EXPECT_EQ (target->rackLayout, source->rackLayout);
    // Target was not scrambled, so its 4 came from the clip.
    EXPECT_EQ (target->loopMode.load(), 4);
    EXPECT_FALSE (target->muted.load()) << "track-level fields do not travel";
    EXPECT_EQ (target->getDisplayName(), juce::String ("tone.wav"));

    // The two clip kinds are not interchangeable: a single module's clip is refused as a whole
    // rack.
    EXPECT_FALSE (target->pasteAllModulesState (source->copyModuleState (RackModuleType::GrainEngine)));
    EXPECT_FALSE (target->pasteAllModulesState (juce::ValueTree()));
}

TEST (ModuleClipboard, WholeRackLayoutAppendsMissingModulesInTypeOrder)
{
    juce::ValueTree clip ("TrackModulesClip");
    juce::ValueTree layout ("RackLayout");
    // The first entry for type 3 wins, so the later collapsed one is dropped, as is the unknown
    // type 9. That leaves 3 and 6, followed by the missing types 0, 1, 2, 4 and 5 as open cards.
    for (auto [type, collapsed] : { std::pair { 3, false }, std::pair { 6, true }, std::pair { 3, true }, std::pair { 9, false } })
    {
        juce::ValueTree m ("Mod");
        m.setProperty ("type", type, nullptr);
        m.setProperty ("collapsed", collapsed, nullptr);
        layout.appendChild (m, nullptr);
    }
    clip.appendChild (layout, nullptr);

    auto stem = teststem::makeToneStem();
    stem->loopMode = 0;
    ASSERT_TRUE (stem->pasteAllModulesState (clip));
    const std::vector<RackModuleEntry> expected {
        { RackModuleType::AnalogFilter, false }, { RackModuleType::CreativeNoise, true },
        { RackModuleType::GrainEngine, false },  { RackModuleType::PitchMix, false },
        { RackModuleType::CreativeFx, false },   { RackModuleType::Movement, false },
        { RackModuleType::AdsrEnvelope, false } };
    EXPECT_EQ (stem->rackLayout, expected);
    EXPECT_EQ (stem->loopMode.load(), velun::stemDefaults::loopMode) << "a clip without loopMode gives the default";

    // Without a layout child the layout stays as the module pastes left it.
    auto other = teststem::makeToneStem();
    const auto before = other->rackLayout;
    ASSERT_TRUE (other->pasteAllModulesState (juce::ValueTree ("TrackModulesClip")));
    EXPECT_EQ (other->rackLayout, before);
}
} // namespace
