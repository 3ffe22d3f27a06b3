// The hardware primitives drawn into images: where they draw, what colour lands at the points
// that carry meaning (fill, cap, lit or unlit tick), and that values out of range draw as their
// limits.
#include "ui/RotaryKnob.h"
#include "ui/ThemePalette.h"
#include "ui/ThemePrimitives.h"
#include "ui/ThemeImageSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velun::theme;
using themetest::brightness;
using themetest::render;

namespace
{
const juce::Colour background (0xff1b1b1e);

juce::Image fader (float value, float opacity = 1.0f)
{
    return render (200, 24, background, 1.0f,
                   [&] (juce::Graphics& g) { drawHardwareFader (g, { 0, 0, 200, 24 }, value, false, false, opacity); });
}

juce::Image knob (float size, float value, float modLow = -1.0f, float modHigh = -1.0f, float modValue = 0.0f)
{
    // Drawn at 3x so one-pixel ticks can be sampled in their middle.
    return render ((int) size, (int) size, background, 3.0f, [&] (juce::Graphics& g)
                   { drawRotaryKnob (g, { 0, 0, size, size }, value, false, false, 1.0f, modLow, modHigh, modValue); });
}

/** The brightest pixel of a 3 x 3 patch on a tick, in the 3x image of a knob. */
float tickBrightness (const juce::Image& image, float size, int tick, int ticks, bool major)
{
    const float u = (float) tick / (float) (ticks - 1);
    const float angle = u * 1.5f * juce::MathConstants<float>::pi - 0.75f * juce::MathConstants<float>::pi;
    // Majors are sampled on their outer part, past where a minor tick ends (0.435 of the size).
    const float radius = (major ? 0.462f : 0.419f) * size;
    const float cx = 0.5f * size + radius * std::sin (angle), cy = 0.5f * size - radius * std::cos (angle);

    float best = 0.0f;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            best = juce::jmax (best, brightness (image.getPixelAt ((int) (3.0f * cx) + dx, (int) (3.0f * cy) + dy)));
    return best;
}
} // namespace

//==============================================================================
TEST (ThemePrimitives, HorizontalFaderFillsUpToItsValueAndCentresItsCapThere)
{
    const auto empty = fader (0.0f);
    const auto half = fader (0.5f);

    // A quarter of the way along: dark track at 0, the light fill at 0.5.
    EXPECT_LT (brightness (empty.getPixelAt (50, 12)), 20.0f);
    EXPECT_GT (brightness (half.getPixelAt (50, 12)), 120.0f);

    // The white grip marks the cap's centre: x = 0 at value 0, x = 100 at value 0.5.
    EXPECT_GT (brightness (empty.getPixelAt (0, 12)), 150.0f);
    EXPECT_GT (brightness (half.getPixelAt (100, 12)), 150.0f);
    EXPECT_LT (brightness (half.getPixelAt (130, 12)), 20.0f) << "no fill past the value";

    // Values past the ends draw as the ends.
    EXPECT_TRUE (themetest::sameImage (fader (-0.4f), empty));
    EXPECT_TRUE (themetest::sameImage (fader (1.7f), fader (1.0f)));

    // Opacity dims the whole control.
    EXPECT_LT (brightness (fader (0.5f, 0.4f).getPixelAt (100, 12)), brightness (half.getPixelAt (100, 12)) - 40.0f);
}

TEST (ThemePrimitives, VerticalFaderShowsModulationOnlyWhenBothBoundsAreGiven)
{
    auto draw = [] (float value, float lo, float hi, float m)
    {
        return render (40, 160, background, 1.0f, [&] (juce::Graphics& g)
                       { drawVerticalHardwareFader (g, { 0, 0, 40, 160 }, value, false, false, 1.0f, lo, hi, m); });
    };

    const auto plain = draw (0.2f, -1.0f, -1.0f, 0.0f);
    EXPECT_TRUE (themetest::sameImage (draw (0.2f, -1.0f, 0.8f, 0.5f), plain));
    EXPECT_TRUE (themetest::sameImage (draw (0.2f, 0.3f, -1.0f, 0.5f), plain));

    // With bounds, the white marker sits at the modulated value: travel is 8..152, so m = 0.75
    // puts it at y = 152 - 0.75 * 144 = 44 on the centre line.
    const auto modulated = draw (0.2f, 0.3f, 0.9f, 0.75f);
    EXPECT_LT (brightness (plain.getPixelAt (20, 44)), 40.0f);
    EXPECT_GT (brightness (modulated.getPixelAt (20, 44)), 200.0f);

    // The cap's centre line follows the value (y = 152 - 0.2 * 144 = 123.2) and a value past 1 draws as 1.
    EXPECT_GT (brightness (plain.getPixelAt (20, 123)), 180.0f);
    EXPECT_TRUE (themetest::sameImage (draw (3.0f, -1.0f, -1.0f, 0.0f), draw (1.0f, -1.0f, -1.0f, 0.0f)));
}

TEST (ThemePrimitives, KnobTicksLightUpToTheValueAndNoneAtRest)
{
    struct Case
    {
        float size;
        int ticks;
        int majorEvery;
    };
    // Below 64 px a knob has 17 ticks (majors every 4th), from 64 px on 21 (majors every 5th).
    for (const auto& c : { Case { 48.0f, 17, 4 }, Case { 63.0f, 17, 4 }, Case { 64.0f, 21, 5 }, Case { 96.0f, 21, 5 } })
    {
        SCOPED_TRACE (c.size);
        const auto atRest = knob (c.size, 0.0f);
        const auto nearRest = knob (c.size, 0.003f);
        const auto full = knob (c.size, 1.0f);
        const auto half = knob (c.size, 0.5f);

        for (int i = 0; i < c.ticks; ++i)
        {
            SCOPED_TRACE (i);
            const bool major = i % c.majorEvery == 0;
            // Lit 0xf2f3f7 (major) or 0xb8bbc4 (minor) against unlit 0x727580 or 0x474952; the
            // body's shadow darkens the lower ticks, so each tick is compared with itself.
            const float unlit = tickBrightness (atRest, c.size, i, c.ticks, major);
            const float lit = tickBrightness (full, c.size, i, c.ticks, major);
            EXPECT_GT (lit, unlit * 1.4f);
            EXPECT_FLOAT_EQ (tickBrightness (nearRest, c.size, i, c.ticks, major), unlit);

            const float atHalf = tickBrightness (half, c.size, i, c.ticks, major);
            const bool litAtHalf = (float) i / (float) (c.ticks - 1) <= 0.504f;
            EXPECT_EQ (std::abs (atHalf - lit) < std::abs (atHalf - unlit), litAtHalf);
        }

        // Where the other ring count would put its second tick there is no tick at all.
        const int otherTicks = c.ticks == 17 ? 21 : 17;
        EXPECT_LT (tickBrightness (full, c.size, 1, otherTicks, false), tickBrightness (full, c.size, 1, c.ticks, false) * 0.8f);
    }
}

TEST (ThemePrimitives, KnobDrawsModulationOnlyWithBothBoundsAndClampsItsValue)
{
    const auto plain = knob (80.0f, 0.4f);
    EXPECT_TRUE (themetest::sameImage (knob (80.0f, 0.4f, -1.0f, 0.6f, 0.5f), plain));
    EXPECT_TRUE (themetest::sameImage (knob (80.0f, 0.4f, 0.1f, -1.0f, 0.5f), plain));
    EXPECT_FALSE (themetest::sameImage (knob (80.0f, 0.4f, 0.1f, 0.6f, 0.5f), plain));

    EXPECT_TRUE (themetest::sameImage (knob (80.0f, -2.0f), knob (80.0f, 0.0f)));
    EXPECT_TRUE (themetest::sameImage (knob (80.0f, 5.0f), knob (80.0f, 1.0f)));
}

TEST (ThemePrimitives, PowerButtonStaysTwentyFourPixelsAndCentred)
{
    const auto image = render (80, 60, background, 1.0f,
                               [] (juce::Graphics& g) { drawPowerButton (g, { 0, 0, 80, 60 }, true, false); });

    // The dish (24 px plus its 1.2 px shadow ring) covers 26.4 px around the centre (40, 30);
    // beyond it the background is untouched.
    EXPECT_EQ (image.getPixelAt (40 - 15, 30), background);
    EXPECT_EQ (image.getPixelAt (40 + 15, 30), background);
    EXPECT_EQ (image.getPixelAt (40, 30 - 15), background);
    EXPECT_NE (image.getPixelAt (40 - 10, 30), background);

    // Lit, the glyph's stem at the top of the centre is white.
    EXPECT_GT (brightness (image.getPixelAt (40, 27)), 200.0f);
}

TEST (ThemePrimitives, CardsAndWellsDrawTheirBodyAndShadow)
{
    const auto card = render (160, 120, background, 1.0f,
                              [] (juce::Graphics& g) { drawHardwareCard (g, { 20, 20, 120, 70 }, 8.0f, true); });
    // The body: the highlighted gradient's middle, give or take the faint noise.
    const auto middle = card.getPixelAt (80, 55);
    const auto expected = bgCardTop.interpolatedWith (bgCardBot, 0.5f);
    EXPECT_NEAR (middle.getRed(), expected.getRed(), 3);
    EXPECT_NEAR (middle.getBlue(), expected.getBlue(), 3);
    // The drop shadow falls below the card, darker than the window behind it.
    EXPECT_LT (brightness (card.getPixelAt (80, 94)), brightness (background) - 6.0f);
    EXPECT_EQ (card.getPixelAt (80, 115), background) << "the shadow fades out";

    // A well is sunken: its inner shadow darkens the top of the face below the bottom.
    const auto well = render (120, 60, background, 1.0f, [] (juce::Graphics& g)
                              { drawRecessedWell (g, { 10, 10, 100, 40 }, 6.0f, true, accentEmber); });
    EXPECT_LT (brightness (well.getPixelAt (60, 13)), brightness (well.getPixelAt (60, 46)));
    // Active, its outline takes the accent.
    const auto outline = well.getPixelAt (60, 10);
    EXPECT_GT (outline.getBlue(), outline.getRed() + 15);
}

TEST (ThemePrimitives, IconsAndButtonsDrawInsideTheirBounds)
{
    using Draw = std::function<void (juce::Graphics&, juce::Rectangle<float>)>;
    const Draw draws[] = {
        [] (auto& g, auto b) { drawSaveIcon (g, b, textPrimary, false); },
        [] (auto& g, auto b) { drawSaveIcon (g, b, textPrimary, true); },
        [] (auto& g, auto b) { drawNoteSyncIcon (g, b, textPrimary); },
        [] (auto& g, auto b) { drawGearIcon (g, b, textPrimary); },
        [] (auto& g, auto b) { drawCopyIcon (g, b, textPrimary, true); },
        [] (auto& g, auto b) { drawCircularDishButton (g, b, true, true); },
        [] (auto& g, auto b) { drawHardwareButton (g, b, true, false, accentAmber, 4.0f); },
    };

    for (size_t i = 0; i < std::size (draws); ++i)
    {
        SCOPED_TRACE (i);
        const auto image = render (40, 40, background, 1.0f,
                                   [&] (juce::Graphics& g) { draws[i] (g, { 10, 10, 20, 20 }); });
        EXPECT_GT (themetest::countColours (image, { 10, 10, 20, 20 }), 4u);
        // Nothing lands more than the 1.2 px bevel or shadow ring outside the bounds.
        EXPECT_EQ (themetest::countColours (image, { 0, 0, 40, 8 }), 1u);
        EXPECT_EQ (themetest::countColours (image, { 0, 33, 40, 7 }), 1u);
    }
}
