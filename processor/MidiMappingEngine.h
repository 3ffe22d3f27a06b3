#pragma once
// MIDI mappings: 128 fixed slots that bind controllers, notes and the pitch wheel to the
// controls of the window, the learn protocol that fills them, their "MidiMappings" tree,
// and the audio-thread pass that turns incoming messages into parameter writes and
// posted commands.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace velun
{
class StemSlot;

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

/** Bits of MidiMappingEngine::pendingCommands, carried out on the message thread. */
namespace midiCommandBits
{
    constexpr int transportToggle = 1;
    constexpr int transportPlay   = 2;
    constexpr int transportPause  = 4;
    constexpr int transportStop   = 8;
    constexpr int wavRecord       = 16;
    constexpr int randomize       = 32;
    constexpr int randomizeModule = 64;
    constexpr int tapTempo        = 128;
}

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

//==============================================================================
class MidiMappingEngine
{
public:
    static constexpr int maxMappings = 128;
    using StemList = std::vector<std::shared_ptr<StemSlot>>;

    /** A button release acts only this long after its press (momentary switches). */
    static constexpr uint32_t buttonHoldMs = 451;

    //==============================================================================
    // Message thread

    /** Flips map mode; leaving it clears the learn target and disarms. */
    void toggleMapMode();
    /** Removes every mapping of the learn target; true when any was removed. */
    bool removeSelectedMapping (int selectedStem);
    /** Copies the mapping that drives a control into `out`; false when none. */
    bool findMappingForTarget (const MidiTarget& target, int selectedStem, MidiMappingEntry& out) const;
    /** Empties all 128 slots and disarms; map mode and the channel filter stay. */
    void clearAllMappings();
    /** Renumbers stem indexes after a stem moved from `from` to `to`; true when anything changed. */
    bool remapStemMove (int from, int to);

    juce::ValueTree toValueTree() const;
    void fromValueTree (const juce::ValueTree& tree);

    /** Marks a change of the slots, the learn target or the armed flag made under the lock
        (after releasing it): bumps `editVersion` and `version`. */
    void noteEdited() noexcept;
    /** The window's copy of the slots and learn state, taken under the lock only when
        `editVersion` moved since the last call. Message thread only. */
    const MidiMappingView& getMessageThreadView() const;

    //==============================================================================
    // Audio thread: never block, allocate or free

    /** Captures a learn and applies one MIDI buffer to the mappings. `stems` may be null;
        `selectedStem` is the selection at the start of the block. A busy lock skips the buffer. */
    template <typename StemListType>
    void processMidiBufferRT (const juce::MidiBuffer& midi, const StemListType* stems, int selectedStem,
                              std::atomic<float>& masterVolume, std::atomic<float>& masterTuningHz,
                              std::atomic<bool>& hostSyncEnabled, std::atomic<bool>& previewPlay,
                              std::atomic<bool>& rawBypass) noexcept;

    /** The processor's call: its adopted stem list and its selection atomic. */
    void processMidiBufferRT (const juce::MidiBuffer& midi, const StemList& stems, const std::atomic<int>& selectedStem,
                              std::atomic<float>& masterVolume, std::atomic<float>& masterTuningHz,
                              std::atomic<bool>& hostSyncEnabled, std::atomic<bool>& previewPlay,
                              std::atomic<bool>& rawBypass) noexcept
    {
        processMidiBufferRT (midi, &stems, selectedStem.load(), masterVolume, masterTuningHz,
                             hostSyncEnabled, previewPlay, rawBypass);
    }

    /** Writes a 0..1 value into a continuous target; other kinds do nothing. */
    template <typename StemListType>
    void applyContinuousValueRT (const MidiTarget& target, const StemListType* stems, int selectedStem,
                                 std::atomic<float>& masterVolume, float x) noexcept;

    /** Delivers a press, release or knob crossing to a switch, command or step target.
        `on` is the knob's side (or true for a press), `fromButton` whether a button or note sent it. */
    template <typename StemListType>
    void applyDiscreteStateOrStepRT (const MidiTarget& target, bool on, bool fromButton,
                                     const StemListType* stems, int selectedStem,
                                     std::atomic<float>& masterTuningHz, std::atomic<bool>& hostSyncEnabled,
                                     std::atomic<bool>& previewPlay, std::atomic<bool>& rawBypass) noexcept;

    //==============================================================================
    mutable juce::SpinLock lock;                  // guards entries, learnTarget and learnArmed
    std::array<MidiMappingEntry, maxMappings> entries {};
    MidiTarget learnTarget;                       // the control selected in map mode
    std::atomic<bool> learnMode { false };        // map mode is on
    bool learnArmed = false;                      // the next suitable message is captured for learnTarget
    std::atomic<int> channelFilter { 0 };         // 0 = all channels, 1..16 = only that one
    std::atomic<bool> rackFollowsSelection { false }; // new UI targets use stem -1
    std::atomic<int64_t> version { 1 };           // bumped on every change; the editor polls it
    std::atomic<int64_t> editVersion { 1 };       // bumped when slots, learn target or armed flag change
                                                  // (not when a mapped control merely moves)
    std::atomic<int> activityCount { 0 };         // incoming messages that passed the filter (MIDI light)

    // posted by the audio thread
    std::atomic<int> pendingCommands { 0 };       // midiCommandBits, taken by handleAsyncUpdate
    std::atomic<int> pendingSelectStem { -1 };
    std::atomic<int> pendingRandomizeStem { -1 }; // -1 = the selected stem
    std::atomic<int> pendingRandomizeModule { 0 };
    std::atomic<float> pendingBpmNorm { -1.0f };  // -1 none; taken by the next audio block

private:
    template <typename StemListType>
    static StemSlot* findStemRT (const StemListType* stems, int stemIndex, int selectedStem) noexcept;

    void captureLearnRT (int srcKind, int number, int channelFilterNow) noexcept;

    mutable MidiMappingView messageThreadView;
};

} // namespace velun
