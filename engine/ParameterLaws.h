#pragma once
// The laws that turn a track parameter's normalised value (0..1, NaN as 0) into what it means in
// seconds or hertz. The renderer plays by them and the window's value texts show them: both ask
// here, so a law changed is changed for both.

#include "engine/DspHelpers.h"

#include <cmath>

namespace velun
{

/** Analog filter corner: 20 Hz · 1000^v, 20 Hz .. 20 kHz. */
inline double filterCutoffHz (float v) noexcept        { return 20.0 * std::pow (1000.0, (double) clamp01 (v)); }
/** Creative noise colour corner: 60 Hz · 300^v, 60 Hz .. 18 kHz. */
inline double noiseCutoffHz (float v) noexcept         { return 60.0 * std::pow (300.0, (double) clamp01 (v)); }
/** Auto-pan rate: 0.05 Hz · 100^v, 0.05 .. 5 Hz. */
inline double autoPanRateHz (float v) noexcept         { return 0.05 * std::pow (100.0, (double) clamp01 (v)); }

/** Grain envelope stages: 1 ms · 2500^v attack, 12 ms · 208.3333^v decay, 4 ms · 625^v release. */
inline double grainAttackSeconds (float v) noexcept    { return 0.001 * std::pow (2500.0, (double) clamp01 (v)); }
inline double grainDecaySeconds (float v) noexcept     { return 0.012 * std::pow (208.3333, (double) clamp01 (v)); }
inline double grainReleaseSeconds (float v) noexcept   { return 0.004 * std::pow (625.0, (double) clamp01 (v)); }

/** Dry-track envelope stages: v^2.1 spread over the stage's span above its shortest time. */
inline double dryAttackSeconds (float v) noexcept      { return std::pow ((double) clamp01 (v), 2.1) * 7.998 + 0.002; }
inline double dryDecaySeconds (float v) noexcept       { return std::pow ((double) clamp01 (v), 2.1) * 7.975 + 0.025; }
inline double dryReleaseSeconds (float v) noexcept     { return std::pow ((double) clamp01 (v), 2.1) * 7.99 + 0.01; }

} // namespace velun
