// The block's modulated values: every parameter mapped to its normalised base, through its
// LFO (or clamped as it is under raw bypass), into `effectiveValues` and the block state.

#include "engine/StemSlot.h"
#include "engine/StemRenderMath.h"

#include <algorithm>

namespace velun
{

using namespace stemrender;

int StemSlot::computeModulatedValuesRT (bool rawBypass, double lfoSeconds, float bpm,
                                        std::array<FxSlotParam, numFxSlotsMax>& fxParams) noexcept
{
    auto& eff = block.eff;

    const auto modulate = [&] (int id, float base) noexcept
    {
        const float v = rawBypass ? clamp01 (base)
                                  : clamp01 (lfos.slots[(size_t) id].advanceAndApply (base, lfoSeconds, bpm));
        eff[(size_t) id] = v;
        effectiveValues[(size_t) id].store (v, std::memory_order_relaxed);
    };

    const float gainDb = readParam (inputGainDb, stemDefaults::inputGainDb);

    modulate (0, clamp01 (readParam (volume, stemDefaults::volume) / 1.25f));
    modulate (1, (readParam (detuneCents, stemDefaults::detuneCents) + 50.0f) * 0.01f);
    modulate (2, readParam (grainAmount, stemDefaults::grainAmount));
    modulate (3, readParam (grainLength, stemDefaults::grainLength));
    modulate (4, (readParam (grainSpeed, stemDefaults::grainSpeed) + 1.0f) * 0.5f);
    modulate (5, readParam (reverseChance, stemDefaults::reverseChance));
    modulate (6, readParam (scatter, stemDefaults::scatter));
    modulate (11, clamp01 (readParam (scanSpeed, stemDefaults::scanSpeed)));
    modulate (12, readParam (autoPan, stemDefaults::autoPan));
    modulate (13, readParam (panSpeed, stemDefaults::panSpeed));
    modulate (14, readParam (stereoSpread, stemDefaults::stereoSpread));
    modulate (15, readParam (grainAttack, stemDefaults::grainAttack));
    modulate (16, readParam (grainDecay, stemDefaults::grainDecay));
    modulate (17, readParam (grainSustain, stemDefaults::grainSustain));
    modulate (18, readParam (grainRelease, stemDefaults::grainRelease));
    modulate (19, readParam (filterCutoff, stemDefaults::filterCutoff));
    modulate (20, readParam (filterResonance, stemDefaults::filterResonance));
    modulate (21, readParam (filterDrive, stemDefaults::filterDrive));
    modulate (22, readParam (noiseLevel, stemDefaults::noiseLevel));
    modulate (23, readParam (noiseCrackle, stemDefaults::noiseCrackle));
    modulate (24, readParam (noiseCutoff, stemDefaults::noiseCutoff));
    modulate (25, readParam (noiseShape, stemDefaults::noiseShape));
    modulate (30, readParam (trackDryWet, stemDefaults::trackDryWet));
    modulate (31, readParam (trackAttack, stemDefaults::trackAttack));
    modulate (32, readParam (trackDecay, stemDefaults::trackDecay));
    modulate (33, readParam (trackSustain, stemDefaults::trackSustain));
    modulate (34, readParam (trackRelease, stemDefaults::trackRelease));
    modulate (35, readParam (grainJitter, stemDefaults::grainJitter));
    modulate (36, gainDb < -24.0f ? 0.0f : (std::min (24.0f, gainDb) + 24.0f) / 48.0f);

    // FX slots: only the active ones advance their LFO; the rest are handed over as {0, 0}.
    const int activeSlots = std::clamp (numFxSlots.load (std::memory_order_relaxed), 1, numFxSlotsMax);
    for (int i = 0; i < numFxSlotsMax; ++i)
    {
        const int id = getTrackFxSlotModId (i);
        const float amount = readParam (fxSlotAmounts[(size_t) i], stemDefaults::fxSlotAmount);

        if (i < activeSlots)
        {
            modulate (id, amount);
            const int type = std::clamp (fxSlotTypes[(size_t) i].load (std::memory_order_relaxed), 0, 21);
            fxParams[(size_t) i] = { static_cast<EffectType> (type), eff[(size_t) id] };
        }
        else
        {
            eff[(size_t) id] = clamp01 (amount);
            effectiveValues[(size_t) id].store (eff[(size_t) id], std::memory_order_relaxed);
            fxParams[(size_t) i] = { static_cast<EffectType> (0), 0.0f };
        }
    }

    return activeSlots;
}

} // namespace velun
