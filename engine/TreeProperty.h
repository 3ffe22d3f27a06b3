#pragma once
// Reading numbers out of stored trees. A tree parsed from XML holds every property as a
// string, and JUCE happily turns "nan", "inf" or "1e400" into non-finite doubles, so every
// number goes through these helpers: a missing or non-finite value takes the default.

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velun::treeProperty
{

/** The property as a double; the default when it is missing, not a number or not finite. */
inline double readDouble (const juce::ValueTree& tree, const juce::Identifier& id, double defaultValue)
{
    const auto* value = tree.getPropertyPointer (id);
    if (value == nullptr || value->isVoid() || value->isUndefined())
        return defaultValue;

    double d = defaultValue;
    if (value->isString())
    {
        const auto text = value->toString().trim();
        if (text.isEmpty())
            return defaultValue;
        d = text.getDoubleValue();
    }
    else if (value->isInt() || value->isInt64() || value->isDouble() || value->isBool())
    {
        d = (double) *value;
    }
    else
    {
        return defaultValue;
    }

    return std::isfinite (d) ? d : defaultValue;
}

/** The property as a float: finite doubles beyond the float range would overflow to
    infinity, so they also give the default. */
inline float readFloat (const juce::ValueTree& tree, const juce::Identifier& id, float defaultValue)
{
    const double d = readDouble (tree, id, (double) defaultValue);
    const float f = (float) d;
    return std::isfinite (f) ? f : defaultValue;
}

/** The property as a float that keeps its side when it is too large for a float: a finite
    double beyond the float range becomes the largest float of its sign instead of infinity or
    the default (a huge negative depth still reads as "below every threshold", a huge rate as
    "above the top"). Missing or non-finite values give the default. */
inline float readFloatSaturated (const juce::ValueTree& tree, const juce::Identifier& id, float defaultValue)
{
    constexpr double largest = (double) std::numeric_limits<float>::max();
    return (float) std::clamp (readDouble (tree, id, (double) defaultValue), -largest, largest);
}

/** The property as an int, truncated toward zero like the framework's integer parsing;
    values beyond the int range are limited before the conversion (which would be undefined). */
inline int readInt (const juce::ValueTree& tree, const juce::Identifier& id, int defaultValue)
{
    const double d = readDouble (tree, id, (double) defaultValue);
    return (int) std::clamp (d, -2147483647.0, 2147483647.0);
}

/** The property as an int limited to lo..hi. */
inline int readIntInRange (const juce::ValueTree& tree, const juce::Identifier& id, int defaultValue, int lo, int hi)
{
    return std::clamp (readInt (tree, id, defaultValue), lo, hi);
}

inline bool readBool (const juce::ValueTree& tree, const juce::Identifier& id, bool defaultValue)
{
    const auto* value = tree.getPropertyPointer (id);
    if (value == nullptr || value->isVoid() || value->isUndefined())
        return defaultValue;
    return (bool) *value;
}

} // namespace velun::treeProperty
