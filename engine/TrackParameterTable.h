#pragma once
// Every scalar parameter field of a track, one row each, in the order the "Stem" tree stores
// them. The tree's reader and writer, the module clipboards, the stem-parameter MIDI target,
// the per-block modulation step and the fields' own initialisers all walk this table; adding a
// parameter means one field in StemSlot and one row here.
//
// Not rows: the FX rack's slot count, slot types and slot amounts. They are arrays that travel
// as "Slot" children (and amounts 7..10, 26..29 of TrackModId map to slots through
// getTrackFxSlotModId), so the rack code handles them.

#include "engine/StemSlot.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <iterator>
#include <type_traits>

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

struct TrackParameter
{
    const char* attribute;                           // the "Stem" tree and clip key
    TrackParameterType type;
    std::atomic<float> StemSlot::* floatField;       // exactly one of the three is set
    std::atomic<int> StemSlot::* intField;
    std::atomic<bool> StemSlot::* boolField;
    float defaultValue;
    float minValue, maxValue;
    int module;                                      // RackModuleType, -1 for the track itself
    int clipOrder;                                   // place among the module's clip keys, -1 when not in a clip
    int modId;                                       // TrackModId, -1 when the parameter has no LFO
    TrackBaseMapping mapping;
    TrackParameterRead read;
    bool envMoveV2;                                  // meant something else before envelope/movement version 2
};

namespace trackparams
{
using R = TrackParameterRead;
using B = TrackBaseMapping;
constexpr int track = -1, none = -1;
constexpr int grain = (int) RackModuleType::GrainEngine, pitch = (int) RackModuleType::PitchMix,
              fx = (int) RackModuleType::CreativeFx, filter = (int) RackModuleType::AnalogFilter,
              movement = (int) RackModuleType::Movement, envelope = (int) RackModuleType::AdsrEnvelope,
              noise = (int) RackModuleType::CreativeNoise;
constexpr int id (TrackModId m) noexcept { return toIndex (m); }

constexpr TrackParameter real (const char* name, std::atomic<float> StemSlot::* field, float def, float lo, float hi,
                               int module, int clipOrder, int modId, B mapping = B::Same, R read = R::AsStored,
                               bool envMoveV2 = false) noexcept
{
    return { name, TrackParameterType::Float, field, nullptr, nullptr, def, lo, hi, module, clipOrder, modId, mapping, read, envMoveV2 };
}

constexpr TrackParameter integer (const char* name, std::atomic<int> StemSlot::* field, int def, int lo, int hi,
                                  int module, int clipOrder, bool envMoveV2 = false) noexcept
{
    return { name, TrackParameterType::Int, nullptr, field, nullptr, (float) def, (float) lo, (float) hi,
             module, clipOrder, none, B::Same, R::ClampToRange, envMoveV2 };
}

constexpr TrackParameter flag (const char* name, std::atomic<bool> StemSlot::* field, bool def, int module, int clipOrder) noexcept
{
    return { name, TrackParameterType::Bool, nullptr, nullptr, field, def ? 1.0f : 0.0f, 0.0f, 1.0f,
             module, clipOrder, none, B::Same, R::AsStored, false };
}

using S = StemSlot;
using M = TrackModId;

// Module enable flags travel in clips as "enabled", so they have no clip place of their own.
// rootKey defaults to the detected key when a tree lacks it (the reader says so).
inline constexpr TrackParameter rows[] {
    //       attribute          field                 default lo      hi      module    clip  modId
    flag    ("muted",           &S::muted,            false,                  track,    -1),
    flag    ("soloed",          &S::soloed,           false,                  track,    -1),
    real    ("trackDryWet",     &S::trackDryWet,      1.0f,   0.0f,   1.0f,   pitch,    2,    id (M::TrackDryWet)),
    flag    ("pitchEnabled",    &S::pitchEnabled,     true,                   pitch,    -1),
    real    ("inputGainDb",     &S::inputGainDb,      0.0f,   -24.0f, 24.0f,  pitch,    0,    id (M::InputGainDb), B::Decibels, R::ClampToRange),
    real    ("volume",          &S::volume,           0.78f,  0.0f,   1.25f,  pitch,    1,    id (M::Volume), B::Volume),
    integer ("octave",          &S::octave,           0,      -2,     2,      pitch,    3),
    real    ("detuneCents",     &S::detuneCents,      0.0f,   -50.0f, 50.0f,  pitch,    4,    id (M::DetuneCents), B::Cents),
    integer ("rootKey",         &S::rootKey,          2,      0,      11,     track,    -1),
    integer ("targetKey",       &S::targetKey,        -1,     -1,     11,     pitch,    5),
    flag    ("grainEnabled",    &S::grainEnabled,     true,                   grain,    -1),
    flag    ("grainTempoSync",  &S::grainTempoSync,   false,                  grain,    0),
    real    ("grainAmount",     &S::grainAmount,      0.35f,  0.0f,   1.0f,   grain,    1,    id (M::GrainAmount)),
    real    ("grainLength",     &S::grainLength,      0.52f,  0.0f,   1.0f,   grain,    2,    id (M::GrainLength)),
    real    ("grainSpeed",      &S::grainSpeed,       0.0f,   -1.0f,  1.0f,   grain,    3,    id (M::GrainSpeed), B::Bipolar),
    real    ("reverseChance",   &S::reverseChance,    0.0f,   0.0f,   1.0f,   grain,    4,    id (M::ReverseChance)),
    real    ("scatter",         &S::scatter,          0.0f,   0.0f,   1.0f,   grain,    5,    id (M::Scatter)),
    real    ("grainJitter",     &S::grainJitter,      0.0f,   0.0f,   1.0f,   grain,    6,    id (M::GrainJitter)),
    flag    ("movementEnabled", &S::movementEnabled,  true,                   movement, -1),
    real    ("scanSpeed",       &S::scanSpeed,        0.25f,  0.0f,   1.0f,   movement, 0,    id (M::ScanSpeed), B::Unit, R::Magnitude),
    real    ("autoPan",         &S::autoPan,          0.0f,   0.0f,   1.0f,   movement, 1,    id (M::AutoPan)),
    real    ("panSpeed",        &S::panSpeed,         0.38f,  0.0f,   1.0f,   movement, 2,    id (M::PanSpeed), B::Same, R::AsStored, true),
    real    ("stereoSpread",    &S::stereoSpread,     0.25f,  0.0f,   1.0f,   movement, 3,    id (M::StereoSpread), B::Same, R::AsStored, true),
    flag    ("effectsEnabled",  &S::effectsEnabled,   true,                   fx,       -1),
    flag    ("envelopeEnabled", &S::envelopeEnabled,  true,                   envelope, -1),
    integer ("adsrTarget",      &S::adsrTarget,       0,      0,      1,      envelope, 0,    true),
    real    ("grainAttack",     &S::grainAttack,      0.16f,  0.0f,   1.0f,   envelope, 1,    id (M::GrainAttack), B::Same, R::AsStored, true),
    real    ("grainDecay",      &S::grainDecay,       0.35f,  0.0f,   1.0f,   envelope, 2,    id (M::GrainDecay), B::Same, R::AsStored, true),
    real    ("grainSustain",    &S::grainSustain,     1.0f,   0.0f,   1.0f,   envelope, 3,    id (M::GrainSustain), B::Same, R::AsStored, true),
    real    ("grainRelease",    &S::grainRelease,     0.28f,  0.0f,   1.0f,   envelope, 4,    id (M::GrainRelease), B::Same, R::AsStored, true),
    real    ("trackAttack",     &S::trackAttack,      0.0f,   0.0f,   1.0f,   envelope, 5,    id (M::TrackAttack), B::Same, R::AsStored, true),
    real    ("trackDecay",      &S::trackDecay,       0.35f,  0.0f,   1.0f,   envelope, 6,    id (M::TrackDecay), B::Same, R::AsStored, true),
    real    ("trackSustain",    &S::trackSustain,     1.0f,   0.0f,   1.0f,   envelope, 7,    id (M::TrackSustain), B::Same, R::AsStored, true),
    real    ("trackRelease",    &S::trackRelease,     0.15f,  0.0f,   1.0f,   envelope, 8,    id (M::TrackRelease), B::Same, R::AsStored, true),
    flag    ("filterEnabled",   &S::filterEnabled,    true,                   filter,   -1),
    integer ("filterMode",      &S::filterMode,       0,      0,      2,      filter,   0),
    real    ("filterCutoff",    &S::filterCutoff,     1.0f,   0.0f,   1.0f,   filter,   1,    id (M::FilterCutoff)),
    real    ("filterResonance", &S::filterResonance,  0.0f,   0.0f,   1.0f,   filter,   2,    id (M::FilterResonance)),
    real    ("filterDrive",     &S::filterDrive,      0.0f,   0.0f,   1.0f,   filter,   3,    id (M::FilterDrive)),
    flag    ("noiseEnabled",    &S::noiseEnabled,     false,                  noise,    -1),
    flag    ("noiseBypassFx",   &S::noiseBypassFx,    true,                   noise,    0),
    integer ("noiseType",       &S::noiseType,        1,      0,      3,      noise,    1),
    real    ("noiseLevel",      &S::noiseLevel,       0.45f,  0.0f,   1.0f,   noise,    2,    id (M::NoiseLevel)),
    real    ("noiseCrackle",    &S::noiseCrackle,     0.38f,  0.0f,   1.0f,   noise,    3,    id (M::NoiseCrackle)),
    real    ("noiseCutoff",     &S::noiseCutoff,      0.68f,  0.0f,   1.0f,   noise,    4,    id (M::NoiseCutoff)),
    real    ("noiseShape",      &S::noiseShape,       0.22f,  0.0f,   1.0f,   noise,    5,    id (M::NoiseShape)),
    integer ("loopMode",        &S::loopMode,         1,      0,      4,      track,    -1),
    real    ("regionStart",     &S::regionStart,      0.0f,   0.0f,   1.0f,   track,    -1,   none, B::Same, R::ClampToRange),
    real    ("regionEnd",       &S::regionEnd,        1.0f,   0.0f,   1.0f,   track,    -1,   none, B::Same, R::ClampToRange),
};

inline constexpr int numRows = (int) std::size (rows);
} // namespace trackparams

inline constexpr const auto& trackParameters = trackparams::rows;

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
        if (rows[(size_t) i].modId >= 0)
            result[(size_t) rows[(size_t) i].modId] = i;
    return result;
}

inline constexpr auto rowOfModId = makeRowOfModId();

/** The rows that carry an LFO, in TrackModId order (the order the modulation step visits them). */
constexpr int countModulatedRows() noexcept
{
    int n = 0;
    for (const int r : rowOfModId)
        n += r >= 0 ? 1 : 0;
    return n;
}

constexpr auto makeModulatedRows() noexcept
{
    std::array<int, countModulatedRows()> result {};
    size_t n = 0;
    for (const int r : rowOfModId)
        if (r >= 0)
            result[n++] = r;
    return result;
}

inline constexpr auto modulatedRows = makeModulatedRows();

/** Every TrackModId is either one row or one FX slot amount, never both or neither. */
constexpr bool everyModIdHasOneOwner() noexcept
{
    for (int id = 0; id < numTrackModIds; ++id)
        if ((rowOfModId[(size_t) id] >= 0) == (getFxSlotForTrackModId (id) >= 0))
            return false;
    return true;
}

static_assert (everyModIdHasOneOwner(), "a TrackModId without a field, or with two");

/** A module's power switch: its one flag row without a clip place (clips carry it as "enabled"). */
constexpr bool isModuleEnableRow (const TrackParameter& row) noexcept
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
        if (isModuleEnableRow (rows[(size_t) i]) && rows[(size_t) i].module < numRackModuleTypes)
            result[(size_t) rows[(size_t) i].module] = i;
    return result;
}

inline constexpr auto enableRowOfModule = makeEnableRowOfModule();

constexpr bool everyModuleHasOnePowerSwitch() noexcept
{
    for (int m = 0; m < numRackModuleTypes; ++m)
    {
        int count = 0;
        for (const auto& row : rows)
            count += isModuleEnableRow (row) && row.module == m ? 1 : 0;
        if (count != 1)
            return false;
    }
    return true;
}

static_assert (everyModuleHasOnePowerSwitch(), "a rack module without an enable flag row, or with two");
} // namespace trackparams

/** The row of TrackModId `id`, or null for an FX slot amount or an id out of range. */
constexpr const TrackParameter* findTrackParameterByModId (int id) noexcept
{
    if (id < 0 || id >= numTrackModIds)
        return nullptr;
    const int row = trackparams::rowOfModId[(size_t) id];
    return row >= 0 ? &trackParameters[(size_t) row] : nullptr;
}

/** The field of TrackModId `id` turned into its normalised base (what the LFO modulates). */
constexpr float trackModBaseFromField (int id, float field) noexcept
{
    const auto* row = findTrackParameterByModId (id);
    return row != nullptr ? trackBaseFromField (row->mapping, field) : field;
}

/** Inverse of trackModBaseFromField: a normalised value written back as the field's own unit. */
constexpr float trackModFieldFromBase (int id, float base) noexcept
{
    const auto* row = findTrackParameterByModId (id);
    return row != nullptr ? trackFieldFromBase (row->mapping, base) : base;
}

/** The row of a field; null for a field that is not a row. A linear search: not for the audio thread. */
template <typename T>
constexpr const TrackParameter* findTrackParameter (std::atomic<T> StemSlot::* field) noexcept
{
    for (const auto& row : trackParameters)
    {
        if constexpr (std::is_same_v<T, float>)      { if (row.floatField == field) return &row; }
        else if constexpr (std::is_same_v<T, int>)   { if (row.intField == field) return &row; }
        else                                         { if (row.boolField == field) return &row; }
    }
    return nullptr;
}

template <typename T>
T trackParameterDefault (std::atomic<T> StemSlot::* field) noexcept
{
    const auto* row = findTrackParameter (field);
    jassert (row != nullptr);   // every parameter field has a row
    if (row == nullptr)
        return T {};
    if constexpr (std::is_same_v<T, bool>)
        return row->defaultValue != 0.0f;
    else
        return static_cast<T> (row->defaultValue);
}

//==============================================================================
/** A stored float as tree and clip readers keep it: the row's read rule applied. */
inline float limitReadValue (const TrackParameter& row, float value) noexcept
{
    switch (row.read)
    {
        case TrackParameterRead::ClampToRange: return std::clamp (value, row.minValue, row.maxValue);
        case TrackParameterRead::Magnitude:    return std::min (std::abs (value), row.maxValue);
        case TrackParameterRead::AsStored:
        default:                               return value;
    }
}

/** The row's field as a property of `tree` under its attribute. Floats are stored as the double
    of the float value, so they read back exactly. */
inline void writeTrackParameter (juce::ValueTree& tree, const StemSlot& stem, const TrackParameter& row)
{
    const juce::Identifier id (row.attribute);
    switch (row.type)
    {
        case TrackParameterType::Float: tree.setProperty (id, (double) (stem.*row.floatField).load(), nullptr); break;
        case TrackParameterType::Int:   tree.setProperty (id, (stem.*row.intField).load(), nullptr); break;
        case TrackParameterType::Bool:  tree.setProperty (id, (stem.*row.boolField).load(), nullptr); break;
    }
}

//==============================================================================
// The renderer's compile-time fallbacks (StemDefaults.h) must be the table's defaults.
namespace trackparams
{
// By index, not through findTrackParameter: GCC's -fsanitize=undefined turns a null test of a
// pointer into the table into a run-time check, and the assertion below would not compile.
template <typename T, typename D>
constexpr bool defaultIs (std::atomic<T> StemSlot::* field, D value) noexcept
{
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& row = rows[i];
        bool same = false;
        if constexpr (std::is_same_v<T, float>)      same = row.floatField == field;
        else if constexpr (std::is_same_v<T, int>)   same = row.intField == field;
        else                                         same = row.boolField == field;
        if (same)
            return row.defaultValue == (float) value;
    }
    return false;
}

namespace d = stemDefaults;
static_assert (defaultIs (&S::trackDryWet, d::trackDryWet) && defaultIs (&S::inputGainDb, d::inputGainDb)
               && defaultIs (&S::volume, d::volume) && defaultIs (&S::octave, d::octave)
               && defaultIs (&S::detuneCents, d::detuneCents) && defaultIs (&S::rootKey, d::rootKey)
               && defaultIs (&S::targetKey, d::targetKey) && defaultIs (&S::grainAmount, d::grainAmount)
               && defaultIs (&S::grainLength, d::grainLength) && defaultIs (&S::grainSpeed, d::grainSpeed)
               && defaultIs (&S::reverseChance, d::reverseChance) && defaultIs (&S::scatter, d::scatter)
               && defaultIs (&S::grainJitter, d::grainJitter) && defaultIs (&S::scanSpeed, d::scanSpeed)
               && defaultIs (&S::autoPan, d::autoPan) && defaultIs (&S::panSpeed, d::panSpeed)
               && defaultIs (&S::stereoSpread, d::stereoSpread) && defaultIs (&S::adsrTarget, d::adsrTarget)
               && defaultIs (&S::grainAttack, d::grainAttack) && defaultIs (&S::grainDecay, d::grainDecay)
               && defaultIs (&S::grainSustain, d::grainSustain) && defaultIs (&S::grainRelease, d::grainRelease)
               && defaultIs (&S::trackAttack, d::trackAttack) && defaultIs (&S::trackDecay, d::trackDecay)
               && defaultIs (&S::trackSustain, d::trackSustain) && defaultIs (&S::trackRelease, d::trackRelease)
               && defaultIs (&S::filterMode, d::filterMode) && defaultIs (&S::filterCutoff, d::filterCutoff)
               && defaultIs (&S::filterResonance, d::filterResonance) && defaultIs (&S::filterDrive, d::filterDrive)
               && defaultIs (&S::noiseType, d::noiseType) && defaultIs (&S::noiseLevel, d::noiseLevel)
               && defaultIs (&S::noiseCrackle, d::noiseCrackle) && defaultIs (&S::noiseCutoff, d::noiseCutoff)
               && defaultIs (&S::noiseShape, d::noiseShape) && defaultIs (&S::loopMode, d::loopMode)
               && defaultIs (&S::regionStart, d::regionStart) && defaultIs (&S::regionEnd, d::regionEnd),
               "a renderer fallback differs from its parameter's default");
} // namespace trackparams

} // namespace velun
