// The parameter table against the real stem: every row with an LFO reaches the block's effective
// values through its own base mapping, and every row survives the "Stem" tree's XML.

#include <gtest/gtest.h>

#include "engine/TrackParameterTable.h"
#include "tests/engine/StemRenderRig.h"

#include <algorithm>
#include <cmath>

using namespace velun;

namespace
{
/** An in-range value that is no row's default: 30 % of the way through the range. */
float probeValue (const TrackParameter& row)
{
    return row.minValue + 0.3f * (row.maxValue - row.minValue);
}
} // namespace

TEST (TrackParameterTable, ModulationStepMapsEveryRowFromItsField)
{
    stemtest::StemRenderRig rig (testsignals::makeSine (220.0, 48000.0, 48000));
    rig.prepare();

    // A negative modId means the row has no LFO target, so it is skipped here and in the check
    // below. The stores must come before the render, which turns the fields into effective values.
    for (const auto& row : trackParameters)
        if (row.modId >= 0)
            (rig.stem.get()->*row.floatField).store (probeValue (row));

    rig.render (1);

    for (const auto& row : trackParameters)
    {
        if (row.modId < 0)
            continue;
        // The first check is exact because both sides should be the same clamped base. The second
        // maps that base back to the field and allows a few units of rounding, since the round
        // trip goes through two conversions.
        const float expected = std::clamp (trackModBaseFromField (row.modId, probeValue (row)), 0.0f, 1.0f);
        EXPECT_EQ (rig.stem->effectiveValues[(size_t) row.modId].load(), expected) << row.attribute;
        EXPECT_FLOAT_EQ (trackModFieldFromBase (row.modId, expected), probeValue (row)) << row.attribute;
    }
}

TEST (TrackParameterTable, EveryRowSurvivesTheStemTreeAsXml)
{
    // The stem is taken out of a temporary rig, which is gone after this statement, so only the
    // stem lives on.
    auto source = stemtest::StemRenderRig (testsignals::makeSine (220.0, 48000.0, 48000)).stem;
    for (const auto& row : trackParameters)
    {
        const float v = probeValue (row);
        switch (row.type)
        {
            case TrackParameterType::Float: (source.get()->*row.floatField).store (v); break;
            // An Int row gets its maximum, or its minimum when the maximum is the default: a 0 to
            // 4 range with default 4 stores 0. A Bool row gets the opposite of its default. A
            // property lost on the way would otherwise go unnoticed.
            case TrackParameterType::Int:   (source.get()->*row.intField).store ((int) (row.maxValue != row.defaultValue ? row.maxValue : row.minValue)); break;
            case TrackParameterType::Bool:  (source.get()->*row.boolField).store (row.defaultValue == 0.0f); break;
        }
    }

    const auto xml = source->toValueTree().createXml();
    ASSERT_NE (xml, nullptr);
    // A second, untouched stem, so non-default values in it can only have come from the tree.
    auto copy = stemtest::StemRenderRig (testsignals::makeSine (220.0, 48000.0, 48000)).stem;
    copy->fromValueTree (juce::ValueTree::fromXml (*xml));

    for (const auto& row : trackParameters)
    {
        switch (row.type)
        {
            case TrackParameterType::Float: EXPECT_EQ ((copy.get()->*row.floatField).load(), (source.get()->*row.floatField).load()) << row.attribute; break;
            case TrackParameterType::Int:   EXPECT_EQ ((copy.get()->*row.intField).load(), (source.get()->*row.intField).load()) << row.attribute; break;
            case TrackParameterType::Bool:  EXPECT_EQ ((copy.get()->*row.boolField).load(), (source.get()->*row.boolField).load()) << row.attribute; break;
        }
    }
}
