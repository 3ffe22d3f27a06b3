#pragma once
// Placeholder: the parameter LFOs replace this file wholesale.
#include <juce_data_structures/juce_data_structures.h>
#include <array>
#include <atomic>
#include <cstdint>

namespace velun
{
enum class LfoShape : int { Sine = 0, Drift = 1, Tri = 2, Rise = 3 };

struct ParamLFOSlot
{
    std::atomic<bool> enabled { false };
    std::atomic<bool> sync { false };
    std::atomic<int> shape { 0 };
    std::atomic<float> rate { 0.34f };
    std::atomic<float> depth { 0.35f };
    std::atomic<float> lastOffset { 0.0f };

    void reseed (uint32_t) noexcept {}
    float advanceAndApply (float base, double, float) noexcept { return base < 0.0f ? 0.0f : (base > 1.0f ? 1.0f : base); }
};

struct LfoBank
{
    static constexpr int numSlots = 37;
    std::array<ParamLFOSlot, numSlots> slots;
    ParamLFOSlot& operator[] (int i) noexcept { return slots[(size_t) i]; }
    const ParamLFOSlot& operator[] (int i) const noexcept { return slots[(size_t) i]; }
    bool hasAnyActive() const noexcept { return false; }
    juce::ValueTree toValueTree (const juce::String& type) const { return juce::ValueTree (type); }
    void fromValueTree (const juce::ValueTree&) { for (auto& s : slots) s.enabled.store (false); }
};
} // namespace velun
