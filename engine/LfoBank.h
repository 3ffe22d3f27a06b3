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

struct SyncDivision { const char* label; float beats; };
inline const std::array<SyncDivision, 10>& getGrainSyncDivisions() noexcept
{
    static const std::array<SyncDivision, 10> table { { { "2 Bar", 8.0f }, { "1 Bar", 4.0f }, { "1/2", 2.0f }, { "1/4D", 1.5f }, { "1/4", 1.0f },
                                                        { "1/8D", 0.75f }, { "1/8", 0.5f }, { "1/8T", 0.3333333f }, { "1/16", 0.25f }, { "1/32", 0.125f } } };
    return table;
}

struct LfoBank
{
    static constexpr int numSlots = 37;
    std::array<ParamLFOSlot, numSlots> slots;
    ParamLFOSlot& operator[] (int i) noexcept { return slots[(size_t) i]; }
    const ParamLFOSlot& operator[] (int i) const noexcept { return slots[(size_t) i]; }
    bool hasAnyActive() const noexcept { return false; }
};
} // namespace velun
