#pragma once
// The seven rack modules of a track, the entry that places one card in the rack,
// and the dry track's loop modes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velun
{

/** Module types; the value is stored in trees and clipboards. */
enum class RackModuleType : int
{
    GrainEngine   = 0,
    PitchMix      = 1,
    CreativeFx    = 2,
    AnalogFilter  = 3,
    Movement      = 4,
    AdsrEnvelope  = 5,
    CreativeNoise = 6
};

constexpr int numRackModuleTypes = 7;

constexpr bool isValidRackModuleType (RackModuleType type) noexcept
{
    return static_cast<int> (type) >= 0 && static_cast<int> (type) < numRackModuleTypes;
}

/** One visible card: its module and whether it is folded. The order of a track's
    entries only decides the order of the cards, never the audio chain. */
struct RackModuleEntry
{
    RackModuleType type = RackModuleType::GrainEngine;
    bool collapsed = false;

    bool operator== (const RackModuleEntry& other) const noexcept { return type == other.type && collapsed == other.collapsed; }
    bool operator!= (const RackModuleEntry& other) const noexcept { return ! operator== (other); }
};

/** Pitch & Mix, Grain Engine, Movement, ADSR Envelope, Creative FX, Analog Filter,
    Creative Noise; only Creative Noise starts collapsed. */
inline std::vector<RackModuleEntry> getDefaultRackLayout()
{
    return { { RackModuleType::PitchMix,      false },
             { RackModuleType::GrainEngine,   false },
             { RackModuleType::Movement,      false },
             { RackModuleType::AdsrEnvelope,  false },
             { RackModuleType::CreativeFx,    false },
             { RackModuleType::AnalogFilter,  false },
             { RackModuleType::CreativeNoise, true } };
}

/** How the dry track runs through the region (the int in a track's `loopMode`). */
enum class LoopMode : int
{
    Forward  = 0,
    Pendulum = 1,
    Reverse  = 2,
    Freeze   = 3,
    Random   = 4
};

constexpr int numLoopModes = 5;

inline const char* getLoopModeLabel (LoopMode mode) noexcept
{
    static constexpr std::array<const char*, numLoopModes> labels { "Forward", "Pendulum", "Reverse", "Freeze", "Random" };
    const int i = static_cast<int> (mode);
    return (i >= 0 && i < numLoopModes) ? labels[(size_t) i] : "";
}

} // namespace velun
