// Mapping slots, learn, find/remove, stem moves and the "MidiMappings" tree.

#include <gtest/gtest.h>

#include "tests/processor/MidiEngineRig.h"

#include <functional>

namespace
{
using velun::MidiMappingEngine;
using velun::MidiMappingEntry;
using velun::MidiSourceKind;
using velun::MidiTarget;
using velun::MidiTargetKind;
using velun::test::MidiEngineRig;
using velun::test::target;

//==============================================================================
struct LearnCase
{
    const char* name;
    MidiTarget learnTarget;
    std::function<void (MidiEngineRig&)> sendMessage;
    MidiSourceKind expectedSource;
    // Zero for pitch wheel and keyboard pitch, whose mapping carries no controller or note number.
    int expectedNumber;
    std::function<bool (MidiEngineRig&)> targetMoved; // the learning message drives the control at once
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in a
// failure, instead of dumping the bytes of a struct that holds std::function members.
void PrintTo (const LearnCase& c, std::ostream* os) { *os << c.name; }

class MidiLearnTest : public ::testing::TestWithParam<LearnCase> {};

TEST_P (MidiLearnTest, CapturesTheSourceAndDrivesTheTargetAtOnce)
{
    const auto& c = GetParam();
    MidiEngineRig rig;
    rig.armLearn (c.learnTarget);
    // Read after arming, so the increase checked below can only come from the learning message
    // itself.
    const auto versionBefore = rig.engine.version.load();

    c.sendMessage (rig);

    EXPECT_FALSE (rig.engine.learnArmed);
    EXPECT_GT (rig.engine.version.load(), versionBefore);
    // A fatal check, because the lines below read slot 0, where the first mapping of an empty
    // table lands.
    ASSERT_EQ (rig.activeCount(), 1);
    const auto& e = rig.engine.entries[0];
    EXPECT_EQ (e.srcKind, static_cast<int> (c.expectedSource));
    EXPECT_EQ (e.number, c.expectedNumber);
    EXPECT_EQ (e.channel, 0);
    EXPECT_FALSE (e.inverted);
    EXPECT_EQ (e.target, c.learnTarget);
    EXPECT_TRUE (c.targetMoved (rig));
}

// The values sit at the ends of each range, so the expected result is exact: controller value 0
// gives cutoff 0, 127 gives key 11 (the last of twelve), and wheel position 16383 gives volume
// 1.2. Note 61 is one semitone above the C at 60, hence key 1. The two TargetKey cases show that
// the message type picks the source kind: a note becomes KeyboardPitch with number 0, while a
// controller stays Cc and keeps its number.
INSTANTIATE_TEST_SUITE_P (
    MidiMappingState, MidiLearnTest,
    ::testing::Values (
        LearnCase { "ControllerOnCutoff", target (MidiTargetKind::StemParameter, 1, 19),
                    [] (MidiEngineRig& r) { r.cc (74, 0); }, MidiSourceKind::Cc, 74,
                    [] (MidiEngineRig& r) { return r.stem (1).filterCutoff.load() == 0.0f; } },
        LearnCase { "NoteOnMute", target (MidiTargetKind::StemMute, 0),
                    [] (MidiEngineRig& r) { r.noteOn (60); }, MidiSourceKind::Note, 60,
                    [] (MidiEngineRig& r) { return r.stem (0).muted.load(); } },
        LearnCase { "NoteOnTargetKeyIsKeyboardPitch", target (MidiTargetKind::TargetKey, 0),
                    [] (MidiEngineRig& r) { r.noteOn (61); }, MidiSourceKind::KeyboardPitch, 0,
                    [] (MidiEngineRig& r) { return r.stem (0).targetKey.load() == 1; } },
        LearnCase { "ControllerOnTargetKeyIsController", target (MidiTargetKind::TargetKey, 0),
                    [] (MidiEngineRig& r) { r.cc (20, 127); }, MidiSourceKind::Cc, 20,
                    [] (MidiEngineRig& r) { return r.stem (0).targetKey.load() == 11; } },
        LearnCase { "PitchWheelOnVolume", target (MidiTargetKind::MasterVolume),
                    [] (MidiEngineRig& r) { r.bend (16383); }, MidiSourceKind::PitchBend, 0,
                    [] (MidiEngineRig& r) { return std::abs (r.masterVolume.load() - 1.2f) < 1.0e-6f; } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (MidiMappingState, NoteOffAndFilteredMessagesLeaveTheEngineArmed)
{
    MidiEngineRig rig;
    // With a filter of 3, each of the next four messages has to be turned away for its own reason;
    // three of them are on the right channel, so the filter alone would let them through.
    rig.engine.channelFilter = 3;
    rig.armLearn (target (MidiTargetKind::StemMute, 0));

    rig.send (juce::MidiMessage::noteOff (3, 60));
    rig.noteOn (60, 0, 3);  // velocity 0 is a note-off
    rig.cc (74, 100, 5);    // another channel
    rig.cc (123, 0, 3);     // channel mode message
    // One check after all four is enough, since a capture by any of them would have disarmed the
    // engine and filled a slot.
    EXPECT_TRUE (rig.engine.learnArmed);
    EXPECT_EQ (rig.activeCount(), 0);

    // The same controller and value that channel 5 sent in vain, so the channel is what makes the
    // difference.
    rig.cc (74, 100, 3);
    EXPECT_FALSE (rig.engine.learnArmed);
    ASSERT_EQ (rig.activeCount(), 1);
    EXPECT_EQ (rig.engine.entries[0].channel, 3); // the source listens on the filter's channel
}

TEST (MidiMappingState, RelearnReplacesTheSourceAndKeepsInversion)
{
    MidiEngineRig rig;
    const auto volume = target (MidiTargetKind::MasterVolume);
    // The mute mapping takes slot 0 and pushes the volume to slot 1, so relearning must find the
    // slot by its target and not just write to the first one.
    rig.map (target (MidiTargetKind::StemMute, 0), MidiSourceKind::Cc, 10);
    rig.map (volume, MidiSourceKind::Cc, 7, 0, true);
    // Leftovers of the old controller. They describe positions of a control that no longer drives
    // the target, so learning a new source has to reset them to -1 and false.
    rig.engine.entries[1].sawIntermediate = true;
    rig.engine.entries[1].lastValue = 99;

    rig.armLearn (volume);
    rig.noteOn (48, 127);

    ASSERT_EQ (rig.activeCount(), 2);
    const auto& e = rig.engine.entries[1];
    EXPECT_EQ (e.srcKind, static_cast<int> (MidiSourceKind::Note));
    EXPECT_EQ (e.number, 48);
    EXPECT_TRUE (e.inverted);
    // Still -1 although the learning message has just moved the volume: driving the target at once
    // does not count as a stored last value.
    EXPECT_EQ (e.lastValue, -1);
    EXPECT_FALSE (e.sawIntermediate);
    EXPECT_NEAR (rig.masterVolume.load(), 0.0f, 1.0e-6f); // velocity 127, inverted

    // a new control takes the first free slot
    rig.engine.entries[0] = {};
    // Slot 0 is now free while slot 1 is in use, so the entry goes into the gap and not behind the
    // last active one.
    rig.armLearn (target (MidiTargetKind::StemSolo, 2));
    rig.cc (11, 127);
    EXPECT_EQ (rig.engine.entries[0].target, target (MidiTargetKind::StemSolo, 2));
    EXPECT_EQ (rig.engine.entries[0].number, 11);
}

TEST (MidiMappingState, AFullTableRefusesLearningButDisarms)
{
    MidiEngineRig rig;
    // The remainders keep the sub index within 0 to 36 and the controller within 0 to 119. Targets
    // therefore repeat, as in slots 0 and 37, and each still takes its own slot.
    for (int i = 0; i < MidiMappingEngine::maxMappings; ++i)
        rig.map (target (MidiTargetKind::StemParameter, 0, i % 37), MidiSourceKind::Cc, i % 120);
    ASSERT_EQ (rig.activeCount(), 128);

    rig.armLearn (target (MidiTargetKind::StemMute, 1));
    rig.cc (119, 127); // the highest controller that is not a channel-mode message
    // Disarming does not depend on success; otherwise the engine would go on waiting for a message
    // it has no room to store.
    EXPECT_FALSE (rig.engine.learnArmed);
    for (const auto& e : rig.engine.entries)
        EXPECT_NE (e.target, target (MidiTargetKind::StemMute, 1));
}

TEST (MidiMappingState, FindAndRemoveResolveTheSelectedStem)
{
    MidiEngineRig rig;
    rig.map (target (MidiTargetKind::StemMute), MidiSourceKind::Cc, 20);           // follows selection
    rig.map (target (MidiTargetKind::StemSolo, 1), MidiSourceKind::Cc, 21);
    rig.map (target (MidiTargetKind::StemParameter, 2, 19), MidiSourceKind::Cc, 22);
    rig.map (target (MidiTargetKind::StemParameter, 2, 20), MidiSourceKind::Cc, 23);

    // The number is compared only when a mapping is expected, so the 0 in the other rows is a
    // filler.
    struct FindCase { MidiTarget t; int selected; bool found; int number; };
    // A stem of -1 stands for the selected stem on either side of the comparison. Both sides are
    // resolved first: the StemMute mapping at -1 with stem 2 selected becomes stem 2, which
    // matches a request for stem 2 but not one for stem 1.
    const FindCase cases[] = {
        { target (MidiTargetKind::StemMute, 2), 2, true, 20 },             // -1 mapping, stem 2 selected
        { target (MidiTargetKind::StemMute, 1), 2, false, 0 },             // a stem that is not selected
        { target (MidiTargetKind::StemSolo), 1, true, 21 },                // -1 control, stem 1 selected
        { target (MidiTargetKind::StemSolo), 0, false, 0 },
        { target (MidiTargetKind::StemParameter, 2, 20), 0, true, 23 },   // exact, sub decides
        { target (MidiTargetKind::StemParameter, 2, 21), 2, false, 0 },
    };
    for (const auto& c : cases)
    {
        // Declared inside the loop, so no case can pass on a result left by the one before.
        MidiMappingEntry out;
        EXPECT_EQ (rig.engine.findMappingForTarget (c.t, c.selected, out), c.found) << c.t.kind << "/" << c.t.stem;
        if (c.found)
            EXPECT_EQ (out.number, c.number);
    }

    // removeSelectedMapping takes its target from the armed one and its argument is the selected
    // stem. With 0 selected the -1 mapping means stem 0 and does not match stem 2; with 2 selected
    // it does.
    rig.armLearn (target (MidiTargetKind::StemMute, 2));
    EXPECT_FALSE (rig.engine.removeSelectedMapping (0));
    EXPECT_EQ (rig.activeCount(), 4);
    // Taken after the refused removal, so the increase belongs to the successful one.
    const auto versionBefore = rig.engine.version.load();
    EXPECT_TRUE (rig.engine.removeSelectedMapping (2));
    EXPECT_EQ (rig.activeCount(), 3);
    EXPECT_GT (rig.engine.version.load(), versionBefore);

    // An empty target names no control, so nothing is removed even though three mappings remain.
    rig.armLearn ({});
    EXPECT_FALSE (rig.engine.removeSelectedMapping (2));
}

TEST (MidiMappingState, StemMovesRenumberMappedStems)
{
    struct MoveCase { int from, to; std::vector<int> before, after; bool changed; };
    // Moving a stem shifts the ones it passes by one place. For 0 to 2, stem 0 becomes 2, 1
    // becomes 0, 2 becomes 1, and 3 lies outside the range and stays. For 3 to 1, stem 3 becomes
    // 1, 1 becomes 2 and 2 becomes 3. A stem of -1 follows the selection and is never renumbered.
    // The move 5 to 6 touches no mapped stem, so it reports no change.
    const MoveCase cases[] = {
        { 0, 2, { 0, 1, 2, 3, -1 }, { 2, 0, 1, 3, -1 }, true },
        { 3, 1, { 0, 1, 2, 3, -1 }, { 0, 2, 3, 1, -1 }, true },
        { 1, 1, { 0, 1, 2 }, { 0, 1, 2 }, false },
        { -1, 2, { 0, 1, 2 }, { 0, 1, 2 }, false },
        { 5, 6, { 0, 1, -1 }, { 0, 1, -1 }, false },
    };
    for (const auto& c : cases)
    {
        MidiEngineRig rig;
        for (int s : c.before)
            rig.map (target (MidiTargetKind::StemMute, s), MidiSourceKind::Cc, 1);
        {
            // The inner scope releases the lock before the engine is called below; juce::SpinLock
            // is not re-entrant, so a thread that takes it twice hangs.
            const juce::SpinLock::ScopedLockType sl (rig.engine.lock);
            rig.engine.learnTarget = target (MidiTargetKind::StemSolo, c.before.front());
        }
        EXPECT_EQ (rig.engine.remapStemMove (c.from, c.to), c.changed) << c.from << "->" << c.to;
        // Slots keep their order; only the stem number inside each target is rewritten.
        for (size_t i = 0; i < c.after.size(); ++i)
            EXPECT_EQ (rig.engine.entries[i].target.stem, c.after[i]) << c.from << "->" << c.to << " slot " << i;
        // The target waiting to be learned follows the same renumbering, or the next message would
        // be mapped to the wrong stem after a move.
        EXPECT_EQ (rig.engine.learnTarget.stem, c.after.front());
    }
}

TEST (MidiMappingState, MapModeAndClearing)
{
    MidiEngineRig rig;
    rig.engine.channelFilter = 4;
    rig.map (target (MidiTargetKind::StemMute, 0), MidiSourceKind::Cc, 1);
    rig.armLearn (target (MidiTargetKind::StemSolo, 0));

    // Clearing ends the pending learn along with the mappings, but map mode and the channel filter
    // are settings and stay.
    rig.engine.clearAllMappings();
    EXPECT_EQ (rig.activeCount(), 0);
    EXPECT_FALSE (rig.engine.learnArmed);
    EXPECT_TRUE (rig.engine.learnMode.load());
    EXPECT_EQ (rig.engine.channelFilter.load(), 4);

    // Clearing has disarmed the engine, so it is armed again to show that leaving map mode disarms
    // it and also empties the learn target.
    rig.armLearn (target (MidiTargetKind::StemSolo, 0));
    rig.engine.toggleMapMode();
    EXPECT_FALSE (rig.engine.learnMode.load());
    EXPECT_FALSE (rig.engine.learnArmed);
    EXPECT_EQ (rig.engine.learnTarget, MidiTarget {});

    // map mode off: nothing is learned even when armed by hand
    {
        const juce::SpinLock::ScopedLockType sl (rig.engine.lock);
        rig.engine.learnTarget = target (MidiTargetKind::StemSolo, 0);
        rig.engine.learnArmed = true;
    }
    // Sent on channel 4 to pass the filter, which leaves map mode as the reason that nothing is
    // learned.
    rig.cc (4, 127, 4);
    EXPECT_EQ (rig.activeCount(), 0);
}

//==============================================================================
TEST (MidiMappingState, TreeRoundTripKeepsEveryMapping)
{
    MidiEngineRig rig;
    rig.engine.channelFilter = 7;
    rig.engine.rackFollowsSelection = true;
    // The four mappings cover the four source kinds, and their channels include both ends of the
    // range, 0 for all channels and 16.
    rig.map (target (MidiTargetKind::StemParameter, 2, 36), MidiSourceKind::Cc, 74, 3, true);
    rig.map (target (MidiTargetKind::StemMute), MidiSourceKind::Note, 60, 0, false);
    rig.map (target (MidiTargetKind::MasterVolume), MidiSourceKind::PitchBend, 0, 16, false);
    rig.map (target (MidiTargetKind::TargetKey, 1), MidiSourceKind::KeyboardPitch, 0, 2, false);
    rig.engine.entries[4].active = true; // active but kind 0: never written

    // through XML text, the way the session state stores it
    const auto xml = rig.engine.toValueTree().toXmlString();
    // Properties read from XML come back as strings, so the reader has to convert text into
    // numbers and flags; passing the tree on directly would not exercise that.
    const auto tree = juce::ValueTree::fromXml (xml);
    ASSERT_EQ (tree.getNumChildren(), 4);

    MidiMappingEngine loaded;
    const auto versionBefore = loaded.version.load();
    loaded.fromValueTree (tree);
    EXPECT_GT (loaded.version.load(), versionBefore);
    EXPECT_EQ (loaded.channelFilter.load(), 7);
    EXPECT_TRUE (loaded.rackFollowsSelection.load());
    for (int i = 0; i < 4; ++i)
    {
        const auto& a = rig.engine.entries[(size_t) i];
        const auto& b = loaded.entries[(size_t) i];
        EXPECT_TRUE (b.active);
        EXPECT_EQ (a.srcKind, b.srcKind);
        EXPECT_EQ (a.channel, b.channel);
        EXPECT_EQ (a.number, b.number);
        EXPECT_EQ (a.inverted, b.inverted);
        EXPECT_EQ (a.target, b.target);
        // The last value belongs to the running session and starts afresh at -1 after loading.
        EXPECT_EQ (b.lastValue, -1);
    }
    EXPECT_FALSE (loaded.entries[4].active);
}

// The source fields are juce::var so that a case can supply text as well as numbers, and the kind
// is a plain int so that it can lie outside the enum.
juce::ValueTree makeMap (const juce::var& srcKind, const juce::var& channel, const juce::var& number, int kind,
                         int stem = -1, int sub = 0)
{
    juce::ValueTree map ("Map");
    map.setProperty ("srcKind", srcKind, nullptr);
    map.setProperty ("channel", channel, nullptr);
    map.setProperty ("number", number, nullptr);
    map.appendChild (MidiTarget { kind, stem, sub }.toValueTree ("Target"), nullptr);
    return map;
}

TEST (MidiMappingState, TreeReaderClampsSourceChannelAndNumber)
{
    struct ClampCase { juce::var srcKind, channel, number; int srcOut, channelOut, numberOut; };
    // The ranges are 0 to 3 for the source kind, 0 to 16 for the channel and 0 to 127 for the
    // number. Non-finite text becomes 0 and is not clamped to an end: "inf" as a channel gives 0,
    // not 16. Ordinary numeric text is read as its number.
    const ClampCase cases[] = {
        { 7, 20, -5, 3, 16, 0 },
        { -2, -1, 300, 0, 0, 127 },
        { "nan", "inf", "-inf", 0, 0, 0 },
        { "2", "9", "64", 2, 9, 64 },
    };
    juce::ValueTree tree ("MidiMappings");
    tree.setProperty ("channelFilter", 40, nullptr);
    for (const auto& c : cases)
        tree.appendChild (makeMap (c.srcKind, c.channel, c.number, 9), nullptr);
    tree.appendChild (makeMap (0, 0, 5, 0), nullptr);            // target kind 0: skipped, uses no slot
    tree.appendChild (juce::ValueTree ("Other"), nullptr);       // unknown child: skipped
    tree.appendChild (makeMap (0, 0, 6, 99, -7, 12345), nullptr); // unknown kind and stem: kept as read

    MidiMappingEngine engine;
    engine.fromValueTree (juce::ValueTree::fromXml (tree.toXmlString()));
    EXPECT_EQ (engine.channelFilter.load(), 16);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        EXPECT_EQ (engine.entries[i].srcKind, cases[i].srcOut) << i;
        EXPECT_EQ (engine.entries[i].channel, cases[i].channelOut) << i;
        EXPECT_EQ (engine.entries[i].number, cases[i].numberOut) << i;
    }
    // The seventh child lands in slot 4, because the two skipped children before it left no gap.
    EXPECT_EQ (engine.entries[4].target, (MidiTarget { 99, -7, 12345 }));
    EXPECT_FALSE (engine.entries[5].active);
}

TEST (MidiMappingState, TreeReaderFillsAtMost128Slots)
{
    juce::ValueTree tree ("MidiMappings");
    for (int i = 0; i < 200; ++i)
        tree.appendChild (makeMap (0, 0, i % 128, 18, 0, i % 37), nullptr);

    MidiMappingEngine engine;
    engine.fromValueTree (tree);
    int active = 0;
    for (const auto& e : engine.entries)
        active += e.active ? 1 : 0;
    EXPECT_EQ (active, 128);
    // The first 128 children win. Child 127 carries number 127, while the last one, 199, carries
    // 199 - 128 = 71, which would show here if later children overwrote the final slot.
    EXPECT_EQ (engine.entries[127].number, 127);
}

TEST (MidiMappingState, AnInvalidTreeEmptiesTheSlotsAndKeepsTheSettings)
{
    MidiEngineRig rig;
    rig.engine.channelFilter = 5;
    rig.engine.rackFollowsSelection = true;
    rig.map (target (MidiTargetKind::StemMute, 0), MidiSourceKind::Cc, 1);
    rig.armLearn (target (MidiTargetKind::StemSolo, 1));

    // Two ways to be invalid: a tree with no type at all, and a valid tree of another type.
    for (const auto& tree : { juce::ValueTree(), juce::ValueTree ("Stem") })
    {
        rig.engine.fromValueTree (tree);
        EXPECT_EQ (rig.activeCount(), 0);
        EXPECT_EQ (rig.engine.channelFilter.load(), 5);
        EXPECT_TRUE (rig.engine.rackFollowsSelection.load());
        EXPECT_TRUE (rig.engine.learnArmed); // learning is not the tree's business
    }
    EXPECT_EQ (MidiTarget::fromValueTree ({}), MidiTarget {});
}

//==============================================================================
TEST (MidiMappingState, SourceTextsDescribeTheMapping)
{
    struct TextCase { int srcKind, channel, number; const char* detailed; const char* badge; };
    // In "C3:C3" the first part is channel 3 and the second is the note. An unknown source kind
    // falls back to "MIDI" in both texts.
    const TextCase cases[] = {
        { 0, 1, 74, "CC 74 (Ch 1)", "C1:CC74" },
        { 0, 0, 74, "CC 74 (All Ch)", "CC74" },
        { 1, 0, 60, "Note C3 #60 (All Ch)", "C3" },
        { 1, 3, 60, "Note C3 #60 (Ch 3)", "C3:C3" },
        { 2, 0, 0, "Pitch Bend (All Ch)", "PB" },
        { 3, 2, 0, "MIDI Keyboard Pitch -> Key (Ch 2)", "C2:KEYS" },
        { 9, 0, 0, "MIDI", "MIDI" },
    };
    for (const auto& c : cases)
    {
        MidiMappingEntry e;
        // An inactive entry reads as "Unmapped" with an empty badge whatever its source fields
        // hold, as the default entries below show.
        e.active = true;
        e.srcKind = c.srcKind;
        e.channel = c.channel;
        e.number = c.number;
        EXPECT_EQ (e.getDetailedSourceText(), juce::String (c.detailed));
        EXPECT_EQ (e.getShortBadgeText(), juce::String (c.badge));
    }
    EXPECT_EQ (MidiMappingEntry().getDetailedSourceText(), juce::String ("Unmapped"));
    EXPECT_TRUE (MidiMappingEntry().getShortBadgeText().isEmpty());
    // The octave is the note divided by 12, minus 2: 127 is 10 * 12 + 7, hence G8, and 70 is 5 *
    // 12 + 10, hence Bb3. Negative notes are treated as 0.
    EXPECT_EQ (MidiMappingEntry::noteNumberToName (0), juce::String ("C-2"));
    EXPECT_EQ (MidiMappingEntry::noteNumberToName (127), juce::String ("G8"));
    EXPECT_EQ (MidiMappingEntry::noteNumberToName (-4), juce::String ("C-2"));
    EXPECT_EQ (MidiMappingEntry::noteNumberToName (70), juce::String ("Bb3"));
}
} // namespace
