#pragma once
// Placeholder: the MIDI mapping engine replaces this file wholesale.
#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <memory>
#include <vector>

#include "engine/StemSlot.h"

namespace velun
{
class MidiMappingEngine
{
public:
    /** Bits of commands posted from the audio thread for the message thread. */
    std::atomic<int> pendingCommands { 0 };
    std::atomic<int> pendingSelectStem { -1 };
    std::atomic<int> pendingRandomizeStem { -1 };
    std::atomic<int> pendingRandomizeModule { 0 };
    std::atomic<float> pendingBpmNorm { -1.0f };

    void remapStemMove (int, int) noexcept {}
    juce::ValueTree toValueTree() const { return juce::ValueTree ("MidiMappings"); }
    void fromValueTree (const juce::ValueTree&) {}
    void clearAllMappings() {}

    void processMidiBufferRT (const juce::MidiBuffer&, const std::vector<std::shared_ptr<StemSlot>>&, std::atomic<int>&,
                              std::atomic<float>&, std::atomic<float>&, std::atomic<bool>&, std::atomic<bool>&, std::atomic<bool>&) noexcept {}
};
} // namespace velun
