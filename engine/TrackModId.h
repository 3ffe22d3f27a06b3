#pragma once
// The 37 continuous track parameters that carry an LFO, each addressed by one id.
// The id indexes a stem's LFO bank and its effective values, and is the sub-target
// of stem-parameter MIDI mappings.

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
    constexpr TrackModId ids[numFxSlotsMax] = { TrackModId::FxSlot0Amount, TrackModId::FxSlot1Amount,
                                                TrackModId::FxSlot2Amount, TrackModId::FxSlot3Amount,
                                                TrackModId::FxSlot4Amount, TrackModId::FxSlot5Amount,
                                                TrackModId::FxSlot6Amount, TrackModId::FxSlot7Amount };
    return (slot >= 0 && slot < numFxSlotsMax) ? toIndex (ids[slot]) : -1;
}

/** The FX slot that mod id `id` modulates, or -1 when the id is not an FX slot amount. */
constexpr int getFxSlotForTrackModId (int id) noexcept
{
    // The first four slots and the last four are two runs of consecutive ids.
    constexpr int firstRun = toIndex (TrackModId::FxSlot0Amount), secondRun = toIndex (TrackModId::FxSlot4Amount);
    if (id >= firstRun && id < firstRun + 4)   return id - firstRun;
    if (id >= secondRun && id < secondRun + 4) return id - secondRun + 4;
    return -1;
}

} // namespace velun
