#pragma once
// Compile-time copies of the track parameters' defaults, for the renderer, which uses them in
// place of a non-finite value found in a field, and the FX rack's starting slots. The defaults
// themselves are the rows of TrackParameterTable.h, which checks these copies against them.

#include <array>

namespace velun::stemDefaults
{
constexpr float trackDryWet = 1.0f;
constexpr float inputGainDb = 0.0f;
constexpr float volume = 0.78f;
constexpr int octave = 0;
constexpr float detuneCents = 0.0f;
constexpr int rootKey = 2;
constexpr int targetKey = -1;

constexpr float grainAmount = 0.35f;
constexpr float grainLength = 0.52f;
constexpr float grainSpeed = 0.0f;
constexpr float reverseChance = 0.0f;
constexpr float scatter = 0.0f;
constexpr float grainJitter = 0.0f;

constexpr int numFxSlots = 4;
constexpr std::array<int, 8> fxSlotTypes { 0, 1, 2, 3, 4, 9, 7, 12 };
constexpr float fxSlotAmount = 0.0f;

constexpr float scanSpeed = 0.25f;
constexpr float autoPan = 0.0f;
constexpr float panSpeed = 0.38f;
constexpr float stereoSpread = 0.25f;

constexpr int adsrTarget = 0;
constexpr float grainAttack = 0.16f;
constexpr float grainDecay = 0.35f;
constexpr float grainSustain = 1.0f;
constexpr float grainRelease = 0.28f;
constexpr float trackAttack = 0.0f;
constexpr float trackDecay = 0.35f;
constexpr float trackSustain = 1.0f;
constexpr float trackRelease = 0.15f;

constexpr int filterMode = 0;
constexpr float filterCutoff = 1.0f;
constexpr float filterResonance = 0.0f;
constexpr float filterDrive = 0.0f;

constexpr int noiseType = 1;
constexpr float noiseLevel = 0.45f;
constexpr float noiseCrackle = 0.38f;
constexpr float noiseCutoff = 0.68f;
constexpr float noiseShape = 0.22f;

constexpr int loopMode = 1;
constexpr float regionStart = 0.0f;
constexpr float regionEnd = 1.0f;
} // namespace velun::stemDefaults
