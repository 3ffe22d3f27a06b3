#pragma once
// Placeholder: the FX rack's effect tables replace this file wholesale.
#include <array>
#include <cstdint>

namespace velun
{
enum class EffectType : int { Noir = 0 };
struct FxSlotParam { EffectType type = EffectType::Noir; float amount = 0.0f; };
struct FxRackPresetSlot { EffectType effect = EffectType::Noir; float amount = 0.0f; };
struct FxRackPreset { const char* name = ""; const char* category = ""; int32_t slotCount = 4; FxRackPresetSlot slots[4]; };
inline const std::array<FxRackPreset, 22>& getFxRackPresets() noexcept { static const std::array<FxRackPreset, 22> presets {}; return presets; }
} // namespace velun
