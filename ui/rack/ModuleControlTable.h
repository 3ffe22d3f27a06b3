#pragma once
// What each module card of the rack holds: every control of the six modules that have controls
// (the Creative FX card shows effect pods instead), in build order, with its place on the card,
// the TrackModId its LFO and value follow, its MIDI-learn target, the value a double-click
// restores, the parameter row it reads and writes and the law that turns the row's field into a
// normalised 0..1 value, a value text and back. Pure data and arithmetic over a track's readout:
// no drawing, no components and no session, so a card can copy each control into the widget it
// paints and hit-tests, and write what a gesture gives through the session face.
//
// Ranges, defaults and the field <-> normalised mappings come from the track parameter rows
// (engine/TrackParameterRows.h), the same ones the LFOs and MIDI mappings use.

#include <cstddef>   // engine/RackModule.h uses size_t without including it

#include "engine/RackModule.h"
#include "processor/SessionFaceReadouts.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace velun
{

/** What a control is; the values are the widget kinds a card draws. */
enum class ModuleControlKind : int
{
    Knob            = 0,
    VerticalFader   = 1,
    HorizontalFader = 2,
    Toggle          = 3,    // toggle or tab button
    OctaveStepper   = 4,    // works on the track's `octave` row directly
    KeySelector     = 5     // works on `targetKey` and the detected root directly
};

/** How a control reads, shows and writes its row. The continuous laws are the engine's own
    (grain and dry-track envelopes, grain rate, filter and noise corners, pan rate), shown in
    their units. */
enum class ControlLaw : int
{
    None,           // the control has no row of its own (stepper, key selector)
    Percent,        // round(100·v) "%"
    UnitPercent,    // round(100·clamp(v)) "%": the scan speed runs one way only
    Bare,           // round(100·v), no unit
    VolumeBare,     // round(100·volume / 1.25): the field itself, not the limited value
    GrainCount,     // grain voices aimed at, 1..24
    GrainRate,      // a sync division with tempo sync, else a rate or period
    GrainSize,      // the grain length in time
    GainDb,         // fitted to the value box
    Cents,
    FilterHz,
    NoiseHz,
    PanRate,
    GrainAttack, GrainDecay, GrainRelease,
    DryAttack, DryDecay, DryRelease,
    SelectorTab,    // lights while its int row holds `tab`, stores `tab` when clicked
    Switch,         // a flag row a click flips; the text names the state (ADDITIVE / THRU FX)
    DryBlend        // the dry share of the dry/wet row, written through the face's dry blend
};

/** One control of a card. Rectangles are in the card's local coordinates; a kind uses only
    some of them (a toggle only bounds and controlArea). */
struct ModuleControl
{
    ModuleControlKind kind = ModuleControlKind::Knob;
    juce::String label;                 // caption, and the last part of the control's MIDI-learn name
    int modId = -1;                     // TrackModId; -1: no LFO
    int midiKind = 0;                   // MidiTargetKind offered in map mode; 0: none
    int midiSub = 0;
    float defaultValue = 0.5f;          // normalised, what a double-click restores

    int row = -1;                       // the parameter row it reads and writes; -1: none
    ControlLaw law = ControlLaw::None;
    int tab = 0;                        // SelectorTab: the value that lights it

    juce::Rectangle<float> bounds, controlArea, valueArea, badgeArea, labelArea;
};

/** A parameter write a gesture asks for: the row and the field value (row -1: nothing). */
struct ControlWrite
{
    int row = -1;
    float value = 0.0f;
};

/** Whether a control shows a normalised value (knobs and faders). */
bool hasControlValue (const ModuleControl&) noexcept;
/** The control's normalised value on the track. */
float getControlValue (const ModuleControl&, const TrackReadout&) noexcept;
/** The write that gives the control normalised value `v` (not for DryBlend: see the face). */
ControlWrite getControlWrite (const ModuleControl&, float v) noexcept;
/** What a click on a toggle writes: a tab its value, a switch the flag flipped. */
ControlWrite getControlClickWrite (const ModuleControl&, const TrackReadout&) noexcept;
/** Whether a toggle is lit. */
bool isControlOn (const ModuleControl&, const TrackReadout&) noexcept;
/** The control's value text at tempo `bpm` (a toggle: its caption, or its state for a switch). */
juce::String formatControlValue (const ModuleControl&, const TrackReadout&, float bpm);

/** What the controls need from outside the track. */
struct ModuleControlContext
{
    /** Which ADSR view to build: 1 the dry track's envelope, anything else the grain envelope
        (the card passes the selected track's `adsrTarget`, or 0 when there is none). */
    int adsrView = 0;
};

/** Inner height below which a card holds no controls (a collapsed card is 44 high). */
constexpr float minimumControlsInnerHeight = 120.0f;

/** The controls of one module card of the given local bounds, in build order. Empty for the
    Creative FX card, for an unknown type, and for a card whose inner height (bounds inset by 3)
    is below 120. Message thread. */
std::vector<ModuleControl> buildModuleControls (RackModuleType type, juce::Rectangle<float> cardLocalBounds,
                                                const ModuleControlContext& context);

/** The rectangles of a knob of diameter `knobSize` in `area`: the knob on top, its caption
    under it, then the value text and the LFO badge centred as a pair. */
void placeKnob (ModuleControl& control, juce::Rectangle<float> area, float knobSize);

/** The rectangles of a vertical fader at x with the given width, on a card whose inner
    rectangle starts at `innerTop`. */
void placeVerticalFader (ModuleControl& control, float x, float width, float innerTop);

/** The upper-case title of a module's card ("GRAIN ENGINE" ... "CREATIVE NOISE"), "MODULE"
    for an unknown type. */
juce::String getRackModuleTitle (RackModuleType type);

} // namespace velun
