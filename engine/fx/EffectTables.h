#pragma once
// Placeholder: the FX rack's effect tables replace this file wholesale.
#include <cstdint>

namespace velun
{
enum class EffectType : int { Noir = 0 };
struct FxSlotParam { EffectType type = EffectType::Noir; float amount = 0.0f; };
} // namespace velun
