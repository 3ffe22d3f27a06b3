#pragma once
// The vocabulary of MIDI mappings: what a mapping drives and where it listens, one mapping slot,
// and the copy of the slots the window paints from. Plain values: the window may see them
// without seeing the mapping engine.

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <cstdint>

namespace velun
{
/** What a mapping drives. Stored as a plain int in MidiTarget::kind and in the tree. */
enum class MidiTargetKind : int
{
    None             = 0,
    TransportToggle  = 1,
    TransportPlay    = 2,
    TransportPause   = 3,
    TransportStop    = 4,
    WavRecord        = 5,
    HostSync         = 6,
    PreviewPlay      = 7,
    TuningReference  = 8,
    MasterVolume     = 9,
    StemMute         = 10,
    StemSolo         = 11,
    SelectStem       = 12,
    LoopMode         = 13,
    RegionStart      = 14,
    RegionEnd        = 15,
    PlayheadPosition = 16,
    ModulePower      = 17,
    StemParameter    = 18,
    TargetKey        = 19,
    OctaveDown       = 20,
    OctaveUp         = 21,
    FilterModeSelect = 22,
    AdsrTargetSelect = 23,
    NoiseTypeSelect  = 24,
    NoiseBypassFx    = 25,
    RandomizeTrigger = 26,
    RandomizeModule  = 27,
    MasterTempo      = 28,
    TapTempo         = 29,
    GrainTempoSync   = 30,
    RawBypass        = 31
};

constexpr int numMidiTargetKinds = 32;

/** Where a mapping listens. Stored as a plain int in MidiMappingEntry::srcKind. */
enum class MidiSourceKind : int
{
    Cc            = 0, // one controller number
    Note          = 1, // note-ons of one note number
    PitchBend     = 2, // the pitch wheel
    KeyboardPitch = 3  // every note-on: sets the stem's target key from the note
};

/** Kinds that take a 0..1 value from a controller or the pitch wheel. */
bool isMidiContinuousKind (int kind) noexcept;
/** Kinds that take a 0..1 value from a note's velocity (loop mode and target key step instead). */
bool isMidiNoteContinuousKind (int kind) noexcept;

//==============================================================================
/** One mappable control: {kind, stem (-1 = whichever stem is selected), sub}. */
struct MidiTarget
{
    int kind = 0; // MidiTargetKind
    int stem = -1;
    int sub = 0;  // module type (17, 27), TrackModId (18) or mode value (22, 23, 24)

    bool operator== (const MidiTarget& o) const noexcept { return kind == o.kind && stem == o.stem && sub == o.sub; }
    bool operator!= (const MidiTarget& o) const noexcept { return ! (*this == o); }

    juce::ValueTree toValueTree (const juce::Identifier& type) const;
    /** Defaults kind 0, stem -1, sub 0; no clamps. An invalid tree gives the empty target. */
    static MidiTarget fromValueTree (const juce::ValueTree& tree);
};

//==============================================================================
/** One mapping slot. Trivially copyable so the tree writer can snapshot all slots quickly. */
struct MidiMappingEntry
{
    bool active = false;
    int srcKind = 0;       // MidiSourceKind
    int channel = 0;       // 1..16, 0 = any
    int number = 0;        // controller or note number (0 for pitch wheel and keyboard pitch)
    bool inverted = false; // the value is used as 1 - x
    MidiTarget target;

    // audio-thread state of a controller source
    int lastValue = -1;           // last controller value, -1 none
    bool sawIntermediate = false; // a value strictly between 0 and 127 was seen: a knob, not a button
    uint32_t lastPressMs = 0;     // millisecond counter of the last button press

    /** "CC 74 (Ch 1)", "Note C3 #60 (All Ch)", "Pitch Bend (All Ch)", ...; "Unmapped" when inactive. */
    juce::String getDetailedSourceText() const;
    /** "CC74", "C2:CC74", "C3", "PB", "KEYS"; empty when inactive. */
    juce::String getShortBadgeText() const;
    /** 60 gives "C3", 0 "C-2", 127 "G8"; n is clamped to 0..127. */
    static juce::String noteNumberToName (int n);
};

//==============================================================================
/** What the window shows of the mappings: a copy of the slots and the learn state that it reads
    without the engine's lock, so painting never makes the audio thread drop a MIDI buffer. */
struct MidiMappingView
{
    std::array<MidiMappingEntry, 128> entries {};
    MidiTarget learnTarget;
    bool learnArmed = false;
    int activeCount = 0;      // active slots
    int64_t editVersion = 0;  // the engine's editVersion this copy was taken at

    /** Same rule as MidiMappingEngine::findMappingForTarget, on this copy. */
    bool findMappingForTarget (const MidiTarget& target, int selectedStem, MidiMappingEntry& out) const;
};

} // namespace velun
