// Every control of the six module cards against the rack's published behaviour: caption, LFO
// and MIDI target, default, the field it writes for 0, 0.5 and 1, the value it reads back and
// its value text; then the texts' edge cases and the card geometry.
#include "ui/rack/ModuleControlTable.h"

#include "engine/TrackModId.h"
#include "processor/MidiMappingEngine.h"

#include <gtest/gtest.h>

#include <cmath>

using velun::ModuleControl;
using velun::ModuleControlContext;
using velun::ModuleControlKind;
using velun::RackModuleType;
using velun::TrackReadout;
namespace trackrow = velun::trackrow;

namespace
{
// The controls carry their MIDI target as a plain int, so the enum is converted once here for the
// comparisons.
constexpr int stemParameter = (int) velun::MidiTargetKind::StemParameter;

// A card of the rack's three-column width and its tallest height.
const juce::Rectangle<float> card (0.0f, 0.0f, 300.0f, 238.0f);

// Everything in the context but the envelope view keeps its default. The list is returned by
// value, so a caller must keep it while holding references to its controls.
std::vector<ModuleControl> build (RackModuleType type, int adsrView = 0)
{
    ModuleControlContext context;
    context.adsrView = adsrView;
    return velun::buildModuleControls (type, card, context);
}

/** A control's value text on `track` at `bpm`. */
juce::String textOf (const ModuleControl& c, const TrackReadout& track, float bpm = 120.0f)
{
    return velun::formatControlValue (c, track, bpm);
}

/** What the face stores for a write (the rows' ranges hold every value a control writes). */
void apply (TrackReadout& track, velun::ControlWrite write)
{
    // Row -1 means that the control has no row to write, and converting it to size_t would index
    // far outside the array. The assertion leaves only this helper; the calling test carries on
    // with its track unchanged.
    ASSERT_GE (write.row, 0);
    track.fields[(size_t) write.row] = write.value;
}

/** One knob or fader: where it sits in its card's build order, what it drives, and the field
    and text it gives for the normalised values 0, 0.5 and 1 (an empty text is not checked:
    "6.25" one-decimal ties are printed differently by different libraries). */
struct ParameterRow
{
    RackModuleType module;
    int adsrView;
    // Position in the build order. Tabs and selectors come before some knobs, so the first knob is
    // not at index 0 on each card.
    int index;
    ModuleControlKind kind;
    const char* label;
    // Checked twice, as the LFO target and as the MIDI sub-index, since both address the same
    // parameter.
    velun::TrackModId id;
    // Normalised, not in the field's units: VOLUME's 0.624 stands for a field value of 0.624 *
    // 1.25 = 0.78.
    float defaultValue;
    // Index into the track readout's fields.
    int row;
    // In the field's own units, which differ from the normalised value for GRAIN SPEED, VOLUME,
    // GAIN and DETUNE.
    float fieldAt[3];
    const char* textAt[3];
};

using K = ModuleControlKind;
using R = RackModuleType;
using M = velun::TrackModId;
namespace S = velun::trackrow;

// The middle column shows each law. GRAINS is round(23 * 0.5) + 1 = 13. CUTOFF is geometric:
// sqrt(20 * 20000) = 632 Hz. So are the grain envelope times: sqrt(12 * 2500) = 173 ms for DECAY.
// The dry track's times are not: ATTACK reads 1.87 s halfway, while the geometric middle of 2 ms
// and 8 s is about 126 ms.
const ParameterRow parameterRows[] {
    { R::GrainEngine, 0, 0, K::Knob, "GRAINS",      M::GrainAmount,   0.35f,  S::grainAmount,   { 0, 0.5f, 1 }, { "1", "13", "24" } },
    { R::GrainEngine, 0, 1, K::Knob, "GRAIN SPEED", M::GrainSpeed,    0.5f,   S::grainSpeed,    { -1, 0, 1 },   { "", "2.1Hz", "28Hz" } },
    { R::GrainEngine, 0, 2, K::Knob, "GRAIN SIZE",  M::GrainLength,   0.52f,  S::grainLength,   { 0, 0.5f, 1 }, { "66ms", "209ms", "661ms" } },
    { R::GrainEngine, 0, 3, K::Knob, "SCATTER",     M::Scatter,       0.0f,   S::scatter,       { 0, 0.5f, 1 }, { "0%", "50%", "100%" } },
    { R::GrainEngine, 0, 4, K::Knob, "JITTER",      M::GrainJitter,   0.0f,   S::grainJitter,   { 0, 0.5f, 1 }, { "0%", "50%", "100%" } },
    { R::GrainEngine, 0, 5, K::Knob, "REVERSE",     M::ReverseChance, 0.0f,   S::reverseChance, { 0, 0.5f, 1 }, { "0%", "50%", "100%" } },

    { R::PitchMix, 0, 0, K::VerticalFader, "VOLUME",  M::Volume,      0.624f, S::volume,      { 0, 0.625f, 1.25f }, { "0", "50", "100" } },
    { R::PitchMix, 0, 1, K::VerticalFader, "DRY/WET", M::TrackDryWet, 1.0f,   S::trackDryWet, { 0, 0.5f, 1 },       { "0%", "50%", "100%" } },
    { R::PitchMix, 0, 2, K::Knob,          "GAIN",    M::InputGainDb, 0.5f,   S::inputGainDb, { -24, 0, 24 },       { "-24dB", "0.0dB", "+24dB" } },
    { R::PitchMix, 0, 3, K::Knob,          "DETUNE",  M::DetuneCents, 0.5f,   S::detuneCents, { -50, 0, 50 },       { "-50c", "0c", "+50c" } },

    { R::AnalogFilter, 0, 3, K::Knob, "CUTOFF", M::FilterCutoff,    1.0f, S::filterCutoff,    { 0, 0.5f, 1 }, { "20Hz", "632Hz", "20.0kHz" } },
    { R::AnalogFilter, 0, 4, K::Knob, "RESO",   M::FilterResonance, 0.0f, S::filterResonance, { 0, 0.5f, 1 }, { "0", "50", "100" } },
    { R::AnalogFilter, 0, 5, K::Knob, "WARMTH", M::FilterDrive,     0.0f, S::filterDrive,     { 0, 0.5f, 1 }, { "0", "50", "100" } },

    { R::Movement, 0, 0, K::Knob, "PLAYHEAD",  M::ScanSpeed,    0.25f, S::scanSpeed,    { 0, 0.5f, 1 }, { "0%", "50%", "100%" } },
    { R::Movement, 0, 1, K::Knob, "AUTO-PAN",  M::AutoPan,      0.0f,  S::autoPan,      { 0, 0.5f, 1 }, { "0%", "50%", "100%" } },
    { R::Movement, 0, 2, K::Knob, "PAN SPEED", M::PanSpeed,     0.38f, S::panSpeed,     { 0, 0.5f, 1 }, { "20.0s", "2.0s", "5.0Hz" } },
    { R::Movement, 0, 3, K::Knob, "SPREAD",    M::StereoSpread, 0.25f, S::stereoSpread, { 0, 0.5f, 1 }, { "0%", "50%", "100%" } },

    { R::AdsrEnvelope, 0, 2, K::Knob, "ATTACK",  M::GrainAttack,  0.16f, S::grainAttack,  { 0, 0.5f, 1 }, { "1ms", "50ms", "2.50s" } },
    { R::AdsrEnvelope, 0, 3, K::Knob, "DECAY",   M::GrainDecay,   0.35f, S::grainDecay,   { 0, 0.5f, 1 }, { "12ms", "173ms", "2.50s" } },
    { R::AdsrEnvelope, 0, 4, K::Knob, "SUSTAIN", M::GrainSustain, 1.0f,  S::grainSustain, { 0, 0.5f, 1 }, { "0%", "50%", "100%" } },
    { R::AdsrEnvelope, 0, 5, K::Knob, "RELEASE", M::GrainRelease, 0.28f, S::grainRelease, { 0, 0.5f, 1 }, { "4ms", "100ms", "2.50s" } },

    { R::AdsrEnvelope, 1, 3, K::Knob, "ATTACK",  M::TrackAttack,  0.0f,  S::trackAttack,  { 0, 0.5f, 1 }, { "2ms", "1.87s", "8.0s" } },
    { R::AdsrEnvelope, 1, 4, K::Knob, "DECAY",   M::TrackDecay,   0.35f, S::trackDecay,   { 0, 0.5f, 1 }, { "25ms", "1.89s", "8.0s" } },
    { R::AdsrEnvelope, 1, 5, K::Knob, "SUSTAIN", M::TrackSustain, 1.0f,  S::trackSustain, { 0, 0.5f, 1 }, { "0%", "50%", "100%" } },
    { R::AdsrEnvelope, 1, 6, K::Knob, "RELEASE", M::TrackRelease, 0.15f, S::trackRelease, { 0, 0.5f, 1 }, { "10ms", "1.87s", "8.0s" } },

    { R::CreativeNoise, 0, 5, K::Knob, "LEVEL",   M::NoiseLevel,   0.45f, S::noiseLevel,   { 0, 0.5f, 1 }, { "0", "50", "100" } },
    { R::CreativeNoise, 0, 6, K::Knob, "CRACKLE", M::NoiseCrackle, 0.38f, S::noiseCrackle, { 0, 0.5f, 1 }, { "0", "50", "100" } },
    { R::CreativeNoise, 0, 7, K::Knob, "FREQ",    M::NoiseCutoff,  0.68f, S::noiseCutoff,  { 0, 0.5f, 1 }, { "60Hz", "1.0kHz", "18.0kHz" } },
    { R::CreativeNoise, 0, 8, K::Knob, "SHAPE",   M::NoiseShape,   0.22f, S::noiseShape,   { 0, 0.5f, 1 }, { "0", "50", "100" } },
};
} // namespace

// Walks each row through the full cycle of a turned knob: value to write, write to field, field
// back to value, and field to text. A mapping and its inverse that disagree fail at the read-back
// even if each looks plausible alone.
TEST (ModuleControlTable, EveryKnobAndFaderDrivesItsParameterWithItsDefaultMappingAndText)
{
    const float values[] { 0.0f, 0.5f, 1.0f };
    // Counts the rows that reached the end of the loop, so a row deleted from the table by
    // accident is noticed.
    int walked = 0;

    for (const auto& row : parameterRows)
    {
        SCOPED_TRACE (row.label);
        const auto controls = build (row.module, row.adsrView);
        // Fatal, because the next line indexes the list.
        ASSERT_LT (row.index, (int) controls.size());
        const auto& c = controls[(size_t) row.index];

        EXPECT_EQ (c.kind, row.kind);
        EXPECT_EQ (c.label, juce::String (row.label));
        EXPECT_EQ (c.modId, (int) row.id);
        EXPECT_EQ (c.midiKind, stemParameter);
        EXPECT_EQ (c.midiSub, (int) row.id);
        EXPECT_NEAR (c.defaultValue, row.defaultValue, 1.0e-6f);
        ASSERT_TRUE (velun::hasControlValue (c));
        EXPECT_EQ (c.row, row.row);

        // A fresh track for each row keeps a value written by one control from affecting the text
        // of another, as GRAIN SPEED and GRAIN SIZE do when synced.
        TrackReadout track;
        for (int i = 0; i < 3; ++i)
        {
            SCOPED_TRACE (values[i]);
            // Yields a row and a value but changes nothing itself; the track moves only when the
            // write is applied.
            const auto write = velun::getControlWrite (c, values[i]);
            EXPECT_EQ (write.row, row.row) << "row written";
            EXPECT_NEAR (write.value, row.fieldAt[i], 1.0e-5f) << "field written";
            apply (track, write);
            // Read from the field just stored. For DETUNE at 0.5 the field is 0, and (0 + 50) /
            // 100 gives 0.5 back.
            EXPECT_NEAR (velun::getControlValue (c, track), values[i], 1.0e-6f) << "value read back";
            if (*row.textAt[i] != 0)
                EXPECT_EQ (textOf (c, track), juce::String (row.textAt[i]));
        }
        ++walked;
    }

    // Knobs and faders with an LFO: 6 grain, 4 pitch & mix, 3 filter, 4 movement, 8 envelope, 4 noise.
    EXPECT_EQ (walked, 29);
}

// One track is shared by all steps, so each click acts on the state left by the one before, as in
// the running rack.
TEST (ModuleControlTable, SelectorsTogglesAndTabsCarryTheirTargetsAndSetTheirFields)
{
    TrackReadout track;

    const auto pitch = build (R::PitchMix);
    ASSERT_EQ (pitch.size(), 6u);
    EXPECT_EQ (pitch[4].kind, K::KeySelector);
    EXPECT_EQ (pitch[4].label, "TARGET KEY");
    EXPECT_EQ (pitch[4].midiKind, (int) velun::MidiTargetKind::TargetKey);
    // -1 marks a control without an LFO, unlike the knobs and faders, which carry their
    // parameter's id.
    EXPECT_EQ (pitch[4].modId, -1);
    EXPECT_EQ (pitch[5].kind, K::OctaveStepper);
    EXPECT_EQ (pitch[5].midiKind, 0) << "the stepper's halves offer the octave targets, not the stepper";
    EXPECT_EQ (pitch[5].modId, -1);

    const auto filter = build (R::AnalogFilter);
    // Three mode tabs followed by the three knobs, which is why the parameter table starts this
    // card at index 3.
    ASSERT_EQ (filter.size(), 6u);
    const char* modes[] { "LP", "HP", "BP" };
    for (int i = 0; i < 3; ++i)
    {
        const auto& tab = filter[(size_t) i];
        EXPECT_EQ (tab.kind, K::Toggle);
        EXPECT_EQ (tab.label, modes[i]);
        EXPECT_EQ (tab.midiKind, (int) velun::MidiTargetKind::FilterModeSelect);
        EXPECT_EQ (tab.midiSub, i);
        // A tab writes its own index whatever is selected now, so clicking the active tab again
        // leaves it on.
        const auto write = velun::getControlClickWrite (tab, track);
        EXPECT_EQ (write.row, trackrow::filterMode);
        EXPECT_EQ (write.value, (float) i);
        apply (track, write);
        // All three tabs are asked after each click: they read one field, so exactly the clicked
        // one may be lit.
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (velun::isControlOn (filter[(size_t) j], track), j == i);
    }

    const auto noise = build (R::CreativeNoise);
    // Four type tabs, the routing toggle and four knobs, in that order.
    ASSERT_EQ (noise.size(), 9u);
    const char* types[] { "TAPE", "VINYL", "RAIN", "STATIC" };
    for (int i = 0; i < 4; ++i)
    {
        const auto& tab = noise[(size_t) i];
        EXPECT_EQ (tab.label, types[i]);
        EXPECT_EQ (tab.midiKind, (int) velun::MidiTargetKind::NoiseTypeSelect);
        EXPECT_EQ (tab.midiSub, i);
        const auto write = velun::getControlClickWrite (tab, track);
        EXPECT_EQ (write.row, trackrow::noiseType);
        apply (track, write);
        // Fields are stored as floats; this reads the row as the whole number that the tabs stand
        // for.
        EXPECT_EQ (track.intField (trackrow::noiseType), i);
        EXPECT_TRUE (velun::isControlOn (tab, track));
    }

    const auto& routing = noise[4];
    EXPECT_EQ (routing.midiKind, (int) velun::MidiTargetKind::NoiseBypassFx);
    // A new track starts with the bypass on. This is fatal because the clicks below flip the flag,
    // and from another start each later expectation would be reversed.
    ASSERT_TRUE (track.flag (trackrow::noiseBypassFx));
    EXPECT_EQ (textOf (routing, track), "ADDITIVE");
    // Unlike a tab, the toggle's write depends on the track passed in: it is the opposite of the
    // current flag. The track must therefore be up to date at each click.
    apply (track, velun::getControlClickWrite (routing, track));
    EXPECT_FALSE (track.flag (trackrow::noiseBypassFx));
    EXPECT_FALSE (velun::isControlOn (routing, track));
    EXPECT_EQ (textOf (routing, track), "THRU FX");
    // The second click restores the first state, which shows a true toggle and not a one-way
    // switch.
    apply (track, velun::getControlClickWrite (routing, track));
    EXPECT_TRUE (track.flag (trackrow::noiseBypassFx));
}

// The view lives in two places: the track's field decides which tab is lit, and the context
// decides which knobs are built. A click changes only the field, so the caller has to rebuild with
// the matching context.
TEST (ModuleControlTable, TheAdsrTabsSelectTheView)
{
    ModuleControlContext context;
    // A default context gives the grain view, with two tabs and four knobs.
    const auto grainView = velun::buildModuleControls (R::AdsrEnvelope, card, context);
    ASSERT_EQ (grainView.size(), 6u);
    EXPECT_EQ (grainView[0].label, "GRAINS ADSR");
    EXPECT_EQ (grainView[1].label, "DRY TRACK ADSR");
    EXPECT_EQ (grainView[0].midiKind, 0);

    TrackReadout track;
    EXPECT_TRUE (velun::isControlOn (grainView[0], track));
    const auto write = velun::getControlClickWrite (grainView[1], track);
    EXPECT_EQ (write.row, trackrow::adsrTarget);
    EXPECT_EQ (write.value, 1.0f);
    apply (track, write);
    // The tabs come from the list built before the click. They still show the new state, because
    // being on is looked up in the track and not stored in the control.
    EXPECT_TRUE (velun::isControlOn (grainView[1], track));
    EXPECT_FALSE (velun::isControlOn (grainView[0], track));

    // The dry view puts DRY BLEND above the knobs and moves them 26 px down.
    context.adsrView = 1;
    const auto dryView = velun::buildModuleControls (R::AdsrEnvelope, card, context);
    // One more than in the grain view. The extra fader at index 2 shifts the knobs, so ATTACK is
    // at 3 here and at 2 there.
    ASSERT_EQ (dryView.size(), 7u);
    EXPECT_EQ (dryView[2].label, "DRY BLEND");
    // Both are ATTACK. The dry one is at y = 105, which puts the grain one at 79.
    EXPECT_FLOAT_EQ (dryView[3].bounds.getY() - grainView[2].bounds.getY(), 26.0f);
}

// The fader shares its field with DRY/WET on the pitch card but runs the other way: the field
// holds the wet share and the fader shows 1 minus it.
TEST (ModuleControlTable, DryBlendShowsTheDryShare)
{
    const auto controls = build (R::AdsrEnvelope, 1);
    const auto& blend = controls[2];
    EXPECT_EQ (blend.kind, K::HorizontalFader);
    EXPECT_EQ (blend.midiKind, 0);
    EXPECT_EQ (blend.modId, -1);
    // A dry share, so it corresponds to a stored wet value of 0.55.
    EXPECT_FLOAT_EQ (blend.defaultValue, 0.45f);

    EXPECT_EQ (blend.row, trackrow::trackDryWet);
    // A caller must check for -1 before storing. The row is still set on the control, since
    // reading the value needs it.
    EXPECT_EQ (velun::getControlWrite (blend, 0.5f).row, -1) << "written through the face's dry blend, not as a row";

    struct Case { float dryShare; const char* text; };
    // The muted text goes by the rounded percentage and not by an exact zero: 0.004 is 0.4 %,
    // which rounds to 0.
    const Case cases[] {
        { 0.02f, "2% DRY" }, { 0.2f, "20% DRY" }, { 0.0f, "0% (MUTED)" },
        { 0.004f, "0% (MUTED)" },   // rounds to 0 %
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        TrackReadout track;
        // Stored as the wet share: a dry share of 0.2 becomes 0.8 in the field and must come back
        // as 0.2.
        track.fields[trackrow::trackDryWet] = 1.0f - c.dryShare;
        EXPECT_NEAR (velun::getControlValue (blend, track), c.dryShare, 1.0e-6f);
        EXPECT_EQ (textOf (blend, track), juce::String (c.text));
    }
}

// Fields are set directly, without going through a control, so values that no knob could write,
// such as 30 dB, also reach the formatter.
TEST (ModuleControlTable, ValueTextsAtTheirEdges)
{
    TrackReadout track;
    const auto grain = build (R::GrainEngine);
    const auto pitch = build (R::PitchMix);
    const auto& gain = pitch[2];
    const auto& detune = pitch[3];

    // Points into the lists built above, which must stay alive and unchanged while the cases run.
    struct FieldText { int row; float value; const ModuleControl* control; const char* text; };
    // Near zero the sign is dropped: 0.04 rounds to 0.0 and shows no plus. At 12.5 the half rounds
    // away from zero to 13. The limits differ by text: gain stops at its range and GRAINS at 24,
    // while a percentage shows what is stored.
    const FieldText cases[] {
        { S::inputGainDb, 0.04f, &gain, "0.0dB" },
        { S::inputGainDb, -3.46f, &gain, "-3.5dB" },
        // from 10 dB the knob's value box is too narrow for the decimals: whole decibels, unit kept
        { S::inputGainDb, 12.5f, &gain, "+13dB" },
        { S::inputGainDb, 18.24f, &gain, "+18dB" },
        { S::inputGainDb, 30.0f, &gain, "+24dB" },       // stored out of range: shown at the limit
        { S::detuneCents, -0.4f, &detune, "0c" },
        { S::detuneCents, 0.5f, &detune, "+1c" },        // halves away from zero
        { S::detuneCents, -7.2f, &detune, "-7c" },
        { S::scatter, 1.5f, &grain[3], "150%" },         // percentages are not limited
        { S::grainAmount, 0.7f, &grain[0], "17" },       // round(16.1) + 1
        { S::grainAmount, 1.5f, &grain[0], "24" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The track is shared, but each case overwrites the one row its text reads, so earlier
        // cases leave no trace.
        track.fields[(size_t) c.row] = c.value;
        EXPECT_EQ (textOf (*c.control, track), juce::String (c.text));
    }

    // A stored volume beyond the range shows as stored, while the normalised value is limited.
    track.fields[trackrow::volume] = 1.5f;
    // The text is the field times 80: 1.5 * 80 = 120. The normalised value would be 1.5 / 1.25 =
    // 1.2 and is limited to 1, so that the fader stays on its track.
    EXPECT_EQ (textOf (pitch[0], track), "120");
    EXPECT_FLOAT_EQ (velun::getControlValue (pitch[0], track), 1.0f);
}

TEST (ModuleControlTable, GrainSpeedAndSizeFollowTheTempoWhenSynced)
{
    TrackReadout track;
    // With this flag set, the speed picks a note length and the grain size depends on that note
    // and the tempo.
    track.fields[trackrow::grainTempoSync] = 1.0f;
    track.fields[trackrow::grainSpeed] = 0.0f;     // normalised 0.5: row round(4.5) = 5
    const auto grain = build (R::GrainEngine);

    EXPECT_EQ (textOf (grain[1], track), "1/8D");

    // A tempo below 10 BPM reads as 10: a 1/8D grain is 4.5 s apart, the length is capped at 3.5 s.
    track.fields[trackrow::grainLength] = 0.0f;
    // At 10 BPM a beat lasts 6 s and a 1/8D is three quarters of it, hence the 4.5 s. Equal texts
    // at 5 and 10 BPM show the lower tempo limit.
    EXPECT_EQ (textOf (grain[2], track, 5.0f), "630ms");
    EXPECT_EQ (textOf (grain[2], track, 10.0f), "630ms");
    track.fields[trackrow::grainLength] = 1.0f;
    // The longest setting would otherwise follow the 4.5 s spacing, so this is where the cap
    // itself is visible.
    EXPECT_EQ (textOf (grain[2], track, 5.0f), "3.5s");

    // Fastest rate, 1/32 at 300 BPM: the length never drops below 18 ms.
    track.fields[trackrow::grainSpeed] = 1.0f;
    track.fields[trackrow::grainLength] = 0.0f;
    // At 300 BPM a beat is 200 ms and a 1/32 an eighth of it, 25 ms. The shortest setting takes
    // only a part of that, which falls under the floor.
    EXPECT_EQ (textOf (grain[2], track, 300.0f), "18ms");
    // An extreme tempo must end at the same floor instead of shrinking towards zero.
    EXPECT_EQ (textOf (grain[2], track, 1000.0f), "18ms");
}

TEST (ModuleControlTable, ControlsArePlacedOnTheCardAsLaidOut)
{
    // Card 300 x 238: inner rectangle (3, 3, 294, 232), so T = 3, X0 = 15, W0 = 270.
    struct Place { RackModuleType module; int adsrView, index; const char* label; juce::Rectangle<float> bounds, control; };
    // Columns divide W0 = 270. With three they are 90 wide, so REVERSE, last in the second row,
    // starts at 15 + 2 * 90 = 195 and its 50 px knob at 195 + (90 - 50) / 2 = 215. With four they
    // are 67.5 wide, so SPREAD starts at 15 + 3 * 67.5 = 217.5. The second fader follows the first
    // after 4 px: 15 + 46 + 4 = 65.
    const Place places[] {
        { R::GrainEngine, 0, 0, "GRAINS",  { 15, 46, 90, 80 },   { 35, 47, 50, 50 } },
        { R::GrainEngine, 0, 5, "REVERSE", { 195, 129, 90, 80 }, { 215, 130, 50, 50 } },
        // F = 0.165 * 270 = 44.55, limited to 46; kx = 15 + 92 + 10 = 117; kw = 0.44 * 168 = 73.92
        { R::PitchMix, 0, 0, "VOLUME",     { 15, 48, 46, 158 },  { 22, 64, 32, 102 } },
        { R::PitchMix, 0, 1, "DRY/WET",    { 65, 48, 46, 158 },  { 72, 64, 32, 102 } },
        { R::PitchMix, 0, 2, "GAIN",       { 117, 46, 73.92f, 80 }, { 128.96f, 47, 50, 50 } },
        // sx = 117 + 73.92 + 6 = 196.92; sw = max(285 - 196.92, 74) = 88.08
        { R::PitchMix, 0, 4, "TARGET KEY", { 196.92f, 57, 88.08f, 66 }, { 196.92f, 57, 88.08f, 66 } },
        { R::PitchMix, 0, 5, "OCTAVE",     { 196.92f, 135, 88.08f, 52 }, { 196.92f, 151, 88.08f, 34 } },
        // cx = 69, A = 216, cw = 90.72, rw = 62.64
        { R::AnalogFilter, 0, 2, "BP",     { 15, 175, 46, 25 },  { 15, 175, 46, 25 } },
        { R::AnalogFilter, 0, 3, "CUTOFF", { 69, 105, 90.72f, 114 }, { 80.36f, 106, 68, 68 } },
        { R::AnalogFilter, 0, 5, "WARMTH", { 222.36f, 117, 62.64f, 98 }, { 227.68f, 118, 52, 52 } },
        { R::Movement, 0, 3, "SPREAD",     { 217.5f, 57, 67.5f, 98 }, { 222.25f, 58, 58, 58 } },
        { R::AdsrEnvelope, 0, 1, "DRY TRACK ADSR", { 153, 48, 132, 23 }, { 153, 48, 132, 23 } },
        { R::AdsrEnvelope, 1, 2, "DRY BLEND", { 15, 76, 270, 24 }, { 89, 77, 110, 22 } },
        { R::AdsrEnvelope, 1, 3, "ATTACK", { 15, 105, 67.5f, 96 }, { 21.75f, 106, 54, 54 } },
        // nw = (270 - 100) / 4 = 42.5
        { R::CreativeNoise, 0, 3, "STATIC",   { 154.5f, 48, 42.5f, 23 }, { 154.5f, 48, 42.5f, 23 } },
        { R::CreativeNoise, 0, 4, "ADDITIVE", { 207, 48, 78, 23 }, { 207, 48, 78, 23 } },
        { R::CreativeNoise, 0, 5, "LEVEL",    { 15, 79, 67.5f, 96 }, { 21.75f, 80, 54, 54 } },
    };
    for (const auto& p : places)
    {
        SCOPED_TRACE (p.label);
        const auto controls = build (p.module, p.adsrView);
        ASSERT_LT (p.index, (int) controls.size());
        const auto& c = controls[(size_t) p.index];
        EXPECT_EQ (c.label, juce::String (p.label));
        // Compared with a tolerance, because widths such as 0.44 * 168 have no exact float value
        // and the layout may add them up in another order.
        EXPECT_TRUE (c.bounds.toDouble().getTopLeft().getDistanceFrom (p.bounds.toDouble().getTopLeft()) < 1.0e-3
                     && std::abs (c.bounds.getWidth() - p.bounds.getWidth()) < 1.0e-3f
                     && std::abs (c.bounds.getHeight() - p.bounds.getHeight()) < 1.0e-3f)
            << c.bounds.toString() << " vs " << p.bounds.toString();
        // The control area is the knob or track itself inside the bounds; its corner and width
        // show that it is centred in its column.
        EXPECT_TRUE (c.controlArea.toDouble().getTopLeft().getDistanceFrom (p.control.toDouble().getTopLeft()) < 1.0e-3
                     && std::abs (c.controlArea.getWidth() - p.control.getWidth()) < 1.0e-3f)
            << c.controlArea.toString() << " vs " << p.control.toString();
    }

    // A knob's caption sits under it; its value box and LFO badge are centred as a pair, the
    // value box wider under a knob of 64 px or more.
    const auto grains = build (R::GrainEngine)[0];
    EXPECT_EQ (grains.labelArea, juce::Rectangle<float> (15, 97.5f, 90, 12));
    // Box, gap and badge take 38 + 1 + 16 = 55 px, which leaves (90 - 55) / 2 = 17.5 on each side.
    // The box starts at 15 + 17.5 = 32.5 and the badge at 32.5 + 38 + 1 = 71.5.
    EXPECT_EQ (grains.valueArea, juce::Rectangle<float> (32.5f, 110, 38, 13));
    EXPECT_EQ (grains.badgeArea, juce::Rectangle<float> (71.5f, 109.5f, 16, 13.5f));
    const auto cutoff = build (R::AnalogFilter)[3];
    // The cutoff knob is 68 px, past the 64 px limit, while the 50 px knob above keeps the 38 px
    // box.
    EXPECT_FLOAT_EQ (cutoff.valueArea.getWidth(), 44.0f);
    const auto volume = build (R::PitchMix)[0];
    // A fader is too narrow for the pair, so its value box takes the full 46 px and the badge goes
    // below it, centred at 15 + (46 - 17) / 2 = 29.5.
    EXPECT_EQ (volume.valueArea, juce::Rectangle<float> (15, 170, 46, 13));
    EXPECT_EQ (volume.badgeArea, juce::Rectangle<float> (29.5f, 184, 17, 13));
}

TEST (ModuleControlTable, SmallCardsCollapsedCardsAndTheEffectsCardHaveNoControls)
{
    ModuleControlContext context;
    // Only the height varies, and the count alone is checked, since a card that is too small gives
    // an empty list and not a partial one.
    const auto count = [&context] (RackModuleType type, float height)
    { return velun::buildModuleControls (type, { 0, 0, 300, height }, context).size(); };

    EXPECT_EQ (count (R::Movement, 44.0f), 0u);      // collapsed
    // The 3 px border is taken off at top and bottom before the height is compared, so 125 - 6 =
    // 119 just fails and 126 - 6 = 120 just passes.
    EXPECT_EQ (count (R::Movement, 125.0f), 0u);     // inner height 119
    EXPECT_EQ (count (R::Movement, 126.0f), 4u);     // inner height 120
    EXPECT_EQ (count (R::CreativeFx, 232.0f), 0u);   // effect pods, not controls
    // A number that names no module must give an empty list, just as the title lookup below falls
    // back to a general word.
    EXPECT_EQ (count (static_cast<RackModuleType> (7), 232.0f), 0u);
    EXPECT_EQ (count (R::GrainEngine, 218.0f), 6u);

    EXPECT_EQ (velun::getRackModuleTitle (R::PitchMix), "PITCH & MIX");
    EXPECT_EQ (velun::getRackModuleTitle (R::CreativeFx), "CREATIVE FX RACK");
    EXPECT_EQ (velun::getRackModuleTitle (static_cast<RackModuleType> (9)), "MODULE");
}
