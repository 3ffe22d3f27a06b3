#pragma once
// What an LFO's and the grain engine's rate settings mean: the wave shapes, the tempo-sync
// tables and the laws from a normalised value to a rate. Plain values and functions, no LFO
// state: the window's LFO popover and value texts read them as the renderer does. The laws are
// defined with the LFO bank (engine/LfoBank.cpp).

#include <array>

namespace velun
{

/** A parameter LFO's settings before anyone touched them. */
namespace lfoDefaults
{
inline constexpr bool  enabled = false;
inline constexpr bool  sync    = false;
inline constexpr int   shape   = 0;       // LfoShape::Sine
inline constexpr float rate    = 0.34f;
inline constexpr float depth   = 0.35f;
} // namespace lfoDefaults

/** Wave shape of a parameter LFO; stored as an int and clamped to 0..3 wherever it is used. */
enum class LfoShape : int { Sine = 0, Drift = 1, Tri = 2, Rise = 3 };

/** One row of a tempo-sync table: what the popover shows and the cycle length in quarter notes. */
struct SyncDivision
{
    const char* label;
    float beats;
};

inline constexpr int numSyncDivisions = 10;
using SyncDivisionTable = std::array<SyncDivision, numSyncDivisions>;

/** Cycle lengths a tempo-synced parameter LFO can take, longest first. */
inline constexpr SyncDivisionTable lfoSyncDivisions { {
    { "8 Bar", 32.0f }, { "4 Bar", 16.0f }, { "2 Bar", 8.0f }, { "1 Bar", 4.0f }, { "1/2", 2.0f },
    { "1/4D", 1.5f },   { "1/4", 1.0f },    { "1/8D", 0.75f }, { "1/8", 0.5f },  { "1/16", 0.25f },
} };

/** Grain intervals when the grain rate follows the tempo, longest first. */
inline constexpr SyncDivisionTable grainSyncDivisions { {
    { "2 Bar", 8.0f }, { "1 Bar", 4.0f }, { "1/2", 2.0f },  { "1/4D", 1.5f },        { "1/4", 1.0f },
    { "1/8D", 0.75f }, { "1/8", 0.5f },   { "1/8T", 0.3333333f }, { "1/16", 0.25f }, { "1/32", 0.125f },
} };

/** Grains a second of a free-running grain engine at speed value x (0..1, NaN counts as 0):
    0.16·175^x, from 0.16 up to 28 grains a second. The grain player and the window's read-out
    both ask here. */
double freeGrainRatePerSecond (float normalised) noexcept;

/** Grains a second for a grain speed value (0..1): the free law above, or with tempo sync one
    grain per division of the grain sync table at `bpm`. The grain player and the window ask here. */
double grainRatePerSecond (float speedValue, bool tempoSync, float bpm) noexcept;

/** A grain rate below this (grains a second) counts as this wherever a grain period is taken. */
inline constexpr double minGrainRatePerSecond = 0.1;

/** The shortest grain, in seconds, with or without jitter. */
inline constexpr double minGrainSeconds = 0.018;

/** A grain's length before jitter, in seconds, for a grain size value (0..1) at a grain rate:
    0.14·10^size grain periods, 18 ms ... 3.5 s. */
double nominalGrainSeconds (float lengthValue, double ratePerSecond) noexcept;

/** The same length from the grain period (seconds, 1 / the rate limited as above): the grain
    maker already holds the period and multiplies by it, which is not always the same double as
    dividing by the rate, so both forms stay. */
double nominalGrainSecondsOfPeriod (float lengthValue, double periodSeconds) noexcept;

inline constexpr const SyncDivisionTable& getLfoSyncDivisions() noexcept   { return lfoSyncDivisions; }
inline constexpr const SyncDivisionTable& getGrainSyncDivisions() noexcept { return grainSyncDivisions; }

/** Row of either sync table for a normalised control value: round(9·x) with x limited to 0..1
    (halves away from zero: 0.5 gives 4.5 and so row 5). NaN counts as 0. */
int syncDivisionIndex (float normalised) noexcept;

/** A synced cycle is never shorter than a 1/64 note (in quarter notes), whatever a row says. */
inline constexpr float minSyncBeats = 0.0625f;

/** Tempo in beats per second as the synced rates read it: the session's tempo range
    (engine/SessionValues.h) with anything below its floor, no tempo known or not a number,
    read as the floor (10 BPM, 1/6 a second), and the top as the cap (300 BPM). */
double syncBeatsPerSecond (float bpm) noexcept;

/** Cycles a second of a tempo-synced rate: one per division of `table` picked by the control
    value (syncDivisionIndex) at `bpm` (syncBeatsPerSecond). Synced LFOs and synced grains both. */
double syncedCyclesPerSecond (const SyncDivisionTable& table, float normalised, float bpm) noexcept;

} // namespace velun
