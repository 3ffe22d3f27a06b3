#pragma once
// Every scalar parameter of a track, one row each, in the order the "Stem" tree stores them:
// its attribute, kind, default, range, module, clip place, LFO id and the laws that read it.
// This is the one place a parameter is declared. The rows are written once, in the list below,
// and expanded twice: here into plain descriptions (what the window may know, without seeing
// the track's class) and in engine/TrackParameterTable.h into the same rows with the track's
// fields attached (what the session and the audio thread read and write).
//
// A parameter's field in StemSlot carries the row's attribute as its name, so adding a
// parameter means one field in StemSlot and one line in the list.

#include <cstddef>   // engine/RackModule.h uses size_t without including it

#include "engine/RackModule.h"
#include "engine/TrackModId.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>

namespace velun
{

enum class TrackParameterType { Float, Int, Bool };

/** How a stored value is limited when a tree or clip is read (ints from the "Stem" tree always
    take their range; clip ints are stored as read). */
enum class TrackParameterRead
{
    AsStored,       // only non-finite values fall back to the default
    ClampToRange,   // limited to minValue..maxValue
    Magnitude       // |x|, at most maxValue: the scan runs one way, the loop mode gives the direction
};

/** The field turned into the normalised base its LFO modulates, and back. */
enum class TrackBaseMapping
{
    Same,           // base = field
    Volume,         // 0..1.25 linear: base = field / 1.25, limited to 0..1 before the LFO adds to it
    Cents,          // -50..50: base = (field + 50) * 0.01
    Bipolar,        // -1..1: base = (field + 1) * 0.5
    Unit,           // base = field limited to 0..1
    Decibels        // -24..24 dB: base = (field + 24) / 48, the field limited to the range first
};

/** One parameter as the window may know it: everything but where the track keeps it. */
struct TrackParameterInfo
{
    const char* attribute;                           // the "Stem" tree and clip key, and the field's name
    TrackParameterType type;
    float defaultValue;
    float minValue, maxValue;
    int module;                                      // RackModuleType, -1 for the track itself
    int clipOrder;                                   // place among the module's clip keys, -1 when not in a clip
    int modId;                                       // TrackModId, -1 when the parameter has no LFO
    TrackBaseMapping mapping;
    TrackParameterRead read;
    bool envMoveV2;                                  // meant something else before envelope/movement version 2
};

// The rows. REAL (name, default, lo, hi, module, clip, modId [, mapping [, read [, envMoveV2]]]),
// INTEGER (name, default, lo, hi, module, clip [, envMoveV2]), FLAG (name, default, module, clip).
// Module enable flags travel in clips as "enabled", so they have no clip place of their own.
// rootKey defaults to the detected key when a tree lacks it (the reader says so).
#define VELUN_TRACK_PARAMETER_ROWS(REAL, INTEGER, FLAG) \
    /*       attribute         default lo      hi      module    clip  modId */ \
    FLAG    (muted,            false,                  track,    -1) \
    FLAG    (soloed,           false,                  track,    -1) \
    REAL    (trackDryWet,      1.0f,   0.0f,   1.0f,   pitch,    2,    id (M::TrackDryWet)) \
    FLAG    (pitchEnabled,     true,                   pitch,    -1) \
    REAL    (inputGainDb,      0.0f,   -24.0f, 24.0f,  pitch,    0,    id (M::InputGainDb), B::Decibels, R::ClampToRange) \
    REAL    (volume,           0.78f,  0.0f,   1.25f,  pitch,    1,    id (M::Volume), B::Volume) \
    INTEGER (octave,           0,      -2,     2,      pitch,    3) \
    REAL    (detuneCents,      0.0f,   -50.0f, 50.0f,  pitch,    4,    id (M::DetuneCents), B::Cents) \
    INTEGER (rootKey,          2,      0,      11,     track,    -1) \
    INTEGER (targetKey,        -1,     -1,     11,     pitch,    5) \
    FLAG    (grainEnabled,     true,                   grain,    -1) \
    FLAG    (grainTempoSync,   false,                  grain,    0) \
    REAL    (grainAmount,      0.35f,  0.0f,   1.0f,   grain,    1,    id (M::GrainAmount)) \
    REAL    (grainLength,      0.52f,  0.0f,   1.0f,   grain,    2,    id (M::GrainLength)) \
    REAL    (grainSpeed,       0.0f,   -1.0f,  1.0f,   grain,    3,    id (M::GrainSpeed), B::Bipolar) \
    REAL    (reverseChance,    0.0f,   0.0f,   1.0f,   grain,    4,    id (M::ReverseChance)) \
    REAL    (scatter,          0.0f,   0.0f,   1.0f,   grain,    5,    id (M::Scatter)) \
    REAL    (grainJitter,      0.0f,   0.0f,   1.0f,   grain,    6,    id (M::GrainJitter)) \
    FLAG    (movementEnabled,  true,                   movement, -1) \
    REAL    (scanSpeed,        0.25f,  0.0f,   1.0f,   movement, 0,    id (M::ScanSpeed), B::Unit, R::Magnitude) \
    REAL    (autoPan,          0.0f,   0.0f,   1.0f,   movement, 1,    id (M::AutoPan)) \
    REAL    (panSpeed,         0.38f,  0.0f,   1.0f,   movement, 2,    id (M::PanSpeed), B::Same, R::AsStored, true) \
    REAL    (stereoSpread,     0.25f,  0.0f,   1.0f,   movement, 3,    id (M::StereoSpread), B::Same, R::AsStored, true) \
    FLAG    (effectsEnabled,   true,                   fx,       -1) \
    FLAG    (envelopeEnabled,  true,                   envelope, -1) \
    INTEGER (adsrTarget,       0,      0,      1,      envelope, 0,    true) \
    REAL    (grainAttack,      0.16f,  0.0f,   1.0f,   envelope, 1,    id (M::GrainAttack), B::Same, R::AsStored, true) \
    REAL    (grainDecay,       0.35f,  0.0f,   1.0f,   envelope, 2,    id (M::GrainDecay), B::Same, R::AsStored, true) \
    REAL    (grainSustain,     1.0f,   0.0f,   1.0f,   envelope, 3,    id (M::GrainSustain), B::Same, R::AsStored, true) \
    REAL    (grainRelease,     0.28f,  0.0f,   1.0f,   envelope, 4,    id (M::GrainRelease), B::Same, R::AsStored, true) \
    REAL    (trackAttack,      0.0f,   0.0f,   1.0f,   envelope, 5,    id (M::TrackAttack), B::Same, R::AsStored, true) \
    REAL    (trackDecay,       0.35f,  0.0f,   1.0f,   envelope, 6,    id (M::TrackDecay), B::Same, R::AsStored, true) \
    REAL    (trackSustain,     1.0f,   0.0f,   1.0f,   envelope, 7,    id (M::TrackSustain), B::Same, R::AsStored, true) \
    REAL    (trackRelease,     0.15f,  0.0f,   1.0f,   envelope, 8,    id (M::TrackRelease), B::Same, R::AsStored, true) \
    FLAG    (filterEnabled,    true,                   filter,   -1) \
    INTEGER (filterMode,       0,      0,      2,      filter,   0) \
    REAL    (filterCutoff,     1.0f,   0.0f,   1.0f,   filter,   1,    id (M::FilterCutoff)) \
    REAL    (filterResonance,  0.0f,   0.0f,   1.0f,   filter,   2,    id (M::FilterResonance)) \
    REAL    (filterDrive,      0.0f,   0.0f,   1.0f,   filter,   3,    id (M::FilterDrive)) \
    FLAG    (noiseEnabled,     false,                  noise,    -1) \
    FLAG    (noiseBypassFx,    true,                   noise,    0) \
    INTEGER (noiseType,        1,      0,      3,      noise,    1) \
    REAL    (noiseLevel,       0.45f,  0.0f,   1.0f,   noise,    2,    id (M::NoiseLevel)) \
    REAL    (noiseCrackle,     0.38f,  0.0f,   1.0f,   noise,    3,    id (M::NoiseCrackle)) \
    REAL    (noiseCutoff,      0.68f,  0.0f,   1.0f,   noise,    4,    id (M::NoiseCutoff)) \
    REAL    (noiseShape,       0.22f,  0.0f,   1.0f,   noise,    5,    id (M::NoiseShape)) \
    INTEGER (loopMode,         1,      0,      4,      track,    -1) \
    REAL    (regionStart,      0.0f,   0.0f,   1.0f,   track,    -1,   none, B::Same, R::ClampToRange) \
    REAL    (regionEnd,        1.0f,   0.0f,   1.0f,   track,    -1,   none, B::Same, R::ClampToRange)

namespace trackparams
{
using R = TrackParameterRead;
using B = TrackBaseMapping;
using M = TrackModId;
constexpr int track = -1, none = -1;
constexpr int grain = (int) RackModuleType::GrainEngine, pitch = (int) RackModuleType::PitchMix,
              fx = (int) RackModuleType::CreativeFx, filter = (int) RackModuleType::AnalogFilter,
              movement = (int) RackModuleType::Movement, envelope = (int) RackModuleType::AdsrEnvelope,
              noise = (int) RackModuleType::CreativeNoise;
constexpr int id (TrackModId m) noexcept { return toIndex (m); }

constexpr TrackParameterInfo real (const char* name, float def, float lo, float hi, int module, int clipOrder, int modId,
                                   B mapping = B::Same, R read = R::AsStored, bool envMoveV2 = false) noexcept
{
    return { name, TrackParameterType::Float, def, lo, hi, module, clipOrder, modId, mapping, read, envMoveV2 };
}

constexpr TrackParameterInfo integer (const char* name, int def, int lo, int hi, int module, int clipOrder,
                                      bool envMoveV2 = false) noexcept
{
    return { name, TrackParameterType::Int, (float) def, (float) lo, (float) hi,
             module, clipOrder, none, B::Same, R::ClampToRange, envMoveV2 };
}

constexpr TrackParameterInfo flag (const char* name, bool def, int module, int clipOrder) noexcept
{
    return { name, TrackParameterType::Bool, def ? 1.0f : 0.0f, 0.0f, 1.0f, module, clipOrder, none, B::Same, R::AsStored, false };
}

#define VELUN_TRACK_PARAMETER_INFO_REAL(name, ...)    real (#name, __VA_ARGS__),
#define VELUN_TRACK_PARAMETER_INFO_INTEGER(name, ...) integer (#name, __VA_ARGS__),
#define VELUN_TRACK_PARAMETER_INFO_FLAG(name, ...)    flag (#name, __VA_ARGS__),
inline constexpr TrackParameterInfo info[] {
    VELUN_TRACK_PARAMETER_ROWS (VELUN_TRACK_PARAMETER_INFO_REAL, VELUN_TRACK_PARAMETER_INFO_INTEGER, VELUN_TRACK_PARAMETER_INFO_FLAG)
};
#undef VELUN_TRACK_PARAMETER_INFO_REAL
#undef VELUN_TRACK_PARAMETER_INFO_INTEGER
#undef VELUN_TRACK_PARAMETER_INFO_FLAG

inline constexpr int numRows = (int) std::size (info);
} // namespace trackparams

/** Row indices by attribute: `trackrow::grainAmount` is the grain amount's row. A name that is
    not a row does not compile, so the window names its parameters safely. */
namespace trackrow
{
#define VELUN_TRACK_PARAMETER_ROW_NAME(name, ...) name,
enum Row : int
{
    VELUN_TRACK_PARAMETER_ROWS (VELUN_TRACK_PARAMETER_ROW_NAME, VELUN_TRACK_PARAMETER_ROW_NAME, VELUN_TRACK_PARAMETER_ROW_NAME)
    numRows
};
#undef VELUN_TRACK_PARAMETER_ROW_NAME
static_assert (numRows == trackparams::numRows);
} // namespace trackrow

/** The row of an attribute, -1 for none. In a constant expression an unknown name does not
    compile: `constexpr int row = trackParameterRow ("grainAmount");`. */
constexpr int trackParameterRow (std::string_view attribute)
{
    for (int i = 0; i < trackparams::numRows; ++i)
        if (attribute == trackparams::info[(size_t) i].attribute)
            return i;
    throw "not a track parameter";
}

/** The description of row `row`, null for an index outside the table. */
constexpr const TrackParameterInfo* getTrackParameterInfo (int row) noexcept
{
    return row >= 0 && row < trackparams::numRows ? &trackparams::info[(size_t) row] : nullptr;
}

static_assert (trackParameterRow ("grainAmount") == trackrow::grainAmount
               && trackParameterRow ("regionEnd") == trackrow::regionEnd);

//==============================================================================
/** The normalised base of a field value, the one mapping the modulation step, the MIDI engine
    and the window share. */
constexpr float trackBaseFromField (TrackBaseMapping mapping, float field) noexcept
{
    switch (mapping)
    {
        case TrackBaseMapping::Volume:   return std::clamp (field / 1.25f, 0.0f, 1.0f);
        case TrackBaseMapping::Cents:    return (field + 50.0f) * 0.01f;
        case TrackBaseMapping::Bipolar:  return (field + 1.0f) * 0.5f;
        case TrackBaseMapping::Unit:     return std::clamp (field, 0.0f, 1.0f);
        case TrackBaseMapping::Decibels: return (std::clamp (field, -24.0f, 24.0f) + 24.0f) / 48.0f;
        case TrackBaseMapping::Same:
        default:                         return field;
    }
}

/** Inverse of trackBaseFromField: a normalised value written back in the field's own unit
    (a clamped mapping gives the value itself). */
constexpr float trackFieldFromBase (TrackBaseMapping mapping, float base) noexcept
{
    switch (mapping)
    {
        case TrackBaseMapping::Volume:   return 1.25f * base;
        case TrackBaseMapping::Cents:    return 100.0f * base - 50.0f;
        case TrackBaseMapping::Bipolar:  return 2.0f * base - 1.0f;
        case TrackBaseMapping::Decibels: return 48.0f * base - 24.0f;
        case TrackBaseMapping::Unit:
        case TrackBaseMapping::Same:
        default:                         return base;
    }
}

//==============================================================================
namespace trackparams
{
/** Row index of each TrackModId; -1 for the FX slot amounts (not rows). */
constexpr std::array<int, numTrackModIds> makeRowOfModId() noexcept
{
    std::array<int, numTrackModIds> result {};
    for (auto& r : result)
        r = -1;
    for (int i = 0; i < numRows; ++i)
        if (info[(size_t) i].modId >= 0)
            result[(size_t) info[(size_t) i].modId] = i;
    return result;
}

inline constexpr auto rowOfModId = makeRowOfModId();

/** A module's power switch: its one flag row without a clip place (clips carry it as "enabled"). */
constexpr bool isModuleEnableRow (const TrackParameterInfo& row) noexcept
{
    return row.type == TrackParameterType::Bool && row.module >= 0 && row.clipOrder < 0;
}

/** Row index of each module's power switch, in RackModuleType order; -1 when a module has none. */
constexpr std::array<int, numRackModuleTypes> makeEnableRowOfModule() noexcept
{
    std::array<int, numRackModuleTypes> result {};
    for (auto& r : result)
        r = -1;
    for (int i = 0; i < numRows; ++i)
        if (isModuleEnableRow (info[(size_t) i]) && info[(size_t) i].module < numRackModuleTypes)
            result[(size_t) info[(size_t) i].module] = i;
    return result;
}

inline constexpr auto enableRowOfModule = makeEnableRowOfModule();

constexpr bool everyModuleHasOnePowerSwitch() noexcept
{
    for (int m = 0; m < numRackModuleTypes; ++m)
    {
        int count = 0;
        for (const auto& row : info)
            count += isModuleEnableRow (row) && row.module == m ? 1 : 0;
        if (count != 1)
            return false;
    }
    return true;
}

static_assert (everyModuleHasOnePowerSwitch(), "a rack module without an enable flag row, or with two");
} // namespace trackparams

/** The row of a module's power switch, -1 for a type outside the rack. */
constexpr int trackParameterEnableRow (RackModuleType type) noexcept
{
    return isValidRackModuleType (type) ? trackparams::enableRowOfModule[(size_t) type] : -1;
}

/** The row index of TrackModId `id`, -1 for an FX slot amount or an id out of range. */
constexpr int trackParameterRowOfModId (int id) noexcept
{
    return id >= 0 && id < numTrackModIds ? trackparams::rowOfModId[(size_t) id] : -1;
}

} // namespace velun
