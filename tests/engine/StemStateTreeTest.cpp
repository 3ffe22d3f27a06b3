/*
 * Checks how a StemSlot saves its state to a ValueTree with toValueTree and restores it with
 * fromValueTree. The helpers build a stem from a generated tone and assemble trees by hand, often
 * in older layouts or with bad values; the tests then read such a tree into a stem and look at its
 * fields. Many trees pass through XML text first, so the reader meets strings where the test
 * stored numbers. The cases pin down property order, version migration, clamping, defaults for
 * missing or non-finite values, and what a read must leave alone. Each test makes its own stems,
 * so nothing carries over between tests.
 */
#include <gtest/gtest.h>

#include "engine/StemSlot.h"

#include <algorithm>
#include <cmath>
#include <memory>

using velun::RackModuleType;
using velun::StemSlot;

namespace
{
/** A two-second stereo tone with silent edges, so the stem has a narrowed region. */
std::shared_ptr<StemSlot> makeStem (int seed = 0)
{
    // At 48000 Hz this is two seconds, and the tone fills samples 9600 to 86399. Other tests
    // depend on both facts: the playhead tests use the length of 96000 and the silent first tenth.
    constexpr int n = 96000;
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (2, n);
    buffer->clear();
    for (int i = n / 10; i < n - n / 10; ++i)
    {
        const float s = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 48000.0);
        buffer->setSample (0, i, s);
        buffer->setSample (1, i, s);
    }
    return std::make_shared<StemSlot> (juce::File ("/tmp/stems/tone.wav"), buffer, 48000.0, seed);
}

/** What a host or a snapshot file gives back: the tree through XML text, every property a string. */
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (tree.toXmlString());
}

// Trees are compared as text, so a changed value, a moved property or a reordered child all count
// as a difference, and a failure prints both versions. The tree must be valid, since createXml
// returns no element for an invalid one.
juce::String singleLine (const juce::ValueTree& tree)
{
    return tree.createXml()->toString (juce::XmlElement::TextFormat().singleLine());
}

// Gives a rack with its version and one Slot child per pair. It writes no "count" property, and
// with an empty list the caller appends its own slots.
juce::ValueTree rackWith (int version, std::initializer_list<std::pair<int, double>> slots)
{
    juce::ValueTree rack ("FxRack");
    rack.setProperty ("fxVersion", version, nullptr);
    for (auto [type, amount] : slots)
    {
        juce::ValueTree s ("Slot");
        s.setProperty ("type", type, nullptr);
        s.setProperty ("amount", amount, nullptr);
        rack.appendChild (s, nullptr);
    }
    return rack;
}

// The version property is what lets stored envelope and movement values through. Without it the
// reader puts defaults in their place, so a clamp case such as adsrTarget 5 would give 0 instead
// of the expected 1. An invalid child, as in stemTreeWith ({}), leaves the tree without children.
juce::ValueTree stemTreeWith (juce::ValueTree child)
{
    juce::ValueTree t ("Stem");
    t.setProperty ("envMoveVersion", 2, nullptr);
    if (child.isValid())
        t.appendChild (child, nullptr);
    return t;
}

// Values stay inside the ranges the reader accepts, because a clamped value would break the round
// trip. The playhead, for example, sits at 0.5 within the region 0.25 to 0.75. A new field with a
// limited range needs a value that is both legal and different from its default.
void setNonDefaults (StemSlot& s)
{
    s.setCustomName ("Lead Pad");
    s.muted = true;
    s.trackDryWet = 0.3f;
    s.inputGainDb = -6.5f;
    s.volume = 1.1f;
    s.octave = -1;
    s.detuneCents = 12.25f;
    s.targetKey = 7;
    s.grainTempoSync = true;
    s.grainAmount = 0.71f;
    s.grainSpeed = -0.4f;
    s.scanSpeed = 0.9f;
    s.panSpeed = 0.12f;
    s.stereoSpread = 0.66f;
    s.adsrTarget = 1;
    s.grainAttack = 0.05f;
    s.trackRelease = 0.8f;
    s.filterMode = 2;
    s.filterCutoff = 0.4f;
    s.noiseEnabled = true;
    s.noiseType = 3;
    s.noiseLevel = 0.1f;
    s.loopMode = 4;
    s.regionStart = 0.25f;
    s.regionEnd = 0.75f;
    s.playheadNorm = 0.5;
    // Raises the count from the default four so that index 4, set on the next line, lies among the
    // slots in use.
    s.numFxSlots = 6;
    s.fxSlotTypes[4] = 17;
    s.fxSlotAmounts[4] = 0.33f;
    s.fxSlotAmounts[0] = 0.9f;
    // Names all seven modules once, in a changed order. A module left out would be appended by the
    // reader, and the layout read back would no longer equal this one.
    s.rackLayout = { { RackModuleType::CreativeNoise, false }, { RackModuleType::AnalogFilter, true },
                     { RackModuleType::GrainEngine, false },   { RackModuleType::PitchMix, false },
                     { RackModuleType::CreativeFx, true },     { RackModuleType::Movement, false },
                     { RackModuleType::AdsrEnvelope, false } };
}
} // namespace

//==============================================================================
TEST (StemStateTree, RoundTripThroughXmlGivesTheSameTree)
{
    auto a = makeStem();
    setNonDefaults (*a);
    const auto written = a->toValueTree();

    // The second stem starts from defaults, so whatever matches afterwards must have come out of
    // the tree.
    auto b = makeStem (5);
    b->fromValueTree (throughXml (written));

    EXPECT_EQ (singleLine (b->toValueTree()), singleLine (written));
    // Single fields are checked as well, because a value that the writer leaves out would be
    // absent from both trees and the text comparison would still pass.
    EXPECT_EQ (b->getDisplayName(), "Lead Pad");
    EXPECT_EQ (b->numFxSlots.load(), 6);
    EXPECT_EQ (b->fxSlotTypes[4].load(), 17);
    EXPECT_FLOAT_EQ (b->detuneCents.load(), 12.25f);
    EXPECT_EQ (b->rackLayout, a->rackLayout);
}

TEST (StemStateTree, WritesPropertiesAndChildrenInOrder)
{
    auto s = makeStem();
    const auto t = s->toValueTree();

    // The order is part of the check. A property added to the writer must be added here at the
    // same position, or the comparison fails.
    const juce::StringArray expected {
        "path", "muted", "soloed", "trackDryWet", "pitchEnabled", "inputGainDb", "volume", "octave", "detuneCents",
        "rootKey", "targetKey", "grainEnabled", "grainTempoSync", "grainAmount", "grainLength", "grainSpeed",
        "reverseChance", "scatter", "grainJitter", "envMoveVersion", "movementEnabled", "scanSpeed", "autoPan",
        "panSpeed", "stereoSpread", "effectsEnabled", "envelopeEnabled", "adsrTarget", "grainAttack", "grainDecay",
        "grainSustain", "grainRelease", "trackAttack", "trackDecay", "trackSustain", "trackRelease", "filterEnabled",
        "filterMode", "filterCutoff", "filterResonance", "filterDrive", "noiseEnabled", "noiseBypassFx", "noiseType",
        "noiseLevel", "noiseCrackle", "noiseCutoff", "noiseShape", "loopMode", "regionStart", "regionEnd",
        "playheadNorm"
    };
    juce::StringArray names;
    for (int i = 0; i < t.getNumProperties(); ++i)
        names.add (t.getPropertyName (i).toString());
    EXPECT_EQ (names, expected);   // no "customName" while the name is empty

    ASSERT_EQ (t.getNumChildren(), 3);
    EXPECT_TRUE (t.getChild (0).hasType ("FxRack"));
    EXPECT_EQ ((int) t.getChild (0)["fxVersion"], 3);
    EXPECT_EQ ((int) t.getChild (0)["count"], 4);
    EXPECT_EQ (t.getChild (0).getNumChildren(), 4);
    EXPECT_TRUE (t.getChild (1).hasType ("RackLayout"));
    EXPECT_EQ ((int) t.getChild (1)["orderVer"], 2);
    EXPECT_EQ (t.getChild (1).getNumChildren(), 7);
    EXPECT_TRUE (t.getChild (2).hasType ("TrackLFOs"));
    EXPECT_EQ ((int) t["envMoveVersion"], 2);

    // The spaces around the name are gone by the time it is saved, and a name that is not empty
    // takes the second place, right after "path".
    s->setCustomName ("  Keys ");
    EXPECT_EQ (s->toValueTree().getPropertyName (1).toString(), "customName");
    EXPECT_EQ (s->toValueTree()["customName"].toString(), "Keys");
}

// An invalid tree is not the same as an empty "Stem" tree: the first leaves the stem alone, the
// second resets it to defaults. The stem gets non-default values first, since a reset of a fresh
// stem would go unnoticed.
TEST (StemStateTree, InvalidTreeChangesNothing)
{
    auto s = makeStem();
    setNonDefaults (*s);
    const auto before = singleLine (s->toValueTree());
    s->fromValueTree (juce::ValueTree());
    EXPECT_EQ (singleLine (s->toValueTree()), before);
}

//==============================================================================
struct FxMigrationCase
{
    const char* name;
    // Zero stands for a rack without any version property; the test removes the property for that
    // case.
    int version;
    std::vector<std::pair<int, double>> slots;
    // Its length is also the number of slots the stem must report after reading.
    std::vector<int> expectedTypes;
    std::vector<float> expectedAmounts;
};

TEST (StemStateTree, MigratesFxSlotTypesByRackVersion)
{
    // The results fit two steps in a row. From version 1, type 9 is removed and higher types move
    // down by one; from version 2, type 13 is removed and higher types move down again. So a
    // version 1 type 15 becomes 14 and then 13, while 14 becomes 13 and is then removed. A removed
    // effect leaves type 0 with amount 0 in its place, so the slots after it keep their index.
    const std::vector<FxMigrationCase> cases {
        { "v1 drops 9 and 13, renumbers", 1, { { 9, 0.5 }, { 10, 0.5 }, { 14, 0.5 }, { 15, 0.5 } },
          { 0, 9, 0, 13 }, { 0.0f, 0.5f, 0.0f, 0.5f } },
        { "v2 drops 13", 2, { { 12, 0.2 }, { 13, 0.2 }, { 14, 0.2 }, { 21, 0.2 } },
          { 12, 0, 13, 20 }, { 0.2f, 0.0f, 0.2f, 0.2f } },
        { "v3 clamps type and amount", 3, { { 30, 1.7 }, { -4, -0.5 } }, { velun::maxEffectType, 0 }, { 1.0f, 0.0f } },
        { "no version means v1", 0, { { 3, 0.1 }, { 22, 0.1 } }, { 3, 20 }, { 0.1f, 0.1f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto rack = rackWith (c.version, {});
        for (auto [t, a] : c.slots)
        {
            juce::ValueTree slot ("Slot");
            slot.setProperty ("type", t, nullptr);
            slot.setProperty ("amount", a, nullptr);
            rack.appendChild (slot, nullptr);
        }
        // rackWith has already written the property, and a stored 0 would be a different input
        // from no version at all.
        if (c.version == 0)
            rack.removeProperty ("fxVersion", nullptr);

        auto s = makeStem();
        s->fromValueTree (throughXml (stemTreeWith (rack)));

        // A wrong count ends the whole test here, before the loop compares slots that were not
        // read; the remaining cases then do not run.
        ASSERT_EQ (s->numFxSlots.load(), (int) c.expectedTypes.size());
        for (size_t i = 0; i < c.expectedTypes.size(); ++i)
        {
            EXPECT_EQ (s->fxSlotTypes[i].load(), c.expectedTypes[i]) << "slot " << i;
            EXPECT_FLOAT_EQ (s->fxSlotAmounts[i].load(), c.expectedAmounts[i]) << "slot " << i;
        }
    }
}

TEST (StemStateTree, EveryEffectOfTheTableReadsBackAsItself)
{
    // Eight slots a tree, through the effect table's last entry and one past it.
    for (int first = 0; first <= velun::numEffectTypes; first += velun::numFxSlotsMax)
    {
        // Version 3 keeps the reader from renumbering. Under version 2 a stored 14 would come back
        // as 13. Types past the end of the table are expected to come back as the last effect.
        auto rack = rackWith (3, {});
        for (int i = 0; i < velun::numFxSlotsMax; ++i)
        {
            juce::ValueTree slot ("Slot");
            slot.setProperty ("type", first + i, nullptr);
            slot.setProperty ("amount", 0.5, nullptr);
            rack.appendChild (slot, nullptr);
        }

        auto s = makeStem();
        s->fromValueTree (throughXml (stemTreeWith (rack)));
        for (int i = 0; i < velun::numFxSlotsMax; ++i)
            EXPECT_EQ (s->fxSlotTypes[(size_t) i].load(), std::min (first + i, velun::maxEffectType)) << "type " << first + i;
    }
}

TEST (StemStateTree, RackSlotCountFollowsChildrenNotCountProperty)
{
    auto rack = rackWith (3, { { 5, 0.5 }, { 6, 0.5 } });
    rack.setProperty ("count", 8, nullptr);
    for (int i = 0; i < 10; ++i)
        rack.appendChild (juce::ValueTree ("Slot"), nullptr);   // 12 children: only 8 are read

    auto s = makeStem();
    // This tree skips the XML step, so the reader gets real numbers here and must handle them as
    // well as strings.
    s->fromValueTree (stemTreeWith (rack));
    EXPECT_EQ (s->numFxSlots.load(), 8);
    EXPECT_EQ (s->fxSlotTypes[2].load(), 2);   // a slot without "type" takes its index
    EXPECT_EQ (s->fxSlotTypes[7].load(), 7);
}

TEST (StemStateTree, OldestFxFormatReadsFourFixedEffects)
{
    // A rack child without slots must read the same as no rack child; in both cases the "fx"
    // properties on the stem itself are used.
    for (bool withEmptyRack : { false, true })
    {
        SCOPED_TRACE (withEmptyRack ? "empty FxRack child" : "no FxRack child");
        auto tree = stemTreeWith (withEmptyRack ? juce::ValueTree ("FxRack") : juce::ValueTree());
        tree.setProperty ("fxMist", 0.4, nullptr);

        auto s = makeStem();
        // Leaves traces that the read has to clear: the count must drop from 7 to 4, and the
        // amount in slot 5 must return to 0 although that slot is no longer in use.
        s->numFxSlots = 7;
        s->fxSlotAmounts[5] = 0.9f;
        s->fromValueTree (throughXml (tree));

        EXPECT_EQ (s->numFxSlots.load(), 4);
        // The first four are the fixed effects of this format. The last four lie beyond the count
        // of 4 but are still set to known types, so raising the count later does not bring back
        // old ones.
        const int expectedTypes[] = { 0, 1, 2, 3, 4, 9, 7, 12 };
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (s->fxSlotTypes[(size_t) i].load(), expectedTypes[i]);
            // "fxMist" belongs to slot 2; the properties for the other fixed effects are missing
            // and count as 0.
            EXPECT_FLOAT_EQ (s->fxSlotAmounts[(size_t) i].load(), i == 2 ? 0.4f : 0.0f);
        }
    }
}

TEST (StemStateTree, EnvelopeAndMovementBeforeVersionTwoTakeDefaults)
{
    // Built by hand because stemTreeWith would add the version property whose absence is tested
    // here.
    juce::ValueTree old ("Stem");
    old.setProperty ("panSpeed", 0.9, nullptr);
    old.setProperty ("stereoSpread", 0.9, nullptr);
    old.setProperty ("adsrTarget", 1, nullptr);
    old.setProperty ("grainAttack", 0.9, nullptr);
    old.setProperty ("trackSustain", 0.2, nullptr);
    old.setProperty ("autoPan", 0.6, nullptr);

    auto s = makeStem();
    s->fromValueTree (throughXml (old));
    EXPECT_FLOAT_EQ (s->panSpeed.load(), 0.38f);
    EXPECT_FLOAT_EQ (s->stereoSpread.load(), 0.25f);
    EXPECT_EQ (s->adsrTarget.load(), 0);
    EXPECT_FLOAT_EQ (s->grainAttack.load(), 0.16f);
    EXPECT_FLOAT_EQ (s->trackSustain.load(), 1.0f);
    EXPECT_FLOAT_EQ (s->autoPan.load(), 0.6f);   // not part of the migration

    // The same tree with the version added now delivers its stored values. The first read left
    // defaults in the stem, so these results can only come from this second read.
    old.setProperty ("envMoveVersion", 2, nullptr);
    s->fromValueTree (throughXml (old));
    EXPECT_FLOAT_EQ (s->panSpeed.load(), 0.9f);
    EXPECT_EQ (s->adsrTarget.load(), 1);
    EXPECT_FLOAT_EQ (s->grainAttack.load(), 0.9f);
    EXPECT_FLOAT_EQ (s->trackSustain.load(), 0.2f);
}

//==============================================================================
TEST (StemStateTree, CurrentLayoutDropsUnknownAndRepeatedModules)
{
    juce::ValueTree layout ("RackLayout");
    layout.setProperty ("orderVer", 2, nullptr);
    for (auto [type, collapsed] : { std::pair { 3, false }, { 3, true }, { 6, true }, { 9, false } })
    {
        juce::ValueTree m ("Mod");
        m.setProperty ("type", type, nullptr);
        m.setProperty ("collapsed", collapsed, nullptr);
        layout.appendChild (m, nullptr);
    }

    auto s = makeStem();
    s->fromValueTree (throughXml (stemTreeWith (layout)));

    // Traced from the tree: the first entry of type 3 wins, so the filter stays unfolded, and its
    // repeat is ignored. Type 6 follows, folded. Type 9 names no module and is dropped. The five
    // modules the tree does not name are appended, unfolded, so the layout holds all seven once.
    const std::vector<velun::RackModuleEntry> expected {
        { RackModuleType::AnalogFilter, false }, { RackModuleType::CreativeNoise, true },
        { RackModuleType::GrainEngine, false },  { RackModuleType::PitchMix, false },
        { RackModuleType::CreativeFx, false },   { RackModuleType::Movement, false },
        { RackModuleType::AdsrEnvelope, false }
    };
    EXPECT_EQ (s->rackLayout, expected);
}

TEST (StemStateTree, FirstLayoutVersionOnlyFoldsCardsOfTheDefaultOrder)
{
    juce::ValueTree layout ("RackLayout");   // no "orderVer": version 1
    for (auto [type, collapsed] : { std::pair { 4, true }, { 6, false }, { 40, true } })
    {
        juce::ValueTree m ("Mod");
        m.setProperty ("type", type, nullptr);
        m.setProperty ("collapsed", collapsed, nullptr);
        layout.appendChild (m, nullptr);
    }

    auto s = makeStem();
    s->fromValueTree (throughXml (stemTreeWith (layout)));

    // Version 1 entries carry no order. Type 4 comes first in the tree, yet Movement stays at
    // index 2 and only its fold state changes; type 40 matches no card and is ignored. Cards that
    // are not named keep their default state.
    auto expected = velun::getDefaultRackLayout();
    expected[2].collapsed = true;    // Movement
    expected[6].collapsed = false;   // Creative Noise
    EXPECT_EQ (s->rackLayout, expected);
}

TEST (StemStateTree, NoiseOnUnfoldsItsCardWithoutLayout)
{
    auto tree = stemTreeWith ({});
    tree.setProperty ("noiseEnabled", true, nullptr);
    auto s = makeStem();
    s->fromValueTree (tree);
    // Without a layout child the default order applies, in which the noise card is last.
    EXPECT_FALSE (s->rackLayout.back().collapsed);
    EXPECT_EQ (s->rackLayout.back().type, RackModuleType::CreativeNoise);
}

//==============================================================================
struct ClampCase
{
    const char* property;
    // A var, so that a case can store a number or a text such as "nan" or "1e300".
    juce::var stored;
    std::function<double (const StemSlot&)> read;
    double expected;
};

TEST (StemStateTree, ReaderClampsAndReplacesNonFiniteValues)
{
    // Each lambda turns a pointer to an atomic member into a function that reads it as double,
    // which lets float and int fields share one table.
    const auto f = [] (std::atomic<float> StemSlot::*m) { return [m] (const StemSlot& s) { return (double) (s.*m).load(); }; };
    const auto i = [] (std::atomic<int> StemSlot::*m) { return [m] (const StemSlot& s) { return (double) (s.*m).load(); }; };

    // Finite values beyond a limit take the nearest end, while non-finite ones take the default:
    // loopMode 12 gives 4, but "inf" gives 1. For scanSpeed the sign is dropped, so -0.6 gives
    // 0.6. An integer field must be limited before it is narrowed, since -1e12 does not fit an int
    // and still has to give -2.
    const std::vector<ClampCase> cases {
        { "inputGainDb", 40.0, f (&StemSlot::inputGainDb), 24.0 },
        { "inputGainDb", -99.0, f (&StemSlot::inputGainDb), -24.0 },
        { "scanSpeed", -0.6, f (&StemSlot::scanSpeed), 0.6 },
        { "scanSpeed", 3.0, f (&StemSlot::scanSpeed), 1.0 },
        { "scanSpeed", "nan", f (&StemSlot::scanSpeed), 0.25 },
        { "volume", "inf", f (&StemSlot::volume), 0.78 },
        { "volume", "-inf", f (&StemSlot::volume), 0.78 },
        { "volume", "1e300", f (&StemSlot::volume), 0.78 },       // beyond float range
        { "volume", 1.2, f (&StemSlot::volume), 1.2 },            // other values stored as read
        { "grainSpeed", "NaN", f (&StemSlot::grainSpeed), 0.0 },
        { "detuneCents", "nan", f (&StemSlot::detuneCents), 0.0 },
        { "octave", 9, i (&StemSlot::octave), 2.0 },
        { "octave", "-1e12", i (&StemSlot::octave), -2.0 },
        { "octave", "nan", i (&StemSlot::octave), 0.0 },
        { "targetKey", 14, i (&StemSlot::targetKey), 11.0 },
        { "targetKey", -7, i (&StemSlot::targetKey), -1.0 },
        { "loopMode", 12, i (&StemSlot::loopMode), 4.0 },
        { "loopMode", "inf", i (&StemSlot::loopMode), 1.0 },
        { "filterMode", -3, i (&StemSlot::filterMode), 0.0 },
        { "noiseType", 8, i (&StemSlot::noiseType), 3.0 },
        { "adsrTarget", 5, i (&StemSlot::adsrTarget), 1.0 },
        { "filterCutoff", "inf", f (&StemSlot::filterCutoff), 1.0 },
        { "trackRelease", "nan", f (&StemSlot::trackRelease), 0.15 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.property) + " = " + c.stored.toString());
        auto tree = stemTreeWith ({});
        tree.setProperty (c.property, c.stored, nullptr);
        auto s = makeStem();
        s->fromValueTree (throughXml (tree));
        // A tolerance is needed because a float widened to double is not the decimal literal:
        // 0.78f differs from 0.78 by less than 1e-7.
        EXPECT_NEAR (c.read (*s), c.expected, 1e-6);
    }
}

TEST (StemStateTree, RegionIsKeptInsideTheFileAndInOrder)
{
    struct Case { juce::var start, end; float expectedStart, expectedEnd; };
    // Ends in the wrong order are swapped, ends outside the file are pulled to 0 and 1, and
    // non-finite ends fall back to the whole file.
    const Case cases[] = {
        { 0.8, 0.2, 0.2f, 0.8f },
        { -0.5, 1.5, 0.0f, 1.0f },
        { "nan", "inf", 0.0f, 1.0f },
        { 0.3, 0.6, 0.3f, 0.6f },
    };
    for (const auto& c : cases)
    {
        auto tree = stemTreeWith ({});
        tree.setProperty ("regionStart", c.start, nullptr);
        tree.setProperty ("regionEnd", c.end, nullptr);
        auto s = makeStem();
        s->fromValueTree (throughXml (tree));
        EXPECT_FLOAT_EQ (s->regionStart.load(), c.expectedStart);
        EXPECT_FLOAT_EQ (s->regionEnd.load(), c.expectedEnd);
        // The tree stores no playhead, so this is the position the reader picks itself; it too
        // must lie inside the corrected region.
        EXPECT_GE (s->playheadNorm.load(), s->regionStart.load());
        EXPECT_LE (s->playheadNorm.load(), s->regionEnd.load());
    }
}

TEST (StemStateTree, PlayheadIsClampedIntoTheRegionUnlessUndoSkipsIt)
{
    auto tree = stemTreeWith ({});
    tree.setProperty ("regionStart", 0.2, nullptr);
    tree.setProperty ("regionEnd", 0.8, nullptr);
    tree.setProperty ("playheadNorm", 0.05, nullptr);

    auto s = makeStem();
    s->fromValueTree (throughXml (tree));
    // The region start is held as a float, so the clamped playhead equals 0.2f widened to double,
    // not the double 0.2.
    EXPECT_DOUBLE_EQ (s->playheadNorm.load(), (double) 0.2f);
    // The read position has to follow the playhead: 0.2 * 95996 is about 19199.2 samples.
    EXPECT_NEAR (s->renderer.dry.dryReadPos, (double) 0.2f * (96000 - 4), 1e-6);

    // The two values deliberately disagree, as 0.61 would put the read position near 58557.6.
    // Finding both unchanged shows that neither was taken from the tree nor worked out from the
    // other.
    s->playheadNorm = 0.61;
    s->renderer.dry.dryReadPos = 1234.0;
    tree.setProperty ("skipPlayheadReset", true, nullptr);
    s->fromValueTree (throughXml (tree));
    EXPECT_DOUBLE_EQ (s->playheadNorm.load(), 0.61);
    EXPECT_DOUBLE_EQ (s->renderer.dry.dryReadPos, 1234.0);
}

TEST (StemStateTree, MissingPlayheadStartsOnFirstAudiblePartOfRegion)
{
    auto tree = stemTreeWith ({});
    tree.setProperty ("regionStart", 0.0, nullptr);
    tree.setProperty ("regionEnd", 1.0, nullptr);
    auto s = makeStem();
    s->fromValueTree (tree);
    EXPECT_DOUBLE_EQ (s->playheadNorm.load(), s->findFirstAudibleNormInRange (0.0, 1.0));
    // The tone starts at 0.1 of the file. This bound rules out a search that just returns 0, which
    // the comparison above would accept.
    EXPECT_GT (s->playheadNorm.load(), 0.05);   // the first tenth of the file is silent
}

TEST (StemStateTree, MissingPropertiesTakeDefaults)
{
    auto s = makeStem();
    setNonDefaults (*s);
    // The bare tree must undo everything setNonDefaults changed, including the custom name, which
    // is expected to be empty again.
    s->fromValueTree (juce::ValueTree ("Stem"));

    auto fresh = makeStem();
    auto expected = fresh->toValueTree();
    auto got = s->toValueTree();
    // Region and playhead of a fresh stem come from its analysis; the reader's defaults are 0..1.
    for (auto* id : { "regionStart", "regionEnd", "playheadNorm" })
    {
        expected.removeProperty (id, nullptr);
        got.removeProperty (id, nullptr);
    }
    EXPECT_EQ (singleLine (got), singleLine (expected));
    EXPECT_FLOAT_EQ (s->regionStart.load(), 0.0f);
    EXPECT_FLOAT_EQ (s->regionEnd.load(), 1.0f);
    // The root key has no fixed default; a missing value falls back to the key detected in the
    // audio.
    EXPECT_EQ (s->rootKey.load(), s->detectedKey.root);
}

TEST (StemStateTree, TreeWithoutLfosSwitchesEveryLfoOff)
{
    auto s = makeStem();
    s->lfos[3].enabled = true;
    s->lfos[30].enabled = true;
    s->fromValueTree (juce::ValueTree ("Stem"));
    for (int i = 0; i < velun::LfoBank::numSlots; ++i)
        EXPECT_FALSE (s->lfos[i].enabled.load()) << i;
}

TEST (StemStateTree, LfosRoundTripAndOnlyChangedOnesAreWritten)
{
    auto a = makeStem();
    // Three LFOs are touched but two are stored. Slot 5 is enabled, and slot 30 is stored for its
    // sync flag alone although it is off. They are written in slot order, with the slot index as
    // "id".
    a->lfos[5].enabled = true;
    a->lfos[5].shape = 2;
    a->lfos[5].rate = 0.7f;
    a->lfos[5].depth = 0.2f;
    a->lfos[30].sync = true;
    a->lfos[12].shape = 3;   // the shape alone is not a change worth storing

    const auto lfoTree = a->toValueTree().getChildWithName ("TrackLFOs");
    ASSERT_EQ (lfoTree.getNumChildren(), 2);
    EXPECT_EQ (lfoTree.getChild (0)["id"].toString(), "5");
    EXPECT_EQ (lfoTree.getChild (1)["id"].toString(), "30");

    auto b = makeStem (9);
    b->lfos[7].enabled = true;
    b->fromValueTree (throughXml (a->toValueTree()));
    EXPECT_TRUE (b->lfos[5].enabled.load());
    EXPECT_EQ (b->lfos[5].shape.load(), 2);
    EXPECT_FLOAT_EQ (b->lfos[5].rate.load(), 0.7f);
    EXPECT_FLOAT_EQ (b->lfos[5].depth.load(), 0.2f);
    EXPECT_TRUE (b->lfos[30].sync.load());
    EXPECT_FALSE (b->lfos[7].enabled.load());   // not named by the tree: switched off
}

namespace
{
struct LfoValueCase
{
    const char* name;
    juce::var rate, depth;
    double expectedRate;   // the rate the free-running law uses: the stored one clamped to 0..1
    // Whether one step of the LFO leaves an offset other than zero.
    bool modulates;
};

TEST (StemStateTree, LfoRateAndDepthBeyondFloatRangeKeepTheirSide)
{
    // Unlike volume, where 1e300 gives the default, a finite rate or depth too large for a float
    // keeps its side: 4e38 exceeds the float maximum of about 3.4e38 and must act as the top rate,
    // and a hugely negative depth as off. Only "nan" and "inf" take the defaults. The last case
    // shows that a depth of 0.0005 is too small to modulate.
    const std::vector<LfoValueCase> cases {
        { "huge rate is the top rate", "1e300", 0.5, 1.0, true },
        { "huge negative rate is the bottom rate", "-1e300", 0.5, 0.0, true },
        { "rate just past float range", "4e38", 0.5, 1.0, true },
        { "huge negative depth is off", 0.34, "-1e39", 0.34, false },
        { "huge depth still swings", 0.34, "1e39", 0.34, true },
        { "non-finite values take the defaults", "nan", "inf", 0.34, true },
        { "ordinary values as stored", 1.0, 0.0005, 1.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree lfo ("LFO");
        lfo.setProperty ("id", "5", nullptr).setProperty ("enabled", true, nullptr)
           .setProperty ("rate", c.rate, nullptr).setProperty ("depth", c.depth, nullptr);
        juce::ValueTree lfos ("TrackLFOs");
        lfos.appendChild (lfo, nullptr);

        auto s = makeStem();
        s->fromValueTree (throughXml (stemTreeWith (lfos)));
        auto& slot = s->lfos[5];
        EXPECT_TRUE (std::isfinite (slot.rate.load()));
        EXPECT_TRUE (std::isfinite (slot.depth.load()));
        // The rate maps to frequency exponentially: 0 gives 0.0222 Hz, 0.34 about 0.111 Hz, and 1
        // gives 0.022222 * 112.50113, or 2.5 Hz.
        const double expectedHz = 0.022222 * std::pow (112.50113, c.expectedRate);   // 0.022 Hz to 2.5 Hz
        EXPECT_NEAR (slot.currentFrequencyHz (120.0f), expectedHz, 1e-4);

        // The step has to run before the offset is checked, since the check reads what this call
        // leaves in lastOffset.
        const float out = slot.advanceAndApply (0.5f, 0.05, 120.0f);
        EXPECT_TRUE (std::isfinite (out));
        EXPECT_TRUE (std::isfinite (slot.lastOffset.load()));
        EXPECT_EQ (slot.lastOffset.load() != 0.0f, c.modulates);

        // what is stored is what a save writes back: finite text, never "inf"
        const auto saved = s->toValueTree().getChildWithName ("TrackLFOs").toXmlString();
        // This searches the whole XML text, so a property whose name contains these letters would
        // also make it fail.
        EXPECT_FALSE (saved.containsIgnoreCase ("inf")) << saved;
    }
}

struct FxSlotCase
{
    const char* name;
    int version;
    juce::var type;
    double amount;
    int expectedType;
    float expectedAmount;
};

TEST (StemStateTree, FxSlotTypeOutOfRangeIsClampedAndKeepsItsAmount)
{
    // Type 0 is expected in every case, so the amount tells the two outcomes apart: a negative
    // type is clamped and keeps its amount, while a removed effect also loses it. With version 1,
    // -1 must therefore pass through the migration without being treated as removed.
    const std::vector<FxSlotCase> cases {
        { "current rack, type -1", 3, -1, 0.6, 0, 0.6f },
        { "current rack, type -7", 3, -7, 0.45, 0, 0.45f },
        { "current rack, hugely negative type", 3, "-1e12", 0.3, 0, 0.3f },
        { "oldest rack, type -1", 1, -1, 0.4, 0, 0.4f },
        { "removed effect still empties its slot", 2, 13, 0.8, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ValueTree rack ("FxRack");
        rack.setProperty ("fxVersion", c.version, nullptr);
        juce::ValueTree slot ("Slot");
        slot.setProperty ("type", c.type, nullptr).setProperty ("amount", c.amount, nullptr);
        rack.appendChild (slot, nullptr);

        auto s = makeStem();
        s->fromValueTree (throughXml (stemTreeWith (rack)));
        ASSERT_EQ (s->numFxSlots.load(), 1);
        EXPECT_EQ (s->fxSlotTypes[0].load(), c.expectedType);
        EXPECT_FLOAT_EQ (s->fxSlotAmounts[0].load(), c.expectedAmount);
    }
}
} // namespace
