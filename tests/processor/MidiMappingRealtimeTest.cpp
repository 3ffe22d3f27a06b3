// The audio-thread pass: messages through the mapping slots into stems, master values and
// posted commands.

#include <gtest/gtest.h>

#include "tests/processor/MidiEngineRig.h"

#include <cmath>
#include <functional>
#include <thread>

namespace
{
using velun::MidiMappingEngine;
using velun::MidiSourceKind;
using velun::MidiTarget;
using velun::MidiTargetKind;
using velun::StemSlot;
using velun::test::MidiEngineRig;
using velun::test::target;

using FloatField = std::function<float (MidiEngineRig&)>;

// Returns a reader, not a value: the member pointer is kept and the atomic is loaded only when a
// rig is passed in. This lets the tables below be built before any rig exists and read the field
// after the message has been handled.
FloatField stemField (int stem, std::atomic<float> StemSlot::*field)
{
    return [stem, field] (MidiEngineRig& r) { return (r.stem (stem).*field).load(); };
}

// The effect amounts sit in one array, so they need an index where the other fields need a member
// pointer. Ids 7 to 10 read slots 0 to 3 and ids 26 to 29 read slots 4 to 7.
FloatField fxAmount (int stem, int slot)
{
    return [stem, slot] (MidiEngineRig& r) { return r.stem (stem).fxSlotAmounts[(size_t) slot].load(); };
}

//==============================================================================
// Kind 18: every TrackModId writes its own field through its inverse mapping.
struct ParameterCase { int id; FloatField field; std::function<float (float)> fromBase; };

// For fields that store the controller's 0 to 1 position without scaling it.
float same (float b) { return b; }

TEST (MidiMappingRealtime, StemParameterWritesEachFieldThroughItsInverse)
{
    // fromBase turns the 0 to 1 position into the value the field should hold. With controller
    // value 40 the position is about 0.315, which gives a volume of 0.394, a detune of -18.5 cents
    // and an input gain of -8.88 dB. The fields with a signed range are the ones that would show a
    // missing offset at value 0.
    const ParameterCase cases[] = {
        { 0, stemField (1, &StemSlot::volume), [] (float b) { return 1.25f * b; } },
        { 1, stemField (1, &StemSlot::detuneCents), [] (float b) { return 100.0f * b - 50.0f; } },
        { 2, stemField (1, &StemSlot::grainAmount), same },
        { 3, stemField (1, &StemSlot::grainLength), same },
        { 4, stemField (1, &StemSlot::grainSpeed), [] (float b) { return 2.0f * b - 1.0f; } },
        { 5, stemField (1, &StemSlot::reverseChance), same },
        { 6, stemField (1, &StemSlot::scatter), same },
        { 7, fxAmount (1, 0), same }, { 8, fxAmount (1, 1), same }, { 9, fxAmount (1, 2), same }, { 10, fxAmount (1, 3), same },
        { 11, stemField (1, &StemSlot::scanSpeed), same },
        { 12, stemField (1, &StemSlot::autoPan), same },
        { 13, stemField (1, &StemSlot::panSpeed), same },
        { 14, stemField (1, &StemSlot::stereoSpread), same },
        { 15, stemField (1, &StemSlot::grainAttack), same },
        { 16, stemField (1, &StemSlot::grainDecay), same },
        { 17, stemField (1, &StemSlot::grainSustain), same },
        { 18, stemField (1, &StemSlot::grainRelease), same },
        { 19, stemField (1, &StemSlot::filterCutoff), same },
        { 20, stemField (1, &StemSlot::filterResonance), same },
        { 21, stemField (1, &StemSlot::filterDrive), same },
        { 22, stemField (1, &StemSlot::noiseLevel), same },
        { 23, stemField (1, &StemSlot::noiseCrackle), same },
        { 24, stemField (1, &StemSlot::noiseCutoff), same },
        { 25, stemField (1, &StemSlot::noiseShape), same },
        { 26, fxAmount (1, 4), same }, { 27, fxAmount (1, 5), same }, { 28, fxAmount (1, 6), same }, { 29, fxAmount (1, 7), same },
        { 30, stemField (1, &StemSlot::trackDryWet), same },
        { 31, stemField (1, &StemSlot::trackAttack), same },
        { 32, stemField (1, &StemSlot::trackDecay), same },
        { 33, stemField (1, &StemSlot::trackSustain), same },
        { 34, stemField (1, &StemSlot::trackRelease), same },
        { 35, stemField (1, &StemSlot::grainJitter), same },
        { 36, stemField (1, &StemSlot::inputGainDb), [] (float b) { return 48.0f * b - 24.0f; } },
    };
    // Ids 0 to 36 make 37 rows, so a row lost in an edit stops the test here instead of quietly
    // leaving one parameter unchecked.
    ASSERT_EQ (std::size (cases), 37u);

    // Both ends and one value between them: the ends fix the range of each field, and 40 catches a
    // curve that is right only at its ends.
    for (const int value : { 0, 40, 127 })
    {
        for (const auto& c : cases)
        {
            // A new rig for each row, so a field written by an earlier id cannot make a later one
            // pass.
            MidiEngineRig rig;
            rig.map (target (MidiTargetKind::StemParameter, 1, c.id), MidiSourceKind::Cc, 30);
            const float untouched = rig.stem (0).volume.load();
            rig.cc (30, value);
            const float x = (float) value / 127.0f;
            EXPECT_NEAR (c.field (rig), c.fromBase (x), 1.0e-5f) << "id " << c.id << " value " << value;
            EXPECT_EQ (rig.stem (0).volume.load(), untouched); // only the target stem moves
        }
    }
}

//==============================================================================
struct ContinuousCase
{
    const char* name;
    MidiTarget t;
    std::function<void (MidiEngineRig&)> prepare;
    int ccValue;
    bool inverted;
    FloatField result;
    float expected;
};

// GoogleTest finds this function through the type of its argument, which is why it stands in the
// same namespace as the struct. Without it a failure would print the raw bytes of the case instead
// of its name.
void PrintTo (const ContinuousCase& c, std::ostream* os) { *os << c.name; }

class MidiContinuousTest : public ::testing::TestWithParam<ContinuousCase> {};

TEST_P (MidiContinuousTest, WritesTheMappedValue)
{
    const auto& c = GetParam();
    MidiEngineRig rig;
    // An empty std::function throws when called, so cases without preparation have to be skipped.
    // Preparation comes before the message because the region targets are limited by the opposite
    // edge as it stands when the controller arrives.
    if (c.prepare)
        c.prepare (rig);
    rig.map (c.t, MidiSourceKind::Cc, 12, 0, c.inverted);
    rig.cc (12, c.ccValue);
    EXPECT_NEAR (c.result (rig), c.expected, 1.0e-5f);
}

const auto noPrep = std::function<void (MidiEngineRig&)> {};
// The integer fields are cast to float so that they fit the same result type as the other cases.
// The values are small whole numbers, from -1 to 11, which a float holds exactly.
FloatField loopModeOf (int s) { return [s] (MidiEngineRig& r) { return (float) r.stem (s).loopMode.load(); }; }
FloatField targetKeyOf (int s) { return [s] (MidiEngineRig& r) { return (float) r.stem (s).targetKey.load(); }; }
FloatField pendingSeekOf (int s) { return [s] (MidiEngineRig& r) { return r.stem (s).pendingSeek.load(); }; }
// Sets both edges on stem 0 without any check, which is how one case can plant a NaN as the region
// start.
void region (MidiEngineRig& r, float a, float b) { r.stem (0).regionStart = a; r.stem (0).regionEnd = b; }

// The expected values show the limits of each target. A region edge stops 0.02 short of the other:
// with the end at 0.5 a full controller gives a start of 0.48, and with the start at 0.3 a zero
// controller gives an end of 0.32. A NaN start counts as 0, so the end becomes 0.02. Target keys
// run from -1 to 11, and loop modes reach 4. Tempo is checked as a normalised value posted for
// later, not as beats per minute.
INSTANTIATE_TEST_SUITE_P (
    MidiMappingRealtime, MidiContinuousTest,
    ::testing::Values (
        ContinuousCase { "MasterVolumeFull", target (MidiTargetKind::MasterVolume), noPrep, 127, false,
                         [] (MidiEngineRig& r) { return r.masterVolume.load(); }, 1.2f },
        ContinuousCase { "MasterVolumeInverted", target (MidiTargetKind::MasterVolume), noPrep, 127, true,
                         [] (MidiEngineRig& r) { return r.masterVolume.load(); }, 0.0f },
        ContinuousCase { "TempoIsPostedForTheNextBlock", target (MidiTargetKind::MasterTempo), noPrep, 127, false,
                         [] (MidiEngineRig& r) { return r.engine.pendingBpmNorm.load(); }, 1.0f },
        ContinuousCase { "LoopModeRoundsHalfAway", target (MidiTargetKind::LoopMode, 0), noPrep, 80, false,
                         loopModeOf (0), 3.0f }, // 4 * 80/127 = 2.52
        ContinuousCase { "LoopModeTop", target (MidiTargetKind::LoopMode, 0), noPrep, 127, false, loopModeOf (0), 4.0f },
        ContinuousCase { "TargetKeyBottomIsNone", target (MidiTargetKind::TargetKey, 0), noPrep, 0, false,
                         targetKeyOf (0), -1.0f },
        ContinuousCase { "TargetKeyTopIsB", target (MidiTargetKind::TargetKey, 0), noPrep, 127, false, targetKeyOf (0), 11.0f },
        ContinuousCase { "TargetKeyMiddle", target (MidiTargetKind::TargetKey, 0), noPrep, 64, false,
                         targetKeyOf (0), 5.0f }, // round(12 * 64/127) = 6 -> key 5
        ContinuousCase { "RegionStartKeepsAGapToTheEnd", target (MidiTargetKind::RegionStart, 0),
                         [] (MidiEngineRig& r) { region (r, 0.1f, 0.5f); }, 127, false,
                         stemField (0, &StemSlot::regionStart), 0.48f },
        ContinuousCase { "RegionStartLow", target (MidiTargetKind::RegionStart, 0),
                         [] (MidiEngineRig& r) { region (r, 0.1f, 0.5f); }, 0, false, stemField (0, &StemSlot::regionStart), 0.0f },
        ContinuousCase { "RegionEndKeepsAGapToTheStart", target (MidiTargetKind::RegionEnd, 0),
                         [] (MidiEngineRig& r) { region (r, 0.3f, 0.9f); }, 0, false, stemField (0, &StemSlot::regionEnd), 0.32f },
        ContinuousCase { "RegionEndWithNaNStart", target (MidiTargetKind::RegionEnd, 0),
                         [] (MidiEngineRig& r) { region (r, std::nanf (""), 0.9f); }, 0, false,
                         stemField (0, &StemSlot::regionEnd), 0.02f },
        ContinuousCase { "PlayheadSeeksWithinTheRegion", target (MidiTargetKind::PlayheadPosition, 0),
                         [] (MidiEngineRig& r) { region (r, 0.2f, 0.6f); }, 127, false, pendingSeekOf (0), 0.6f },
        ContinuousCase { "PlayheadRegionStart", target (MidiTargetKind::PlayheadPosition, 0),
                         [] (MidiEngineRig& r) { region (r, 0.2f, 0.6f); }, 0, false, pendingSeekOf (0), 0.2f },
        ContinuousCase { "MasterVolumeMiddle", target (MidiTargetKind::MasterVolume), noPrep, 64, false,
                         [] (MidiEngineRig& r) { return r.masterVolume.load(); }, 1.2f * 64.0f / 127.0f }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct DiscreteCase
{
    const char* name;
    MidiTarget t;
    std::function<void (MidiEngineRig&)> prepare;
    // Returns true when the state after the whole message sequence is right. One predicate can
    // check several fields at once, such as the stem that must change and a neighbour that must
    // not.
    std::function<bool (MidiEngineRig&)> afterOneNote;
};

void PrintTo (const DiscreteCase& c, std::ostream* os) { *os << c.name; }

class MidiDiscreteTest : public ::testing::TestWithParam<DiscreteCase> {};

// A note is a press: switches toggle, commands post, steps step.
TEST_P (MidiDiscreteTest, ANotePressActsOnce)
{
    const auto& c = GetParam();
    MidiEngineRig rig;
    // Selects stem 1 so that a target with stem -1 can be told apart from one that falls back to
    // stem 0.
    rig.selected = 1;
    if (c.prepare)
        c.prepare (rig);
    rig.map (c.t, MidiSourceKind::Note, 36);
    // Three messages that are not presses of note 36 come before the one that is. If one of them
    // were taken for a press, a switch would flip twice and end where it began, and an octave step
    // would go one too far.
    rig.noteOn (37);           // another note
    rig.send (juce::MidiMessage::noteOff (1, 36));
    rig.noteOn (36, 0);        // velocity 0 is a note-off
    rig.noteOn (36);
    EXPECT_TRUE (c.afterOneNote (rig));
}

// Compares the whole word, not a single bit, so a command posted by mistake beside the right one
// fails the case too.
bool commands (MidiEngineRig& r, int bits) { return r.engine.pendingCommands.load() == bits; }

// Each command owns one bit of pendingCommands, from 1 for the transport toggle to 128 for tap
// tempo. Randomizing a module sets bit 64 and also posts its stem and module, while selecting a
// stem posts only an index, with -1 for nothing pending. Sub values above the range are clamped:
// filter mode 9 becomes 2 and module 40 acts like 6. Loop mode and target key wrap, from 4 to 0
// and from 11 to -1, but the octave stops at -2. On a continuous target the velocity is the value:
// 100 gives 1.2 * 100 / 127, about 0.945.
INSTANTIATE_TEST_SUITE_P (
    MidiMappingRealtime, MidiDiscreteTest,
    ::testing::Values (
        DiscreteCase { "TransportToggle", target (MidiTargetKind::TransportToggle), {}, [] (MidiEngineRig& r) { return commands (r, 1); } },
        DiscreteCase { "TransportPlay", target (MidiTargetKind::TransportPlay), {}, [] (MidiEngineRig& r) { return commands (r, 2); } },
        DiscreteCase { "TransportPause", target (MidiTargetKind::TransportPause), {}, [] (MidiEngineRig& r) { return commands (r, 4); } },
        DiscreteCase { "TransportStop", target (MidiTargetKind::TransportStop), {}, [] (MidiEngineRig& r) { return commands (r, 8); } },
        DiscreteCase { "WavRecord", target (MidiTargetKind::WavRecord), {}, [] (MidiEngineRig& r) { return commands (r, 16); } },
        DiscreteCase { "Randomize", target (MidiTargetKind::RandomizeTrigger), {}, [] (MidiEngineRig& r) { return commands (r, 32); } },
        DiscreteCase { "TapTempo", target (MidiTargetKind::TapTempo), {}, [] (MidiEngineRig& r) { return commands (r, 128); } },
        DiscreteCase { "RandomizeModule", target (MidiTargetKind::RandomizeModule, 2, 3), {},
                       [] (MidiEngineRig& r) { return commands (r, 64) && r.engine.pendingRandomizeStem.load() == 2
                                                      && r.engine.pendingRandomizeModule.load() == 3; } },
        DiscreteCase { "SelectStem", target (MidiTargetKind::SelectStem, 2), {},
                       [] (MidiEngineRig& r) { return r.engine.pendingSelectStem.load() == 2 && commands (r, 0); } },
        DiscreteCase { "SelectStemMinusOnePostsNothing", target (MidiTargetKind::SelectStem), {},
                       [] (MidiEngineRig& r) { return r.engine.pendingSelectStem.load() == -1; } },
        DiscreteCase { "HostSyncToggles", target (MidiTargetKind::HostSync), {}, [] (MidiEngineRig& r) { return ! r.hostSyncEnabled.load(); } },
        DiscreteCase { "PreviewPlayToggles", target (MidiTargetKind::PreviewPlay), {}, [] (MidiEngineRig& r) { return r.previewPlay.load(); } },
        DiscreteCase { "RawBypassToggles", target (MidiTargetKind::RawBypass), {}, [] (MidiEngineRig& r) { return r.rawBypass.load(); } },
        DiscreteCase { "TuningTo432", target (MidiTargetKind::TuningReference), {}, [] (MidiEngineRig& r) { return r.masterTuningHz.load() == 432.0f; } },
        DiscreteCase { "TuningNear432To440", target (MidiTargetKind::TuningReference), [] (MidiEngineRig& r) { r.masterTuningHz = 432.8f; },
                       [] (MidiEngineRig& r) { return r.masterTuningHz.load() == 440.0f; } },
        DiscreteCase { "MuteFollowsSelection", target (MidiTargetKind::StemMute), {},
                       [] (MidiEngineRig& r) { return r.stem (1).muted.load() && ! r.stem (0).muted.load(); } },
        DiscreteCase { "Solo", target (MidiTargetKind::StemSolo, 2), {}, [] (MidiEngineRig& r) { return r.stem (2).soloed.load(); } },
        DiscreteCase { "NoiseBypassFx", target (MidiTargetKind::NoiseBypassFx, 0), {}, [] (MidiEngineRig& r) { return ! r.stem (0).noiseBypassFx.load(); } },
        DiscreteCase { "GrainTempoSync", target (MidiTargetKind::GrainTempoSync, 0), {}, [] (MidiEngineRig& r) { return r.stem (0).grainTempoSync.load(); } },
        DiscreteCase { "ModulePowerNoise", target (MidiTargetKind::ModulePower, 0, 6), {}, [] (MidiEngineRig& r) { return r.stem (0).noiseEnabled.load(); } },
        DiscreteCase { "ModulePowerClampsTheModule", target (MidiTargetKind::ModulePower, 0, 40), {},
                       [] (MidiEngineRig& r) { return r.stem (0).noiseEnabled.load(); } },
        DiscreteCase { "LoopModeStepsWrap", target (MidiTargetKind::LoopMode, 0), [] (MidiEngineRig& r) { r.stem (0).loopMode = 4; },
                       [] (MidiEngineRig& r) { return r.stem (0).loopMode.load() == 0; } },
        DiscreteCase { "TargetKeyStepsWrap", target (MidiTargetKind::TargetKey, 0), [] (MidiEngineRig& r) { r.stem (0).targetKey = 11; },
                       [] (MidiEngineRig& r) { return r.stem (0).targetKey.load() == -1; } },
        DiscreteCase { "TargetKeyStepsUp", target (MidiTargetKind::TargetKey, 0), {}, [] (MidiEngineRig& r) { return r.stem (0).targetKey.load() == 0; } },
        DiscreteCase { "OctaveDownFromZero", target (MidiTargetKind::OctaveDown, 0), {}, [] (MidiEngineRig& r) { return r.stem (0).octave.load() == -1; } },
        DiscreteCase { "OctaveDownFromMinusOne", target (MidiTargetKind::OctaveDown, 0), [] (MidiEngineRig& r) { r.stem (0).octave = -1; },
                       [] (MidiEngineRig& r) { return r.stem (0).octave.load() == -2; } },
        DiscreteCase { "OctaveDownStaysAtMinusTwo", target (MidiTargetKind::OctaveDown, 0), [] (MidiEngineRig& r) { r.stem (0).octave = -2; },
                       [] (MidiEngineRig& r) { return r.stem (0).octave.load() == -2; } },
        DiscreteCase { "OctaveUpFromOne", target (MidiTargetKind::OctaveUp, 0), [] (MidiEngineRig& r) { r.stem (0).octave = 1; },
                       [] (MidiEngineRig& r) { return r.stem (0).octave.load() == 2; } },
        DiscreteCase { "OctaveUpFromMinusTwo", target (MidiTargetKind::OctaveUp, 0), [] (MidiEngineRig& r) { r.stem (0).octave = -2; },
                       [] (MidiEngineRig& r) { return r.stem (0).octave.load() == -1; } },
        DiscreteCase { "FilterModeClamped", target (MidiTargetKind::FilterModeSelect, 0, 9), {}, [] (MidiEngineRig& r) { return r.stem (0).filterMode.load() == 2; } },
        DiscreteCase { "AdsrTarget", target (MidiTargetKind::AdsrTargetSelect, 0, 5), {}, [] (MidiEngineRig& r) { return r.stem (0).adsrTarget.load() == 1; } },
        DiscreteCase { "NoiseType", target (MidiTargetKind::NoiseTypeSelect, 0, 2), {}, [] (MidiEngineRig& r) { return r.stem (0).noiseType.load() == 2; } },
        DiscreteCase { "MissingStemDoesNothing", target (MidiTargetKind::StemMute, 7), {},
                       [] (MidiEngineRig& r) { return ! r.stem (0).muted.load() && ! r.stem (1).muted.load() && ! r.stem (2).muted.load(); } },
        DiscreteCase { "VelocityOnVolume", target (MidiTargetKind::MasterVolume), {},
                       [] (MidiEngineRig& r) { return std::abs (r.masterVolume.load() - 1.2f * 100.0f / 127.0f) < 1.0e-5f; } }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (MidiMappingRealtime, AControllerSendingOnlyExtremesIsAButton)
{
    MidiEngineRig rig;
    // No setting says whether controller 20 is a button or a knob; the engine has to tell from the
    // values it sends, so the order of the messages below matters.
    rig.map (target (MidiTargetKind::StemMute, 0), MidiSourceKind::Cc, 20);

    rig.cc (20, 127);
    EXPECT_TRUE (rig.stem (0).muted.load());
    rig.cc (20, 127); // still held: no second press
    EXPECT_TRUE (rig.stem (0).muted.load());
    rig.cc (20, 0);   // a quick release does nothing
    EXPECT_TRUE (rig.stem (0).muted.load());
    // The second real press toggles the mute back off. It gets through because the 0 before it
    // ended the first press, unlike the repeated 127 above.
    rig.cc (20, 127);
    EXPECT_FALSE (rig.stem (0).muted.load());

    // once it sends a middle value it is a knob: the mute follows its side of 64
    rig.cc (20, 64);
    EXPECT_FALSE (rig.stem (0).muted.load()); // 127 -> 64 stays on the upper side: no crossing
    // Going below 64 is a crossing, but a knob sets the state of its side and does not toggle it.
    // The mute is already off and stays off, where a toggle would have turned it on.
    rig.cc (20, 63);
    EXPECT_FALSE (rig.stem (0).muted.load());
    rig.cc (20, 64);
    EXPECT_TRUE (rig.stem (0).muted.load());
    // 64 to 100 stays on the upper side, so nothing is written again.
    rig.cc (20, 100);
    EXPECT_TRUE (rig.stem (0).muted.load());
    rig.cc (20, 0);
    EXPECT_FALSE (rig.stem (0).muted.load());
}

TEST (MidiMappingRealtime, KnobsFireCommandsOnlyWhenCrossingUpwards)
{
    MidiEngineRig rig;
    // Two mappings share controller 21, so each message reaches both a command and a switch with
    // two states. They treat the way down differently: the command ignores it, while the tuning
    // returns to its lower state.
    rig.map (target (MidiTargetKind::TransportPlay), MidiSourceKind::Cc, 21);
    rig.map (target (MidiTargetKind::TuningReference), MidiSourceKind::Cc, 21);

    // 30 is neither 0 nor 127, so the controller counts as a knob from its first message. It lies
    // below 64, so no command is posted and the tuning stays at 440.
    rig.cc (21, 30);
    EXPECT_EQ (rig.engine.pendingCommands.load(), 0);
    EXPECT_EQ (rig.masterTuningHz.load(), 440.0f);
    // 30 to 90 crosses 64 upwards: the play bit is posted and the tuning takes its upper state,
    // 432.
    rig.cc (21, 90);
    EXPECT_EQ (rig.engine.pendingCommands.load(), 2);
    EXPECT_EQ (rig.masterTuningHz.load(), 432.0f);
    // Posted bits stay set until someone clears them. Without this reset the check below could not
    // tell a new command from the one already seen.
    rig.engine.pendingCommands = 0;
    rig.cc (21, 100);
    // 100 to 10 crosses downwards. The tuning goes back to 440, and the command word must stay
    // empty.
    rig.cc (21, 10);
    EXPECT_EQ (rig.engine.pendingCommands.load(), 0);
    EXPECT_EQ (rig.masterTuningHz.load(), 440.0f);
}

TEST (MidiMappingRealtime, InversionFlipsAKnobsStateNotItsCrossings)
{
    MidiEngineRig rig;
    // The last argument inverts the mapping. The crossing is still judged on the raw value against
    // 64, and only the state written afterwards is flipped: the upper side means off and the lower
    // side means on.
    rig.map (target (MidiTargetKind::RawBypass), MidiSourceKind::Cc, 22, 0, true);
    rig.cc (22, 100);
    EXPECT_FALSE (rig.rawBypass.load());
    rig.cc (22, 20);
    EXPECT_TRUE (rig.rawBypass.load());
    // 20 to 5 stays on the lower side, so the bypass keeps the state it got from the crossing.
    rig.cc (22, 5);
    EXPECT_TRUE (rig.rawBypass.load());
}

TEST (MidiMappingRealtime, PitchWheelDrivesOnlyContinuousTargetsOfTheSelectedStem)
{
    MidiEngineRig rig;
    // The wheel has no press or release, so the engine leaves a switch mapped to it alone. This
    // mapping is here to show that the mute stays off through the full travel of the wheel.
    rig.map (target (MidiTargetKind::StemMute, 0), MidiSourceKind::PitchBend, 0);
    rig.map (target (MidiTargetKind::StemParameter, -1, 19), MidiSourceKind::PitchBend, 0);
    // Set after the mapping was made, and the cutoff still follows it, because stem -1 is resolved
    // again for each message.
    rig.selected = 2;

    rig.bend (0);
    EXPECT_FALSE (rig.stem (0).muted.load());
    EXPECT_EQ (rig.stem (2).filterCutoff.load(), 0.0f);
    // Stem 0 keeps its starting cutoff of 1, so the bend went to the selected stem alone.
    EXPECT_EQ (rig.stem (0).filterCutoff.load(), 1.0f);
    rig.bend (16383);
    EXPECT_EQ (rig.stem (2).filterCutoff.load(), 1.0f);
    rig.bend (8192);
    // The wheel is scaled by 16383, its highest value, so its centre of 8192 gives about 0.50003
    // and not exactly one half.
    EXPECT_NEAR (rig.stem (2).filterCutoff.load(), 8192.0f / 16383.0f, 1.0e-6f);
    EXPECT_FALSE (rig.stem (0).muted.load());

    rig.selected = 0;
    rig.bend (0);
    EXPECT_EQ (rig.stem (0).filterCutoff.load(), 0.0f);

    // An index past the last stem drops the message. The bend to the top would have set the cutoff
    // of stem 0 to 1 if the engine had fallen back to it.
    rig.selected = 9; // no such stem
    rig.bend (16383);
    EXPECT_EQ (rig.stem (0).filterCutoff.load(), 0.0f);
}

TEST (MidiMappingRealtime, KeyboardPitchSetsTheKeyFromTheNote)
{
    MidiEngineRig rig;
    // The mapping's number is 0, yet notes of any number drive it: this source uses the note
    // itself as the value instead of comparing it with the slot.
    rig.map (target (MidiTargetKind::TargetKey, 1), MidiSourceKind::KeyboardPitch, 0);
    // The key is the note number modulo 12, so 127 gives 7 and 71 gives 11. Each case expects a
    // different key from the one before it, so a message that was ignored cannot pass on the old
    // value.
    struct { int note, key; } cases[] = { { 61, 1 }, { 60, 0 }, { 127, 7 }, { 0, 0 }, { 71, 11 } };
    for (const auto& c : cases)
    {
        rig.noteOn (c.note);
        EXPECT_EQ (rig.stem (1).targetKey.load(), c.key) << c.note;
    }
    // Note 62 would give key 2. Starting from 4 makes it visible if the note-off were taken as a
    // key.
    rig.stem (1).targetKey = 4;
    rig.send (juce::MidiMessage::noteOff (1, 62));
    EXPECT_EQ (rig.stem (1).targetKey.load(), 4);
}

TEST (MidiMappingRealtime, ChannelFilterAndSlotChannels)
{
    // There are two channel checks, one for the whole engine and one for each slot, and 0 means
    // every channel in both.
    struct ChannelCase { int filter, slotChannel, messageChannel; bool reacts; };
    const ChannelCase cases[] = {
        { 2, 0, 2, true }, { 2, 0, 1, false }, { 2, 0, 3, false },
        { 0, 5, 5, true }, { 0, 5, 4, false }, { 0, 0, 16, true },
        { 2, 5, 2, false }, // the filter passes it, the slot's own channel does not
    };
    for (const auto& c : cases)
    {
        MidiEngineRig rig;
        rig.engine.channelFilter = c.filter;
        rig.map (target (MidiTargetKind::MasterVolume), MidiSourceKind::Cc, 7, c.slotChannel);
        // Value 0 pulls the master volume from its default down to exactly 0, which serves as the
        // sign that the mapping reacted.
        rig.cc (7, 0, c.messageChannel);
        EXPECT_EQ (rig.masterVolume.load() == 0.0f, c.reacts) << c.filter << " " << c.slotChannel << " " << c.messageChannel;
        const bool passedFilter = c.filter == 0 || c.filter == c.messageChannel;
        // Activity is counted after the engine's filter but before the slots are matched. With
        // filter 2, slot channel 5 and a message on channel 2 the count is 1 although the volume
        // does not move.
        EXPECT_EQ (rig.engine.activityCount.load(), passedFilter ? 1 : 0);
    }
}

TEST (MidiMappingRealtime, ChannelModeControllersAreIgnored)
{
    MidiEngineRig rig;
    // MIDI reserves controller numbers 120 to 127 for channel mode messages such as All Sound Off
    // (120) and All Notes Off (123). A mapping on such a number must stay silent, or a host that
    // sends All Notes Off with value 0 would mute the master.
    rig.map (target (MidiTargetKind::MasterVolume), MidiSourceKind::Cc, 123);
    rig.cc (123, 0);
    rig.cc (120, 0);
    EXPECT_EQ (rig.engine.activityCount.load(), 0);
    EXPECT_EQ (rig.masterVolume.load(), 0.85f);
}

TEST (MidiMappingRealtime, ActivityAndVersionCount)
{
    MidiEngineRig rig;
    rig.map (target (MidiTargetKind::MasterVolume), MidiSourceKind::Cc, 7);
    // Read after the mapping is in place, so the comparisons below measure only what the messages
    // do.
    const auto v0 = rig.engine.version.load();

    juce::MidiBuffer b;
    b.addEvent (juce::MidiMessage::controllerEvent (1, 1, 5), 0);   // unmapped controller
    b.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 1);
    b.addEvent (juce::MidiMessage::noteOff (1, 60), 2);             // not activity
    b.addEvent (juce::MidiMessage::pitchWheel (1, 100), 3);
    b.addEvent (juce::MidiMessage::programChange (1, 3), 4);        // not looked at
    rig.run (b);
    // The controller, the note-on and the bend count, mapped or not. The version is a separate
    // counter that moves only when a message reaches a mapping, so it stays put here and goes up
    // by one for controller 7 below.
    EXPECT_EQ (rig.engine.activityCount.load(), 3);
    EXPECT_EQ (rig.engine.version.load(), v0); // nothing delivered

    rig.cc (7, 64);
    EXPECT_EQ (rig.engine.version.load(), v0 + 1);
}

//==============================================================================
// A button held 451 ms or more works as a momentary switch: switches (and the tuning)
// switch back on release. Commands and steps never act a second time on release.
TEST (MidiMappingRealtime, LongButtonHoldsSwitchBackButNeverRepeatCommandsOrSteps)
{
    MidiEngineRig rig;
    // Each target has its own controller, 40 to 48 without a gap, so the loop below can press and
    // release all of them by number.
    struct HoldCase { MidiTarget t; int cc; };
    const HoldCase cases[] = {
        { target (MidiTargetKind::StemMute, 0), 40 },
        { target (MidiTargetKind::RawBypass), 41 },
        { target (MidiTargetKind::TuningReference), 42 },
        { target (MidiTargetKind::TransportToggle), 43 },
        { target (MidiTargetKind::TapTempo), 44 },
        { target (MidiTargetKind::RandomizeTrigger), 45 },
        { target (MidiTargetKind::OctaveUp, 1), 46 },
        { target (MidiTargetKind::OctaveDown, 0), 47 },
        { target (MidiTargetKind::SelectStem, 2), 48 },
    };
    for (const auto& c : cases)
        rig.map (c.t, MidiSourceKind::Cc, c.cc);

    // One buffer presses all nine buttons and the other releases them, so every button is held for
    // the same time and a single wait is enough.
    juce::MidiBuffer press, release;
    for (int n = 40; n <= 48; ++n)
    {
        press.addEvent (juce::MidiMessage::controllerEvent (1, n, 127), 0);
        release.addEvent (juce::MidiMessage::controllerEvent (1, n, 0), 0);
    }

    rig.run (press);
    EXPECT_TRUE (rig.stem (0).muted.load());
    EXPECT_TRUE (rig.rawBypass.load());
    EXPECT_EQ (rig.masterTuningHz.load(), 432.0f);
    // The three command buttons add their bits to one word: 1 + 128 + 32 = 161.
    EXPECT_EQ (rig.engine.pendingCommands.load(), 1 | 128 | 32);
    EXPECT_EQ (rig.stem (1).octave.load(), 1);
    EXPECT_EQ (rig.stem (0).octave.load(), -1);
    EXPECT_EQ (rig.engine.pendingSelectStem.load(), 2);

    // what the message thread does with the posted work
    rig.engine.pendingCommands = 0;
    // -1 is the empty value here, since 0 would name the first stem. Both resets are needed so
    // that anything posted by the release stands out from what the press posted.
    rig.engine.pendingSelectStem = -1;

    std::this_thread::sleep_for (std::chrono::milliseconds (470)); // the rule runs on wall-clock time
    rig.run (release);

    // Mute, bypass and tuning are back where they were before the press. The octaves checked
    // further down keep their one step from the press; a second step would have left 2 and -2.
    EXPECT_FALSE (rig.stem (0).muted.load());
    EXPECT_FALSE (rig.rawBypass.load());
    EXPECT_EQ (rig.masterTuningHz.load(), 440.0f);
    EXPECT_EQ (rig.engine.pendingCommands.load(), 0);
    EXPECT_EQ (rig.engine.pendingSelectStem.load(), -1);
    EXPECT_EQ (rig.stem (1).octave.load(), 1);
    EXPECT_EQ (rig.stem (0).octave.load(), -1);
}

// The release rule on wall-clock time, either side of 451 ms: a release 400 ms after the press
// is a tap (the mute stays on), one 470 ms after it is the end of a hold (the mute goes off).
TEST (MidiMappingRealtime, AButtonReleaseActsOnlyFrom451MsAfterItsPress)
{
    struct Case { int holdMs; bool releaseActs; };
    for (const auto c : { Case { 400, false }, Case { 470, true } })
    {
        bool measured = false;
        // Up to five attempts, each with a new rig so that the mute starts off again. The loop
        // ends at the first attempt whose timing can be trusted to lie on the intended side of the
        // limit.
        for (int attempt = 0; attempt < 5 && ! measured; ++attempt)
        {
            MidiEngineRig rig;
            rig.map (target (MidiTargetKind::StemMute, 0), MidiSourceKind::Cc, 20);

            // The readings around each message bracket the hold: it lasted at least beforeRelease
            // - afterPress and at most afterRelease - beforePress. The long case needs the lower
            // bound to reach 451 and the short case needs the upper bound to stay at 450 or less.
            // If a 400 ms sleep takes 460 ms, that attempt is thrown away. Unsigned subtraction
            // also gives the right length when the millisecond counter wraps around between the
            // two readings.
            const uint32_t beforePress = juce::Time::getMillisecondCounter();
            rig.cc (20, 127);
            const uint32_t afterPress = juce::Time::getMillisecondCounter();
            ASSERT_TRUE (rig.stem (0).muted.load());

            std::this_thread::sleep_for (std::chrono::milliseconds (c.holdMs));
            const uint32_t beforeRelease = juce::Time::getMillisecondCounter();
            rig.cc (20, 0);
            const uint32_t afterRelease = juce::Time::getMillisecondCounter();

            // The engine's own clock readings lie within these bounds; a slow machine that
            // overslept the short hold tries again.
            if (c.releaseActs ? beforeRelease - afterPress < 451 : afterRelease - beforePress > 450)
                continue;
            measured = true;
            EXPECT_EQ (rig.stem (0).muted.load(), ! c.releaseActs) << "held " << c.holdMs << " ms";
        }
        // If no attempt landed on the right side, the case fails here rather than passing without
        // having checked anything.
        EXPECT_TRUE (measured) << "could not hold for " << c.holdMs << " ms";
    }
}

TEST (MidiMappingRealtime, ButtonStepsAndCommandsFireOncePerPressAcrossLongHolds)
{
    MidiEngineRig rig;
    rig.map (target (MidiTargetKind::TransportStop), MidiSourceKind::Cc, 60);
    rig.map (target (MidiTargetKind::OctaveUp, 0), MidiSourceKind::Cc, 61);
    // Selecting a filter mode is neither a toggle nor a step: each press writes the same mode, 1.
    // That is why the test has to set the mode back by hand before the long hold to see whether
    // the release writes it again.
    rig.map (target (MidiTargetKind::FilterModeSelect, 0, 1), MidiSourceKind::Cc, 62);
    rig.map (target (MidiTargetKind::RandomizeModule, 1, 4), MidiSourceKind::Cc, 63);
    rig.map (target (MidiTargetKind::PreviewPlay), MidiSourceKind::Cc, 64);

    // Sends the same value to controllers 60 to 64 in one buffer, so all five targets go through
    // the same press and release.
    auto both = [&] (int value)
    {
        juce::MidiBuffer b;
        for (int n = 60; n <= 64; ++n)
            b.addEvent (juce::MidiMessage::controllerEvent (1, n, value), 0);
        rig.run (b);
    };

    // a quick tap, then a long hold
    both (127);
    both (0);
    // Stop is 8 and randomizing a module is 64. The quick release has already been handled at this
    // point and has added nothing.
    EXPECT_EQ (rig.engine.pendingCommands.load(), 8 | 64);
    EXPECT_EQ (rig.stem (0).octave.load(), 1);
    EXPECT_TRUE (rig.previewPlay.load()); // a quick release keeps the latch
    rig.engine.pendingCommands = 0;

    // The second press posts both commands again, takes the octave from 1 to 2 and toggles the
    // preview off. This is the press that is held.
    both (127);
    EXPECT_EQ (rig.engine.pendingCommands.load(), 8 | 64);
    EXPECT_EQ (rig.stem (0).octave.load(), 2);
    EXPECT_FALSE (rig.previewPlay.load());
    rig.engine.pendingCommands = 0;
    // The press has just selected mode 1. Back at 0, a release that selected it again would show
    // up as 1.
    rig.stem (0).filterMode = 0;

    std::this_thread::sleep_for (std::chrono::milliseconds (470));
    both (0);
    EXPECT_EQ (rig.engine.pendingCommands.load(), 0);
    EXPECT_EQ (rig.stem (0).octave.load(), 2);
    EXPECT_EQ (rig.stem (0).filterMode.load(), 0);
    EXPECT_TRUE (rig.previewPlay.load()); // the long hold switched it back
}

//==============================================================================
TEST (MidiMappingRealtime, ABusyLockSkipsTheWholeBuffer)
{
    MidiEngineRig rig;
    rig.map (target (MidiTargetKind::MasterVolume), MidiSourceKind::Cc, 7);
    {
        // The guard is held by the same thread that sends the message. Since juce::SpinLock is not
        // re-entrant, an engine that waited for the lock would hang this test; it has to try the
        // lock once and give up.
        const juce::SpinLock::ScopedLockType sl (rig.engine.lock);
        rig.cc (7, 0);
    }
    // The message is lost, not queued: the volume is still at its default after the lock is free,
    // and not even the activity count has moved. Only sending the controller again sets the volume
    // to 0.
    EXPECT_EQ (rig.masterVolume.load(), 0.85f);
    EXPECT_EQ (rig.engine.activityCount.load(), 0);
    rig.cc (7, 0);
    EXPECT_EQ (rig.masterVolume.load(), 0.0f);
}

TEST (MidiMappingRealtime, OddMessagesAndMissingStemsNeverHarmAnything)
{
    MidiEngineRig rig;
    // Parameter 36 is the input gain and parameter 0 the volume, both on the selected stem. 999 is
    // no parameter at all, so controller 8 has a matching slot but nothing to write to.
    rig.map (target (MidiTargetKind::StemParameter, -1, 36), MidiSourceKind::PitchBend, 0);
    rig.map (target (MidiTargetKind::StemParameter, -1, 0), MidiSourceKind::Cc, 7);
    rig.map (target (MidiTargetKind::StemParameter, 0, 999), MidiSourceKind::Cc, 8);
    rig.map (target (MidiTargetKind::LoopMode, 0), MidiSourceKind::Note, 60);
    rig.map ({ 77, 0, 0 }, MidiSourceKind::Cc, 9);  // unknown kind from a tree
    rig.map ({ 10, -5, 0 }, MidiSourceKind::Cc, 10); // impossible stem from a tree

    juce::MidiBuffer b;
    // The malformed messages are given as raw bytes in order to control their length and their top
    // bits. Events at the same position keep the order in which they were added, so for each
    // target the last valid value is the one that remains.
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xf7 };
    b.addEvent (sysex, (int) sizeof (sysex), 0);
    const juce::uint8 runningStatus[] = { 0x07, 0x40 };
    b.addEvent (runningStatus, 2, 0);
    const juce::uint8 truncatedCc[] = { 0xb0 };
    b.addEvent (truncatedCc, 1, 0);
    const juce::uint8 dataTooHigh[] = { 0xb0, 0x07, 0xff };         // value byte with the top bit set
    b.addEvent (dataTooHigh, 3, 0);
    const juce::uint8 bendTooHigh[] = { 0xe0, 0xff, 0xff };
    b.addEvent (bendTooHigh, 3, 0);
    const juce::uint8 clock[] = { 0xf8 };
    b.addEvent (clock, 1, 0);
    b.addEvent (juce::MidiMessage::controllerEvent (16, 8, 99), 0);
    b.addEvent (juce::MidiMessage::controllerEvent (1, 9, 127), 0);
    b.addEvent (juce::MidiMessage::controllerEvent (1, 10, 127), 0);
    b.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0), 0); // note-off: no loop step
    b.addEvent (juce::MidiMessage::pitchWheel (1, 0), 0);

    rig.run (b);
    // The final pitchWheel of 0 comes after the bend with bad data bytes, so the gain ends at 48 *
    // 0 - 24 = -24 dB.
    EXPECT_EQ (rig.stem (0).inputGainDb.load(), -24.0f);     // the last bend: bottom
    EXPECT_NEAR (rig.stem (0).volume.load(), 1.25f, 1.0e-6f); // 0xff clamps to 127
    EXPECT_EQ (rig.stem (0).loopMode.load(), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (rig.stem (i).muted.load());

    // null, empty and holed stem lists
    std::vector<std::shared_ptr<StemSlot>> empty;
    // Two empty pointers, so index 0 lies inside the list but has no stem behind it; a range check
    // alone would not catch that.
    std::vector<std::shared_ptr<StemSlot>> holed (2);
    // The cast gives all three entries the same type, which the braced list needs before it can be
    // looped over. The same buffer runs against each list, so every mapping above meets a missing
    // stem, and getting past this loop without a crash is the main result.
    for (auto* list : { (std::vector<std::shared_ptr<StemSlot>>*) nullptr, &empty, &holed })
        rig.engine.processMidiBufferRT (b, list, 0, rig.masterVolume, rig.masterTuningHz, rig.hostSyncEnabled,
                                        rig.previewPlay, rig.rawBypass);
    EXPECT_TRUE (std::isfinite (rig.masterVolume.load()));
}

TEST (MidiMappingRealtime, TheProcessorsCallShapeUsesItsSelection)
{
    MidiEngineRig rig;
    // This mapping leaves the stem at -1, so the solo can land on stem 2 only if the atomic
    // selection was read.
    rig.map (target (MidiTargetKind::StemSolo), MidiSourceKind::Cc, 3);
    std::atomic<int> selectedStemIndex { 2 };
    juce::MidiBuffer b;
    b.addEvent (juce::MidiMessage::controllerEvent (1, 3, 127), 0);
    // This overload takes the stem list by reference and the selection as an atomic, where the
    // rig's run passes a pointer and a plain int.
    rig.engine.processMidiBufferRT (b, rig.stems, selectedStemIndex, rig.masterVolume, rig.masterTuningHz,
                                    rig.hostSyncEnabled, rig.previewPlay, rig.rawBypass);
    EXPECT_TRUE (rig.stem (2).soloed.load());
}
} // namespace

namespace
{
// The window edits and saves mappings while the audio thread feeds the engine: the audio side
// must never wait, and both sides must see whole slots.
TEST (MidiMappingRealtime, EditingWhileTheAudioThreadRunsKeepsTheTableWhole)
{
    MidiEngineRig rig;
    rig.map (target (MidiTargetKind::StemParameter, -1, 19), MidiSourceKind::Cc, 74);
    // Saved before the second thread starts, while the table holds just the one mapping of
    // controller 74.
    const auto saved = rig.engine.toValueTree();

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::MidiBuffer b;
        b.addEvent (juce::MidiMessage::controllerEvent (1, 74, 100), 0);
        b.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 1);
        b.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 2);
        // The thread builds its buffer once and then sends it without a pause, so its passes can
        // meet the edits below at any point. Only the stop flag ends the loop.
        while (! stop.load())
            rig.run (b);
    });

    for (int i = 0; i < 2000; ++i)
    {
        // Arms learning again on each pass while messages keep coming in, so the engine may be
        // filling slots at the same time as this thread saves, loads and renumbers them.
        rig.armLearn (target (MidiTargetKind::StemSolo, i % 3));
        const auto tree = rig.engine.toValueTree();
        EXPECT_LE (tree.getNumChildren(), MidiMappingEngine::maxMappings);
        // True on 40 of the 2000 passes, first at i = 49, so loading a tree is mixed in with the
        // other edits.
        if (i % 50 == 49)
            rig.engine.fromValueTree (saved);
        // Both indices stay within 0 to 2, and the move from 2 back to 0 also covers the downward
        // direction.
        rig.engine.remapStemMove (i % 3, (i + 1) % 3);
    }
    // The thread has to be joined before the checks below, which read the slots without the lock.
    // The loop above uses EXPECT and not ASSERT for a related reason: an early return would
    // destroy a thread that is still joinable, which ends the program.
    stop = true;
    audio.join();

    // Every active slot must carry a kind other than 0, whatever order the edits and messages came
    // in.
    for (const auto& e : rig.engine.entries)
        if (e.active)
            EXPECT_NE (e.target.kind, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (std::isfinite (rig.stem (i).filterCutoff.load()));
}
} // namespace
