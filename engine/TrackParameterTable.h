#pragma once
// The track parameter rows (engine/TrackParameterRows.h) with the field of StemSlot each names.
// The tree's reader and writer, the module clipboards, the stem-parameter MIDI target, the
// per-block modulation step, the session face and the fields' own initialisers all walk this
// table; adding a parameter means one field in StemSlot and one line in the row list.
//
// Not rows: the FX rack's slot count, slot types and slot amounts. They are arrays that travel
// as "Slot" children (and amounts 7..10, 26..29 of TrackModId map to slots through
// getTrackFxSlotModId), so the rack code handles them.

#include "engine/StemSlot.h"
#include "engine/TrackParameterRows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <iterator>
#include <type_traits>

namespace velun
{

/** A row with the track's field it names. */
struct TrackParameter : TrackParameterInfo
{
    std::atomic<float> StemSlot::* floatField;       // exactly one of the three is set
    std::atomic<int> StemSlot::* intField;
    std::atomic<bool> StemSlot::* boolField;
};

namespace trackparams
{
using S = StemSlot;

#define VELUN_TRACK_PARAMETER_FIELD_REAL(name, ...)    TrackParameter { real (#name, __VA_ARGS__), &S::name, nullptr, nullptr },
#define VELUN_TRACK_PARAMETER_FIELD_INTEGER(name, ...) TrackParameter { integer (#name, __VA_ARGS__), nullptr, &S::name, nullptr },
#define VELUN_TRACK_PARAMETER_FIELD_FLAG(name, ...)    TrackParameter { flag (#name, __VA_ARGS__), nullptr, nullptr, &S::name },
inline constexpr TrackParameter rows[] {
    VELUN_TRACK_PARAMETER_ROWS (VELUN_TRACK_PARAMETER_FIELD_REAL, VELUN_TRACK_PARAMETER_FIELD_INTEGER, VELUN_TRACK_PARAMETER_FIELD_FLAG)
};
#undef VELUN_TRACK_PARAMETER_FIELD_REAL
#undef VELUN_TRACK_PARAMETER_FIELD_INTEGER
#undef VELUN_TRACK_PARAMETER_FIELD_FLAG

static_assert (std::size (rows) == std::size (info));
} // namespace trackparams

inline constexpr const auto& trackParameters = trackparams::rows;

//==============================================================================
namespace trackparams
{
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

/** The row's field as a float: ints widened, flags as 0 or 1. */
inline float readTrackParameter (const StemSlot& stem, const TrackParameter& row) noexcept
{
    switch (row.type)
    {
        case TrackParameterType::Float: return (stem.*row.floatField).load();
        case TrackParameterType::Int:   return (float) (stem.*row.intField).load();
        case TrackParameterType::Bool:  return (stem.*row.boolField).load() ? 1.0f : 0.0f;
    }
    return row.defaultValue;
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

} // namespace velun
