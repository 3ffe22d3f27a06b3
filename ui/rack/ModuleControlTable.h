#pragma once
// What each module card of the rack holds: every control of the six modules that have controls
// (the Creative FX card shows effect pods instead), in build order, with its place on the card,
// the TrackModId its LFO and value follow, its MIDI-learn target, the value a double-click
// restores, the functions that turn the stem's field into a normalised 0..1 value and back, and
// its value text. Pure data and arithmetic: no drawing and no components, so a card can copy
// each control into the widget it paints and hit-tests.
//
// Ranges, defaults and the field <-> normalised mappings come from the track parameter table
// (engine/TrackParameterTable.h), the same ones the LFOs and MIDI mappings use.

#include <cstddef>   // engine/RackModule.h uses size_t without including it

#include "engine/RackModule.h"
#include "engine/StemSlot.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>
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
    OctaveStepper   = 4,    // works on the stem's `octave` directly
    KeySelector     = 5     // works on `targetKey` and the detected root directly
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

    juce::Rectangle<float> bounds, controlArea, valueArea, badgeArea, labelArea;

    std::function<float (const StemSlot&)> getValue;            // normalised value
    std::function<void (StemSlot&, float)> setValue;            // one atomic exchange of the field
    std::function<juce::String (const StemSlot&)> formatValue;  // a toggle with one shows it instead of its label
    std::function<bool (const StemSlot&)> isOn;
    std::function<void (StemSlot&)> onClick;
};

/** What the controls need from outside the stem. */
struct ModuleControlContext
{
    /** Which ADSR view to build: 1 the dry track's envelope, anything else the grain envelope
        (the card passes the selected stem's `adsrTarget`, or 0 when there is none). */
    int adsrView = 0;

    /** The processor's effective tempo in BPM, read by the GRAIN SIZE text when the grain rate
        follows the tempo; empty reads as no tempo (the slowest rate). */
    std::function<float()> getEffectiveBpm;

    /** Called by the ADSR view tabs after they switched `adsrTarget`: the card then rebuilds
        its controls and the rack re-lays, since the two views differ in height. The tab's own
        function is among the controls being replaced, so the card should defer that rebuild. */
    std::function<void()> onAdsrViewChanged;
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
