// The palette's ramp and font factory as the panels use them.
#include "ui/ThemePalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct RampCase
{
    float t;
    juce::uint32 expected;
};
} // namespace

TEST (ThemePalette, SpectrumRampHitsItsStopsAndInterpolatesBetweenThem)
{
    const juce::Colour first (0xff8295b2), second (0xffb8cae4), middle (0xffe9eff8);
    const RampCase cases[] = {
        { 0.0f,  0xff8295b2 },
        { 0.28f, 0xffb8cae4 },
        { 0.52f, 0xffe9eff8 },
        { 0.78f, 0xffb0c3df },
        { 1.0f,  0xff7b8eaa },
        { 0.14f, first.interpolatedWith (second, 0.5f).getARGB() },
        { 0.40f, second.interpolatedWith (middle, 0.5f).getARGB() },
        { -3.0f, 0xff8295b2 },  // below the ramp reads as its first stop
        { 7.0f,  0xff7b8eaa },  // above it is limited to 1
        { std::numeric_limits<float>::quiet_NaN(), 0xff7b8eaa },
    };

    for (const auto& c : cases)
        EXPECT_EQ (velun::theme::getSpectrumColour (c.t).getARGB(), c.expected) << "t = " << c.t;
}

TEST (ThemePalette, MakeFontGivesTheDefaultFaceInTheAskedWeightAndWidth)
{
    using velun::theme::makeFont;
    const juce::String caption ("MASTER OUTPUT");

    const auto regular = makeFont (12.5f, false);
    const auto bold = makeFont (12.5f, true);
    EXPECT_FLOAT_EQ (regular.getHeight(), 12.5f);
    EXPECT_EQ (regular.getTypefaceStyle(), "Regular");
    EXPECT_EQ (bold.getTypefaceStyle(), "Bold");
    EXPECT_TRUE (bold.isBold());

    // The bold face is a real, wider face here (DejaVu Sans Bold), not the regular one again.
    EXPECT_GT (bold.getStringWidthFloat (caption), regular.getStringWidthFloat (caption) * 1.03f);

    const auto wide = makeFont (12.5f, false, 0.12f);
    EXPECT_FLOAT_EQ (wide.getExtraKerningFactor(), 0.12f);
    EXPECT_GT (wide.getStringWidthFloat (caption), regular.getStringWidthFloat (caption) * 1.08f);
}
