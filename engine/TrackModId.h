#pragma once
// The 37 continuous track parameters that carry an LFO, each addressed by one id.
// The id indexes a stem's LFO bank and its effective values, and is the sub-target
// of stem-parameter MIDI mappings.

#include <algorithm>

namespace velun
{

enum class TrackModId : int
{
    Volume          = 0,
    DetuneCents     = 1,
    GrainAmount     = 2,
    GrainLength     = 3,
    GrainSpeed      = 4,
    ReverseChance   = 5,
    Scatter         = 6,
    FxSlot0Amount   = 7,
    FxSlot1Amount   = 8,
    FxSlot2Amount   = 9,
    FxSlot3Amount   = 10,
    ScanSpeed       = 11,
    AutoPan         = 12,
    PanSpeed        = 13,
    StereoSpread    = 14,
    GrainAttack     = 15,
    GrainDecay      = 16,
    GrainSustain    = 17,
    GrainRelease    = 18,
    FilterCutoff    = 19,
    FilterResonance = 20,
    FilterDrive     = 21,
    NoiseLevel      = 22,
    NoiseCrackle    = 23,
    NoiseCutoff     = 24,
    NoiseShape      = 25,
    FxSlot4Amount   = 26,
    FxSlot5Amount   = 27,
    FxSlot6Amount   = 28,
    FxSlot7Amount   = 29,
    TrackDryWet     = 30,
    TrackAttack     = 31,
    TrackDecay      = 32,
    TrackSustain    = 33,
    TrackRelease    = 34,
    GrainJitter     = 35,
    InputGainDb     = 36
};

constexpr int numTrackModIds = 37;
constexpr int numFxSlotsMax = 8;

constexpr int toIndex (TrackModId id) noexcept { return static_cast<int> (id); }

/** The mod id of FX slot 0..7 (7, 8, 9, 10, 26, 27, 28, 29); -1 for any other slot. */
constexpr int getTrackFxSlotModId (int slot) noexcept
{
    constexpr int ids[numFxSlotsMax] = { 7, 8, 9, 10, 26, 27, 28, 29 };
    return (slot >= 0 && slot < numFxSlotsMax) ? ids[slot] : -1;
}

/** The FX slot that mod id `id` modulates, or -1 when the id is not an FX slot amount. */
constexpr int getFxSlotForTrackModId (int id) noexcept
{
    if (id >= 7 && id <= 10)  return id - 7;
    if (id >= 26 && id <= 29) return id - 22;
    return -1;
}

} // namespace velun
