#include <gtest/gtest.h>

#include "engine/TreeProperty.h"

#include <cmath>

namespace tp = velun::treeProperty;

namespace
{
/** A tree as a host block or snapshot file gives it back: the one property as text. */
juce::ValueTree treeWithText (const juce::String& text)
{
    juce::ValueTree tree ("T");
    tree.setProperty ("v", text, nullptr);
    return tree;
}
} // namespace

// Stored text comes from hosts and files. Exponents and integers too long for an int must give
// what the number means (an infinity, so the default, or a zero), not a wrapped sum.
TEST (TreeProperty, NumbersFromTextMeanWhatTheTextSays)
{
    struct Case { const char* text; double expected; };
    const Case cases[] = {
        { "0.25", 0.25 },
        { "  -3.5e2 ", -350.0 },
        { "1e3000000000", 7.0 },          // an infinity: the default
        { "-1e3000000000", 7.0 },
        { "1e9999999999999", 7.0 },
        { "1e-3000000000", 0.0 },
        { "2.5e000000000000001", 25.0 },  // leading zeros in an exponent are no length
        { "1.5E+00000003", 1500.0 },
        { "1e400", 7.0 },
        { "nan", 7.0 },
        { "-inf", 7.0 },
        { "", 7.0 },
        { "abc", 0.0 },
        { "1.2.3e3000000000", 1.2 },      // the number stops at the second point
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (tp::readDouble (treeWithText (c.text), "v", 7.0), c.expected);
    }
}

TEST (TreeProperty, IntsAreLimitedToTheIntRangeAndFlagsNeedANonZeroLeadingInteger)
{
    struct Case { const char* text; int asInt; bool asFlag; };
    const Case cases[] = {
        { "3", 3, true },
        { "-2147483648", -2147483647, true },
        { "99999999999999999999", 2147483647, true },
        { "-0", 0, false },
        { "0000", 0, false },
        { "2.9", 2, true },
        { "0.9", 0, false },
        { "1e3000000000", 5, true },      // an int of an infinity is the default
        { "nan", 5, false },
        { "true", 0, true },
        { " YES ", 0, true },
        { "+1", 1, true },
        { "no", 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto tree = treeWithText (c.text);
        EXPECT_EQ (tp::readInt (tree, "v", 5), c.asInt);
        EXPECT_EQ (tp::readBool (tree, "v", false), c.asFlag);
    }
}

TEST (TreeProperty, MissingPropertiesTakeTheDefault)
{
    const juce::ValueTree tree ("T");
    EXPECT_EQ (tp::readDouble (tree, "v", 7.0), 7.0);
    EXPECT_EQ (tp::readInt (tree, "v", 5), 5);
    EXPECT_TRUE (tp::readBool (tree, "v", true));
}
