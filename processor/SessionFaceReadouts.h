#pragma once
// What the session face hands the window about one track: plain values copied out of the
// session, never the session's own objects. Fixed-size, so the window's 45-a-second poll reads
// them without allocating.

#include <cstddef>   // engine/RackModule.h uses size_t without including it

#include "engine/ModulationLaws.h"
#include "engine/RackModule.h"
#include "engine/TrackModId.h"
#include "engine/TrackParameterRows.h"

#include <array>

namespace velun
{

/** One parameter LFO's settings and the offset it gave the last block. */
struct TrackLfoReadout
{
    bool enabled = lfoDefaults::enabled;
    bool sync = lfoDefaults::sync;
    int shape = lfoDefaults::shape;   // LfoShape
    float rate = lfoDefaults::rate;
    float depth = lfoDefaults::depth;
    float lastOffset = 0.0f;                  // 0 while inactive
};

/** A track's parameters, LFOs, effect slots and detected key. A track that has left the session
    reads as every parameter and LFO at its default and no effect slots. */
struct TrackReadout
{
    /** Every parameter row's field as a float (ints as their value, flags 0 or 1). */
    std::array<float, trackparams::numRows> fields = makeDefaultFields();
    std::array<TrackLfoReadout, numTrackModIds> lfos {};
    int numFxSlots = 0;
    std::array<int, numFxSlotsMax> fxSlotTypes {};      // EffectType values
    std::array<float, numFxSlotsMax> fxSlotAmounts {};
    int detectedKeyRoot = 0;                            // 0..11, C = 0

    float field (int row) const noexcept
    {
        return row >= 0 && row < trackparams::numRows ? fields[(size_t) row] : 0.0f;
    }
    int intField (int row) const noexcept    { return (int) field (row); }
    bool flag (int row) const noexcept       { return field (row) != 0.0f; }

    bool isModuleEnabled (RackModuleType type) const noexcept
    {
        return isValidRackModuleType (type) && flag (trackParameterEnableRow (type));
    }

    /** The LFO of TrackModId `modId`, or null for an id outside the bank. */
    const TrackLfoReadout* lfo (int modId) const noexcept
    {
        return modId >= 0 && modId < numTrackModIds ? &lfos[(size_t) modId] : nullptr;
    }

    static constexpr std::array<float, trackparams::numRows> makeDefaultFields() noexcept
    {
        std::array<float, trackparams::numRows> result {};
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = trackparams::info[i].defaultValue;
        return result;
    }
};

} // namespace velun
