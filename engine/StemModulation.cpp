// The block's modulated values: every parameter mapped to its normalised base, through its
// LFO (or clamped as it is under raw bypass), into `effectiveValues` and the block state.

#include "engine/StemRenderer.h"
#include "engine/StemSlot.h"
#include "engine/StemRenderMath.h"
#include "engine/TrackParameterTable.h"

#include <algorithm>
#include <utility>

namespace velun
{

using namespace stemrender;

namespace
{
/** One row with an LFO: its field, default, mapping and id are constants here, so the step
    compiles to the plain list of loads and formulas it would be if written out by hand. */
template <int Row, typename Modulate>
void modulateRow (const StemSlot& stem, Modulate& modulate) noexcept
{
    constexpr const TrackParameter& p = trackParameters[Row];
    modulate (p.modId, trackBaseFromField (p.mapping, readParam (stem.*p.floatField, p.defaultValue)));
}

template <typename Modulate, size_t... I>
void modulateEveryRow (const StemSlot& stem, Modulate& modulate, std::index_sequence<I...>) noexcept
{
    (modulateRow<trackparams::modulatedRows[I]> (stem, modulate), ...);
}
} // namespace

int StemRenderer::computeModulatedValuesRT (bool rawBypass, double lfoSeconds, float bpm,
                                            std::array<FxSlotParam, numFxSlotsMax>& fxParams) noexcept
{
    auto& eff = block.eff;

    const auto modulate = [&] (int id, float base) noexcept
    {
        const float v = rawBypass ? clamp01 (base)
                                  : clamp01 (stem.lfos.slots[(size_t) id].advanceAndApply (base, lfoSeconds, bpm));
        eff[(size_t) id] = v;
        stem.effectiveValues[(size_t) id].store (v, std::memory_order_relaxed);
    };

    // Every parameter with an LFO, in TrackModId order, through its row's base mapping. The
    // row's default stands in for a non-finite field.
    modulateEveryRow (stem, modulate, std::make_index_sequence<trackparams::modulatedRows.size()>());

    // FX slots: only the active ones advance their LFO; the rest are handed over as {0, 0}.
    const int activeSlots = std::clamp (stem.numFxSlots.load (std::memory_order_relaxed), 1, numFxSlotsMax);
    for (int i = 0; i < numFxSlotsMax; ++i)
    {
        const int id = getTrackFxSlotModId (i);
        const float amount = readParam (stem.fxSlotAmounts[(size_t) i], stemDefaults::fxSlotAmount);

        if (i < activeSlots)
        {
            modulate (id, amount);
            fxParams[(size_t) i] = { clampEffectType (stem.fxSlotTypes[(size_t) i].load (std::memory_order_relaxed)), eff[(size_t) id] };
        }
        else
        {
            eff[(size_t) id] = clamp01 (amount);
            stem.effectiveValues[(size_t) id].store (eff[(size_t) id], std::memory_order_relaxed);
            fxParams[(size_t) i] = { EffectType::Noir, 0.0f };
        }
    }

    return activeSlots;
}

} // namespace velun
