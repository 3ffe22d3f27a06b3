/*
 * Lays out the controls of a rack card and gives each one its parameter row, MIDI target and text
 * rule. buildModuleControls finds the usable frame and calls the builder for the module, which
 * fills a list of ModuleControl records from the tables at the top. The other functions take such
 * a record with a track readout and return its value, its text or whether it is lit. A change is
 * returned as a ControlWrite for the caller to apply, so nothing here alters the track. A
 * control's law decides how it is read, written and shown.
 */
#include "ui/rack/ModuleControlTable.h"

#include "engine/DspHelpers.h"
#include "engine/ModulationLaws.h"
#include "engine/ParameterLaws.h"
#include "processor/MidiMapping.h"
#include "ui/FittedText.h"
#include "ui/rack/RackValueText.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

namespace velun
{

namespace
{
/** One knob or vertical fader: caption, parameter and text; place and kind come from its module. */
struct ParameterControl
{
    // Points at a string literal from the tables below, so it stays valid for the life of the
    // program.
    const char* label;
    TrackModId id;
    // Becomes the law of the finished control, which formatValueText later switches on.
    ControlLaw text;
};

using M = TrackModId;
using T = ControlLaw;

// The order is the layout: the first three knobs form the upper row of the card, the last three
// the lower.
constexpr ParameterControl grainKnobs[] {
    { "GRAINS", M::GrainAmount, T::GrainCount },   { "GRAIN SPEED", M::GrainSpeed, T::GrainRate },
    { "GRAIN SIZE", M::GrainLength, T::GrainSize }, { "SCATTER", M::Scatter, T::Percent },
    { "JITTER", M::GrainJitter, T::Percent },       { "REVERSE", M::ReverseChance, T::Percent },
};
constexpr ParameterControl pitchFaders[] { { "VOLUME", M::Volume, T::VolumeBare }, { "DRY/WET", M::TrackDryWet, T::Percent } };
// GAIN is placed above DETUNE; buildPitchMix picks them by index.
constexpr ParameterControl pitchKnobs[] { { "GAIN", M::InputGainDb, T::GainDb }, { "DETUNE", M::DetuneCents, T::Cents } };
constexpr ParameterControl filterKnobs[] {
    { "CUTOFF", M::FilterCutoff, T::FilterHz }, { "RESO", M::FilterResonance, T::Bare }, { "WARMTH", M::FilterDrive, T::Bare },
};
constexpr ParameterControl movementKnobs[] {
    { "PLAYHEAD", M::ScanSpeed, T::UnitPercent }, { "AUTO-PAN", M::AutoPan, T::Percent },
    { "PAN SPEED", M::PanSpeed, T::PanRate },     { "SPREAD", M::StereoSpread, T::Percent },
};
constexpr ParameterControl grainEnvelopeKnobs[] {
    { "ATTACK", M::GrainAttack, T::GrainAttack },    { "DECAY", M::GrainDecay, T::GrainDecay },
    { "SUSTAIN", M::GrainSustain, T::Percent },      { "RELEASE", M::GrainRelease, T::GrainRelease },
};
constexpr ParameterControl dryEnvelopeKnobs[] {
    { "ATTACK", M::TrackAttack, T::DryAttack },      { "DECAY", M::TrackDecay, T::DryDecay },
    { "SUSTAIN", M::TrackSustain, T::Percent },      { "RELEASE", M::TrackRelease, T::DryRelease },
};
constexpr ParameterControl noiseKnobs[] {
    { "LEVEL", M::NoiseLevel, T::Bare },  { "CRACKLE", M::NoiseCrackle, T::Bare },
    { "FREQ", M::NoiseCutoff, T::NoiseHz }, { "SHAPE", M::NoiseShape, T::Bare },
};

constexpr const char* filterModeLabels[] { "LP", "HP", "BP" };
// A label's position here is also the value its tab writes to the noise type row.
constexpr const char* noiseTypeLabels[] { "TAPE", "VINYL", "RAIN", "STATIC" };

/** The DRY BLEND fader's double-click and the value it returns to when unmuted: 45 % dry. */
constexpr float dryBlendDefault = 0.45f;

juce::String percentText (double x) { return formatRounded (100.0 * x) + "%"; }

/** The GAIN text, fullest form first: from 10 dB up general notation with six significant
    digits ("+14.222dB"), then one decimal, then whole decibels; below 10 dB one decimal. */
juce::StringArray gainTextForms (float g)
{
    // Works on the magnitude, limited to 24, to choose the form. Anything under 0.05 would print
    // as zero with a stray sign, so it gets a plain "0.0dB".
    const float m = (g > 24.0f || g < -24.0f) ? 24.0f : std::abs (g);
    if (m < 0.05f)
        return { "0.0dB" };

    const float c = std::clamp (g, -24.0f, 24.0f);
    // Negative numbers bring their own minus, so a sign is added for positive ones alone.
    const juce::String sign (c > 0.0f ? "+" : "");
    if (m < 10.0f)
        return { sign + juce::String (c, 1) + "dB" };

    // general notation, six significant digits: 12.5, 18.24, 24
    std::ostringstream out;
    // The classic locale guarantees a decimal point and no digit grouping, whatever locale the
    // host has set.
    out.imbue (std::locale::classic());
    out << c;
    juce::StringArray forms { sign + juce::String (out.str()) + "dB" };
    // 14.222 gives "+14.222dB", "+14.2dB" and "+14dB". For 12 the whole-number form equals the
    // first one, so skipping duplicates leaves just "+12dB" and "+12.0dB".
    forms.addIfNotAlreadyThere (sign + juce::String (c, 1) + "dB");
    forms.addIfNotAlreadyThere (sign + formatRounded (c) + "dB");
    return forms;
}

juce::String grainSizeText (const TrackReadout& r, float lengthValue, float bpm)
{
    // The length of a grain is worked out from the grain rate too, so this text needs the GRAIN
    // SPEED field and the tempo sync flag as well as the knob's own value.
    const float speed = clamp01 (trackBaseFromField (TrackBaseMapping::Bipolar, r.field (trackrow::grainSpeed)));
    const double rate = grainRatePerSecond (speed, r.flag (trackrow::grainTempoSync), bpm);
    return formatDurationSec ((float) nominalGrainSeconds (lengthValue, rate));
}

// Gets the value twice: `field` as the track stores it and `v` as the control's position. VOLUME,
// GAIN and DETUNE are shown from the stored field, the others from the position.
juce::String formatValueText (ControlLaw text, const TrackReadout& r, float field, float v, float bpm, float valueBoxWidth)
{
    switch (text)
    {
        case T::Percent:      return percentText (v);
        case T::UnitPercent:  return percentText (clamp01 (v));
        case T::Bare:         return formatRounded (100.0 * v);
        // A stored volume of 1.25 reads as 100, so a stored 1.0 shows 80.
        case T::VolumeBare:   return formatRounded (100.0 * field / 1.25);
        // Maps 0..1 to 1..24 grains: 0.3 * 23 = 6.9 rounds to 7 and shows 8. The inner limit of 23
        // keeps the result at 24 or below.
        case T::GrainCount:   return juce::String (std::min (roundHalfAway (clamp01 (v) * 23.0), 23) + 1);
        case T::GrainRate:
            if (r.flag (trackrow::grainTempoSync))
                return grainSyncDivisions[(size_t) syncDivisionIndex (v)].label;
            // Synced rates have returned already, so the free rate is requested explicitly.
            return formatRateOrPeriod ((float) grainRatePerSecond (v, false, bpm));
        case T::GrainSize:    return grainSizeText (r, v, bpm);
        // "+14.222dB" is wider than the knob's value box: fewer digits rather than a lost unit
        case T::GainDb:       return firstThatFits (gainTextForms (field), knobValueFont (true), valueBoxWidth);
        case T::Cents:
        {
            // The sign is decided after rounding, so 0.3 cents reads "0c" and not "+0c".
            const auto n = formatRounded (field);
            return (n.getIntValue() > 0 ? "+" : "") + n + "c";
        }
        case T::FilterHz:     return formatHz ((float) filterCutoffHz (v));
        case T::NoiseHz:      return formatHz ((float) noiseCutoffHz (v));
        case T::PanRate:      return formatRateOrPeriod ((float) autoPanRateHz (v));
        case T::GrainAttack:  return formatDurationSec ((float) grainAttackSeconds (v));
        case T::GrainDecay:   return formatDurationSec ((float) grainDecaySeconds (v));
        case T::GrainRelease: return formatDurationSec ((float) grainReleaseSeconds (v));
        case T::DryAttack:    return formatDurationSec ((float) dryAttackSeconds (v));
        case T::DryDecay:     return formatDurationSec ((float) dryDecaySeconds (v));
        case T::DryRelease:   return formatDurationSec ((float) dryReleaseSeconds (v));
        // These laws have no numeric text here; formatControlValue deals with them before it calls
        // this function.
        case T::None:
        case T::SelectorTab:
        case T::Switch:
        case T::DryBlend:     break;
    }
    return {};
}

/** A knob or fader bound to its parameter row: the default, the row and the law. */
ModuleControl makeParameterControl (ModuleControlKind kind, const ParameterControl& p)
{
    // The mod id leads to the parameter row, so the tables above need no row of their own.
    const int row = trackParameterRowOfModId (toIndex (p.id));
    const auto* info = getTrackParameterInfo (row);
    jassert (info != nullptr && info->type == TrackParameterType::Float);   // every control here is a float row

    ModuleControl c;
    c.kind = kind;
    c.label = p.label;
    c.modId = toIndex (p.id);
    c.midiKind = (int) MidiTargetKind::StemParameter;
    // The MIDI target of a knob or fader is numbered by its mod id.
    c.midiSub = c.modId;
    c.row = row;
    c.law = p.text;
    // Converted to the same scale as getControlValue, so the default can be compared with, or put
    // in place of, a control's value directly.
    c.defaultValue = info != nullptr ? trackBaseFromField (info->mapping, info->defaultValue) : 0.0f;
    return c;
}

ModuleControl makeKnob (const ParameterControl& p, juce::Rectangle<float> area, float knobSize)
{
    auto c = makeParameterControl (ModuleControlKind::Knob, p);
    placeKnob (c, area, knobSize);
    return c;
}

/** A toggle or tab whose bounds are its button. */
ModuleControl makeToggle (juce::String label, juce::Rectangle<float> area, MidiTargetKind midiKind, int midiSub)
{
    ModuleControl c;
    c.kind = ModuleControlKind::Toggle;
    c.label = std::move (label);
    c.midiKind = (int) midiKind;
    c.midiSub = midiSub;
    // There is no separate caption area: the label belongs inside the button, and the whole of it
    // can be clicked.
    c.bounds = c.controlArea = area;
    return c;
}

/** A toggle that lights while an int row holds `index` and sets it to `index` when clicked. */
ModuleControl makeSelectorTab (juce::String label, juce::Rectangle<float> area, MidiTargetKind midiKind, int index, int row)
{
    // The index serves twice, as the sub-target for MIDI and as the value that the tab stands for.
    auto c = makeToggle (std::move (label), area, midiKind, index);
    c.row = row;
    c.law = ControlLaw::SelectorTab;
    c.tab = index;
    return c;
}

// The card's inner top edge, and the left edge and width of its content. Builders measure down
// from T and across from X0.
struct CardFrame
{
    float T, X0, W0;
};

void buildGrainEngine (std::vector<ModuleControl>& out, CardFrame f)
{
    // Three columns by two rows: knob 4 lands in column 1 of the second row. The rows are 83 px
    // apart and 80 px high, which leaves a 3 px gap.
    const float c = f.W0 / 3.0f;
    for (int i = 0; i < 6; ++i)
    {
        const float y = f.T + (i < 3 ? 43.0f : 126.0f);
        out.push_back (makeKnob (grainKnobs[i], { f.X0 + (float) (i % 3) * c, y, c, 80.0f }, 50.0f));
    }
}

void buildPitchMix (std::vector<ModuleControl>& out, CardFrame f)
{
    // The columns are worked out from left to right, each from the one before. With X0 = 15 and W0
    // = 300, F is 49.5, kx is 124, kw is 84 and sx is 214, which leaves 101 px for the key and
    // octave column.
    const float F = std::clamp (0.165f * f.W0, 46.0f, 58.0f);
    // Two faders, the 4 px gap between them and 6 px before the knobs.
    const float kx = f.X0 + 2.0f * F + 10.0f;
    const float kw = 0.44f * (f.X0 + f.W0 - kx);
    const float sx = kx + kw + 6.0f;
    // The key and octave controls keep at least 74 px even where the card leaves less.
    const float sw = std::max (f.X0 + f.W0 - sx, 74.0f);

    for (int i = 0; i < 2; ++i)
    {
        auto fader = makeParameterControl (ModuleControlKind::VerticalFader, pitchFaders[i]);
        placeVerticalFader (fader, f.X0 + (float) i * (F + 4.0f), F, f.T);
        out.push_back (std::move (fader));
    }
    out.push_back (makeKnob (pitchKnobs[0], { kx, f.T + 43.0f, kw, 80.0f }, 50.0f));
    out.push_back (makeKnob (pitchKnobs[1], { kx, f.T + 126.0f, kw, 80.0f }, 50.0f));

    // Has no parameter row or law, so the value, write and text functions do not apply to it.
    ModuleControl key;
    key.kind = ModuleControlKind::KeySelector;
    key.label = "TARGET KEY";
    key.midiKind = (int) MidiTargetKind::TargetKey;
    key.bounds = key.controlArea = { sx, f.T + 54.0f, sw, 66.0f };
    out.push_back (std::move (key));

    // Its two halves offer the octave down and up targets; the stepper itself offers none.
    ModuleControl octave;
    octave.kind = ModuleControlKind::OctaveStepper;
    octave.label = "OCTAVE";
    octave.bounds = { sx, f.T + 132.0f, sw, 52.0f };
    octave.labelArea = { sx, f.T + 132.0f, sw, 13.0f };
    octave.controlArea = { sx, f.T + 148.0f, sw, 34.0f };
    out.push_back (std::move (octave));
}

void buildAnalogFilter (std::vector<ModuleControl>& out, CardFrame f)
{
    // The mode tabs stand in a column 46 px wide at the left; with an 8 px gap the knobs start at
    // 54.
    for (int i = 0; i < 3; ++i)
        out.push_back (makeSelectorTab (filterModeLabels[i], { f.X0, f.T + 106.0f + 33.0f * (float) i, 46.0f, 25.0f },
                                        MidiTargetKind::FilterModeSelect, i, trackrow::filterMode));

    const float cx = f.X0 + 54.0f;
    const float A = f.W0 - 54.0f;
    // CUTOFF takes 42 % of the remaining width for its larger knob and the other two share the
    // rest equally. With W0 = 300 that is 103 px and twice 71 px.
    const float cw = 0.42f * A;
    const float rw = (A - cw) / 2.0f;
    out.push_back (makeKnob (filterKnobs[0], { cx, f.T + 102.0f, cw, 114.0f }, 68.0f));
    out.push_back (makeKnob (filterKnobs[1], { cx + cw, f.T + 114.0f, rw, 98.0f }, 52.0f));
    out.push_back (makeKnob (filterKnobs[2], { cx + cw + rw, f.T + 114.0f, rw, 98.0f }, 52.0f));
}

// Taking the array by reference with its size makes a table of any other length a compile error,
// which matches the fixed division by four.
void buildKnobRow (std::vector<ModuleControl>& out, const ParameterControl (&knobs)[4], CardFrame f, float y, float height,
                   float knobSize)
{
    const float c = f.W0 / 4.0f;
    for (int k = 0; k < 4; ++k)
        out.push_back (makeKnob (knobs[k], { f.X0 + (float) k * c, y, c, height }, knobSize));
}

/** The DRY BLEND fader: the dry share of the Pitch & Mix DRY/WET field, mute-able. */
ModuleControl makeDryBlend (CardFrame f)
{
    ModuleControl c;
    c.kind = ModuleControlKind::HorizontalFader;
    c.label = "DRY BLEND";
    // Shares its row with the DRY/WET fader of Pitch & Mix, so moving either one moves both, in
    // opposite directions: a field of 0.55 is 45 % dry.
    c.row = trackrow::trackDryWet;
    c.law = ControlLaw::DryBlend;
    c.defaultValue = dryBlendDefault;
    c.bounds = { f.X0, f.T + 73.0f, f.W0, 24.0f };
    c.labelArea = { f.X0, f.T + 73.0f, 72.0f, 24.0f };
    // Starts 2 px after the label and ends 4 px before the value box: with W0 = 300 it runs from
    // 74 to 214 and the value starts at 218.
    c.controlArea = { f.X0 + 74.0f, f.T + 74.0f, std::max (f.W0 - 160.0f, 56.0f), 22.0f };
    c.valueArea = { f.X0 + f.W0 - 82.0f, f.T + 73.0f, 82.0f, 24.0f };
    return c;
}

void buildAdsrEnvelope (std::vector<ModuleControl>& out, CardFrame f, const ModuleControlContext& context)
{
    // The layout follows the context, while the tabs light from the track's own row. Any view
    // number other than 1 gives the grain envelope.
    const bool dryView = context.adsrView == 1;
    const float tw = (f.W0 - 6.0f) / 2.0f;
    // the view tabs offer no MIDI target; the card rebuilds its controls when they switch the view
    out.push_back (makeSelectorTab ("GRAINS ADSR", { f.X0, f.T + 45.0f, tw, 23.0f }, MidiTargetKind::None, 0, trackrow::adsrTarget));
    out.push_back (makeSelectorTab ("DRY TRACK ADSR", { f.X0 + tw + 6.0f, f.T + 45.0f, tw, 23.0f }, MidiTargetKind::None, 1,
                                    trackrow::adsrTarget));

    if (dryView)
        out.push_back (makeDryBlend (f));
    // the dry view's fader pushes the knobs 26 px down
    buildKnobRow (out, dryView ? dryEnvelopeKnobs : grainEnvelopeKnobs, f, f.T + (dryView ? 102.0f : 76.0f), 96.0f, 54.0f);
}

void buildCreativeNoise (std::vector<ModuleControl>& out, CardFrame f)
{
    // The 100 px are the 78 px routing button, three gaps of 4 between the tabs and 10 before the
    // button. With W0 = 300 each tab is 50 px wide, the last ends at 212 and the button starts at
    // 222.
    const float nw = (f.W0 - 100.0f) / 4.0f;
    for (int i = 0; i < 4; ++i)
        out.push_back (makeSelectorTab (noiseTypeLabels[i], { f.X0 + (float) i * (nw + 4.0f), f.T + 45.0f, nw, 23.0f },
                                        MidiTargetKind::NoiseTypeSelect, i, trackrow::noiseType));

    auto routing = makeToggle ("ADDITIVE", { f.X0 + f.W0 - 78.0f, f.T + 45.0f, 78.0f, 23.0f }, MidiTargetKind::NoiseBypassFx, 0);
    routing.row = trackrow::noiseBypassFx;
    // As a switch, the button flips its row on a click, unlike the tabs beside it, which write a
    // fixed index.
    routing.law = ControlLaw::Switch;
    out.push_back (std::move (routing));

    buildKnobRow (out, noiseKnobs, f, f.T + 76.0f, 96.0f, 54.0f);
}
} // namespace

//==============================================================================
bool hasControlValue (const ModuleControl& c) noexcept
{
    // The kind alone is not enough: a knob or fader that has not been bound to a row has no value
    // to read.
    return (c.kind == ModuleControlKind::Knob || c.kind == ModuleControlKind::VerticalFader
            || c.kind == ModuleControlKind::HorizontalFader) && c.row >= 0;
}

float getControlValue (const ModuleControl& c, const TrackReadout& r) noexcept
{
    // Handled before the table lookup because the fader shows the complement of the field, which
    // the row's mapping knows nothing about.
    if (c.law == ControlLaw::DryBlend)
        return clamp01 (1.0f - r.field (c.row));
    const auto* info = getTrackParameterInfo (c.row);
    return info != nullptr ? trackBaseFromField (info->mapping, r.field (c.row)) : 0.0f;
}

ControlWrite getControlWrite (const ModuleControl& c, float v) noexcept
{
    const auto* info = getTrackParameterInfo (c.row);
    // DRY BLEND has a value but gets an empty write here, as do buttons and unknown rows.
    if (info == nullptr || c.law == ControlLaw::DryBlend || ! hasControlValue (c))
        return {};
    // Goes the opposite way to getControlValue, through the same mapping of the row.
    return { c.row, trackFieldFromBase (info->mapping, v) };
}

ControlWrite getControlClickWrite (const ModuleControl& c, const TrackReadout& r) noexcept
{
    switch (c.law)
    {
        // Clicking a tab that is already lit writes the same index again. The index travels as a
        // float because ControlWrite carries one type for every row.
        case ControlLaw::SelectorTab: return { c.row, (float) c.tab };
        case ControlLaw::Switch:      return { c.row, r.flag (c.row) ? 0.0f : 1.0f };
        default:                      return {};
    }
}

bool isControlOn (const ModuleControl& c, const TrackReadout& r) noexcept
{
    switch (c.law)
    {
        // Compares with the stored index, so at most one tab of a group is lit, and none if the
        // row holds a number outside the group.
        case ControlLaw::SelectorTab: return r.intField (c.row) == c.tab;
        case ControlLaw::Switch:      return r.flag (c.row);
        default:                      return false;
    }
}

juce::String formatControlValue (const ModuleControl& c, const TrackReadout& r, float bpm)
{
    switch (c.law)
    {
        case ControlLaw::None:        return {};
        case ControlLaw::SelectorTab: return c.label;
        // additive: the noise joins after the effects
        case ControlLaw::Switch:      return r.flag (c.row) ? "ADDITIVE" : "THRU FX";
        case ControlLaw::DryBlend:
        {
            // Limited before rounding, since a wild field value would not fit in an int. A field
            // of 0.55 gives "45% DRY"; 0.996 leaves 0.4 %, which rounds to 0 and reads as muted.
            const int n = roundHalfAway (std::clamp (100.0 * (1.0 - (double) r.field (c.row)), -1.0e9, 1.0e9));
            return n <= 0 ? juce::String ("0% (MUTED)") : juce::String (n) + "% DRY";
        }
        default:
        {
            const float field = r.field (c.row);
            // The value box width limits how many digits GAIN may show, so the control must have
            // been placed before its text is requested.
            return formatValueText (c.law, r, field, getControlValue (c, r), bpm, c.valueArea.getWidth());
        }
    }
}

// Stacks the knob, its caption and a row with value box and badge from the top of the area. This
// takes s + 27 px, so a 50 px knob fits an 80 px area with 3 px to spare.
void placeKnob (ModuleControl& c, juce::Rectangle<float> area, float s)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth();
    const float cx = x + w / 2.0f;
    const float b = s >= 64.0f ? 44.0f : 38.0f;   // value box; wider under the big knobs
    // The value box, a 1 px gap and the 16 px badge are centred as one pair. Around a centre of 50
    // with a 38 px box, the pair starts at 22.5 and the badge ends at 77.5.
    const float pairLeft = cx - (b + 17.0f) / 2.0f;

    c.bounds = area;
    c.controlArea = { cx - s / 2.0f, y + 1.0f, s, s };
    c.labelArea = { x, y + s + 1.5f, w, 12.0f };
    c.valueArea = { pairLeft, y + s + 14.0f, b, 13.0f };
    c.badgeArea = { pairLeft + b + 1.0f, y + s + 13.5f, 16.0f, 13.5f };
}

// Unlike placeKnob this takes the card's top edge T, not an area, because the heights are fixed:
// caption at 45, track from 61 to 163, value at 167 and badge at 181, all within the 158 px of the
// bounds.
void placeVerticalFader (ModuleControl& c, float x, float width, float T)
{
    c.bounds = { x, T + 45.0f, width, 158.0f };
    c.labelArea = { x, T + 45.0f, width, 12.0f };
    c.controlArea = { x + (width - 32.0f) / 2.0f, T + 61.0f, 32.0f, 102.0f };
    c.valueArea = { x, T + 167.0f, width, 13.0f };
    c.badgeArea = { x + (width - 17.0f) / 2.0f, T + 181.0f, 17.0f, 13.0f };
}

std::vector<ModuleControl> buildModuleControls (RackModuleType type, juce::Rectangle<float> cardLocalBounds,
                                                const ModuleControlContext& context)
{
    std::vector<ModuleControl> controls;

    // Takes 3 px off each side of the card. The sizes stop at zero, so a tiny card fails the
    // height test below instead of producing a negative rectangle.
    const juce::Rectangle<float> inner (cardLocalBounds.getX() + 3.0f, cardLocalBounds.getY() + 3.0f,
                                        std::max (cardLocalBounds.getWidth() - 6.0f, 0.0f),
                                        std::max (cardLocalBounds.getHeight() - 6.0f, 0.0f));
    // A card that is too low gets an empty list rather than controls that overlap or stick out, so
    // callers must expect no controls.
    if (inner.getHeight() < minimumControlsInnerHeight)
        return controls;

    // Leaves another 12 px at the left and right: a card 330 px wide at x = 0 gives X0 = 15 and W0
    // = 300.
    const CardFrame frame { inner.getY(), inner.getX() + 12.0f, inner.getWidth() - 24.0f };
    switch (type)
    {
        case RackModuleType::GrainEngine:   buildGrainEngine (controls, frame); break;
        case RackModuleType::PitchMix:      buildPitchMix (controls, frame); break;
        case RackModuleType::AnalogFilter:  buildAnalogFilter (controls, frame); break;
        // Movement is a single row of four knobs, so it uses the shared row builder directly.
        case RackModuleType::Movement:      buildKnobRow (controls, movementKnobs, frame, frame.T + 54.0f, 98.0f, 58.0f); break;
        case RackModuleType::AdsrEnvelope:  buildAdsrEnvelope (controls, frame, context); break;
        case RackModuleType::CreativeNoise: buildCreativeNoise (controls, frame); break;
        case RackModuleType::CreativeFx:    // effect pods, not controls
        default:                            break;
    }
    return controls;
}

juce::String getRackModuleTitle (RackModuleType type)
{
    switch (type)
    {
        case RackModuleType::GrainEngine:   return "GRAIN ENGINE";
        case RackModuleType::PitchMix:      return "PITCH & MIX";
        case RackModuleType::CreativeFx:    return "CREATIVE FX RACK";
        case RackModuleType::AnalogFilter:  return "ANALOG FILTER";
        case RackModuleType::Movement:      return "MOVEMENT";
        case RackModuleType::AdsrEnvelope:  return "ADSR ENVELOPE";
        case RackModuleType::CreativeNoise: return "CREATIVE NOISE";
    }
    // Reached only by a value that matches no enumerator, such as one cast from a bad number.
    return "MODULE";
}

} // namespace velun
