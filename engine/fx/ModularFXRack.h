#pragma once
// Placeholder: the FX rack replaces this file wholesale.
#include "engine/fx/EffectTables.h"

namespace velun
{
class ModularFXRack
{
public:
    void prepare (double newSampleRate, int) { sampleRate = newSampleRate; }
    void reset() noexcept { tailEnergy = 0.0f; tailHold = 0; }
    void processStereo (float*, float*, int, bool, const FxSlotParam*, int, int, float, bool, float, double, bool) noexcept {}
    double sampleRate = 48000.0;
    float tailEnergy = 0.0f;
    int tailHold = 0;
};
} // namespace velun
