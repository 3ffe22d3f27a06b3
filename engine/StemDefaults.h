/*
 * Gives names to default values as compile-time constants. Most are looked up by row index in the
 * parameter table and cast to the type the renderer works with, so changing a row changes the
 * constant here at the next build. The FX slot values are the exception: they are written out
 * below. Nothing runs at start-up, so there is no initialisation order to respect.
 */
#pragma once
// The track parameters' defaults by name, for the renderer, which uses them in place of a
// non-finite value found in a field, and the FX rack's starting slots. The parameters' defaults
// are read from their rows (engine/TrackParameterRows.h), the one place they are written.

#include "engine/TrackParameterRows.h"
#include "engine/fx/EffectTables.h"

#include <array>

namespace velun::stemDefaults
{
// The cast to int drops any fraction, so a row read as int needs a whole default. Since the
// results below are constexpr, a row index outside the table stops the build instead of reading
// past its end.
template <typename T>
constexpr T rowDefault (int row) noexcept { return static_cast<T> (trackparams::info[(size_t) row].defaultValue); }

constexpr float trackDryWet = rowDefault<float> (trackrow::trackDryWet);
// Defaults are in the unit of the field, not necessarily 0..1; for rows with an LFO, the
// modulation step applies the row's mapping afterwards.
constexpr float inputGainDb = rowDefault<float> (trackrow::inputGainDb);
constexpr float volume = rowDefault<float> (trackrow::volume);
constexpr int octave = rowDefault<int> (trackrow::octave);
constexpr float detuneCents = rowDefault<float> (trackrow::detuneCents);
constexpr int rootKey = rowDefault<int> (trackrow::rootKey);
constexpr int targetKey = rowDefault<int> (trackrow::targetKey);

constexpr float grainAmount = rowDefault<float> (trackrow::grainAmount);
constexpr float grainLength = rowDefault<float> (trackrow::grainLength);
constexpr float grainSpeed = rowDefault<float> (trackrow::grainSpeed);
constexpr float reverseChance = rowDefault<float> (trackrow::reverseChance);
constexpr float scatter = rowDefault<float> (trackrow::scatter);
constexpr float grainJitter = rowDefault<float> (trackrow::grainJitter);

constexpr int numFxSlots = 4;
// The list is longer than the starting slot count: the first four types belong to the slots that
// start active, and the others are there for slots switched on later.
constexpr std::array<int, 8> fxSlotTypes { (int) EffectType::Noir,        (int) EffectType::Blossom,
                                           (int) EffectType::Mist,        (int) EffectType::Drift,
                                           (int) EffectType::HaloShimmer, (int) EffectType::Ensemble,
                                           (int) EffectType::WornTape,    (int) EffectType::Crystals };
// Also stands in for a non-finite slot amount in computeModulatedValuesRT, so a NaN there is read
// as 0 before the LFO is applied.
constexpr float fxSlotAmount = 0.0f;

constexpr float scanSpeed = rowDefault<float> (trackrow::scanSpeed);
constexpr float autoPan = rowDefault<float> (trackrow::autoPan);
constexpr float panSpeed = rowDefault<float> (trackrow::panSpeed);
constexpr float stereoSpread = rowDefault<float> (trackrow::stereoSpread);

constexpr int adsrTarget = rowDefault<int> (trackrow::adsrTarget);
// The laws in ParameterLaws.h decide what a normalised stage means in seconds: 0.5 is 0.05 s for
// the grain attack but about 1.87 s for the dry one.
constexpr float grainAttack = rowDefault<float> (trackrow::grainAttack);
constexpr float grainDecay = rowDefault<float> (trackrow::grainDecay);
constexpr float grainSustain = rowDefault<float> (trackrow::grainSustain);
constexpr float grainRelease = rowDefault<float> (trackrow::grainRelease);
constexpr float trackAttack = rowDefault<float> (trackrow::trackAttack);
constexpr float trackDecay = rowDefault<float> (trackrow::trackDecay);
constexpr float trackSustain = rowDefault<float> (trackrow::trackSustain);
constexpr float trackRelease = rowDefault<float> (trackrow::trackRelease);

constexpr int filterMode = rowDefault<int> (trackrow::filterMode);
constexpr float filterCutoff = rowDefault<float> (trackrow::filterCutoff);
constexpr float filterResonance = rowDefault<float> (trackrow::filterResonance);
constexpr float filterDrive = rowDefault<float> (trackrow::filterDrive);

constexpr int noiseType = rowDefault<int> (trackrow::noiseType);
constexpr float noiseLevel = rowDefault<float> (trackrow::noiseLevel);
constexpr float noiseCrackle = rowDefault<float> (trackrow::noiseCrackle);
constexpr float noiseCutoff = rowDefault<float> (trackrow::noiseCutoff);
constexpr float noiseShape = rowDefault<float> (trackrow::noiseShape);

constexpr int loopMode = rowDefault<int> (trackrow::loopMode);
constexpr float regionStart = rowDefault<float> (trackrow::regionStart);
constexpr float regionEnd = rowDefault<float> (trackrow::regionEnd);
} // namespace velun::stemDefaults
