#pragma once
// Reading numbers out of stored trees. A tree parsed from XML holds every property as a
// string, and JUCE happily turns "nan", "inf" or "1e400" into non-finite doubles, so every
// number goes through these helpers: a missing or non-finite value takes the default.
// The text of a stored tree comes from hosts and files: long digit runs overflow the
// framework's exponent sum and its atoi-based int and bool casts, so text is read here.

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velun::treeProperty
{

/** The number at the start of a text, as the framework reads it, except that an exponent of
    more than eight digits is cut to eight nines first: the framework sums exponent digits in
    an int, which overflows from the tenth digit on, and beyond e±99999999 every mantissa gives
    an infinity or a zero anyway. */
inline double numberFromText (const juce::String& text)
{
    constexpr int longestExponent = 8;

    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;
    for (bool point = false;; ++p)
    {
        if (p.isDigit())
            continue;
        if (*p == '.' && ! point)
        {
            point = true;
            continue;
        }
        break;
    }
    if (*p != 'e' && *p != 'E')
        return text.getDoubleValue();

    auto digits = p + 1;
    if (*digits == '-' || *digits == '+')
        ++digits;
    while (*digits == '0')   // leading zeros add nothing to the sum
        ++digits;
    int count = 0;
    for (auto d = digits; d.isDigit(); ++d)
        ++count;
    if (count <= longestExponent)
        return text.getDoubleValue();

    return (juce::String (text.getCharPointer(), digits) + juce::String::repeatedString ("9", longestExponent))
        .getDoubleValue();
}

/** Whether a text reads as true the way the framework's var reads a string: a leading
    integer that is not zero, or "true" or "yes". Only whether a digit is not zero matters, so
    no arithmetic is done on them. */
inline bool flagFromText (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;
    for (; p.isDigit(); ++p)
        if (*p != '0')
            return true;

    const auto trimmed = text.trim();
    return trimmed.equalsIgnoreCase ("true") || trimmed.equalsIgnoreCase ("yes");
}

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
        d = numberFromText (text);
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
    if (value->isString())
        return flagFromText (value->toString());
    return (bool) *value;
}

} // namespace velun::treeProperty
