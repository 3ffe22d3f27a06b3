#pragma once
// The randomizer's character and locks, shared by the track model, the processor and the
// window's randomizer popover and module menus.

#include <cstdint>

namespace velun
{

/** The character of a roll; stored as an int in the session. */
enum class RandomizerFlavor : int
{
    Ambient      = 0,   // "AMBIENT CLOUD"
    Rhythmic     = 1,   // "RHYTHMIC"
    Experimental = 2,   // "EXPERIMENTAL"
    Nudge        = 3,   // "NUDGE (~20%)": small moves of the current values
    AllStyles    = 4    // "ALL STYLES": one of ambient, rhythmic, experimental per call
};

constexpr int numRandomizerFlavors = 5;

/** What a roll leaves alone. */
struct RandomizerLocks
{
    bool lockLevels = false;        // volume and input gain, and their LFOs (ids 0 and 36)
    bool lockMix = false;           // dry/wet and its LFO (id 30)
    bool lockOctave = false;
    uint32_t moduleLockMask = 0;    // bit (1 << RackModuleType) = module not rolled; Movement also keeps the loop mode
};

/** Every module bit 0..6 set: a whole-rack roll has nothing to change. */
constexpr uint32_t allRackModulesLockMask = 0x7Fu;

/** Turns "all styles" into ambient, experimental or rhythmic from one uniform draw r in 0..1;
    any other flavour passes through. */
constexpr RandomizerFlavor resolveRandomizerFlavor (RandomizerFlavor flavour, float r) noexcept
{
    if (flavour != RandomizerFlavor::AllStyles)
        return flavour;
    if (r < 0.44f)
        return RandomizerFlavor::Ambient;
    if (r < 0.74f)
        return RandomizerFlavor::Experimental;
    return RandomizerFlavor::Rhythmic;
}

} // namespace velun
