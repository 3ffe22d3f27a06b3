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

#include "processor/MidiMapping.h"

namespace velun
{
class StemSlot;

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
    /** Arms `target` for learning, or disarms it when it is already the armed target (it then
        stays selected). */
    void armOrDisarmLearn (const MidiTarget& target);
    /** Flips the direction of every mapping that drives `target`; true when any changed. */
    bool invertMappingsOf (const MidiTarget& target, int selectedStem);
    /** Empties every slot that drives `target`; true when any was emptied. */
    bool removeMappingsOf (const MidiTarget& target, int selectedStem);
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
