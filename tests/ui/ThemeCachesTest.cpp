// The theme's caches: a repaint of the same shapes blurs nothing new, and knob bodies are baked
// once per size, hover state and pixel scale.
#include "ui/RotaryKnob.h"
#include "ui/SoftShadow.h"
#include "ui/ThemePrimitives.h"
#include "ui/ThemeImageSupport.h"

#include <gtest/gtest.h>

using namespace velun::theme;

TEST (ThemeCaches, ShadowsAreBlurredOncePerShapeSizeAndScale)
{
    const juce::Colour background (0xff1b1b1e);
    auto paintCard = [&] (juce::Rectangle<float> bounds, float scale)
    {
        return themetest::render (300, 200, background, scale,
                                  [&] (juce::Graphics& g) { drawHardwareCard (g, bounds, 7.0f, false); });
    };

    // An odd size no other test paints, so its masks are new here.
    const juce::Rectangle<float> card (20, 20, 173, 91);
    const auto before = getShadowBlurCount();
    const auto first = paintCard (card, 1.0f);
    EXPECT_EQ (getShadowBlurCount(), before + 2) << "one mask per shadow layer";

    // The same card again, moved by whole pixels, or by a fraction of one (a fader cap
    // following its value): only blits.
    const auto again = paintCard (card, 1.0f);
    paintCard (card.translated (31.0f, 17.0f), 1.0f);
    paintCard (card.translated (0.37f, 4.5f), 1.0f);
    EXPECT_EQ (getShadowBlurCount(), before + 2);
    EXPECT_TRUE (themetest::sameImage (first, again)) << "a cached shadow draws what the first one drew";

    // The colour and offset of a layer don't matter either: they are applied when blitting.
    juce::Path shape;
    shape.addRoundedRectangle (card, 7.0f);
    const auto red = themetest::render (300, 200, background, 1.0f, [&] (juce::Graphics& g)
                                        { drawDropShadow (g, shape, { { juce::Colours::red, 10, { 3, 12 } } }); });
    EXPECT_EQ (getShadowBlurCount(), before + 2);
    const auto below = red.getPixelAt (100, 118); // under the card's bottom edge (111), 12 px down
    EXPECT_GT (below.getRed(), 120);
    EXPECT_LT (below.getGreen(), 40);
    EXPECT_EQ (red.getPixelAt (100, 60).getRed(), 255) << "the shadow is solid under the shape itself";
    EXPECT_EQ (red.getPixelAt (250, 60), background) << "and fades out within its radius";

    // A new size or a new pixel scale needs masks of its own, once.
    paintCard (card.withWidth (174.0f), 1.0f);
    EXPECT_EQ (getShadowBlurCount(), before + 4);
    paintCard (card, 2.0f);
    paintCard (card, 2.0f);
    EXPECT_EQ (getShadowBlurCount(), before + 6);
}

TEST (ThemeCaches, InnerShadowDarkensTheShapeFromItsEdgeOnly)
{
    const juce::Colour grey (0xff808080);
    juce::Path hole;
    hole.addRectangle (20.0f, 20.0f, 80.0f, 60.0f);
    const auto image = themetest::render (120, 100, grey, 1.0f, [&] (juce::Graphics& g)
                                          { drawInnerShadow (g, hole, { juce::Colours::black, 6, { 0, 3 } }); });

    EXPECT_EQ (image.getPixelAt (10, 10), grey) << "nothing outside the shape";
    EXPECT_EQ (image.getPixelAt (60, 50), grey) << "the middle is out of the shadow's reach";
    // Cast downwards: the top edge inside is darker than the bottom edge inside.
    EXPECT_LT (themetest::brightness (image.getPixelAt (60, 21)), 80.0f);
    EXPECT_LT (themetest::brightness (image.getPixelAt (60, 21)), themetest::brightness (image.getPixelAt (60, 78)));
}

TEST (ThemeCaches, KnobBodiesAreBakedOncePerSizeHoverAndScale)
{
    const auto& body = getBakedRotaryKnobSprite (40, false, 2);
    // P = 80 physical pixels, pad = ceil(0.36 P) = 29, so the image is 80 + 58 square.
    EXPECT_EQ (body.getWidth(), 138);
    EXPECT_EQ (body.getHeight(), 138);
    EXPECT_EQ (&getBakedRotaryKnobSprite (40, false, 2), &body) << "a repaint reuses the cached image";
    EXPECT_NE (&getBakedRotaryKnobSprite (40, true, 2), &body) << "hovered bodies are lighter";
    EXPECT_NE (&getBakedRotaryKnobSprite (40, false, 3), &body);

    // Sizes and scales outside the ranges use the nearest baked one.
    EXPECT_EQ (&getBakedRotaryKnobSprite (10, false, 2), &getBakedRotaryKnobSprite (24, false, 2));
    EXPECT_EQ (&getBakedRotaryKnobSprite (200, false, 2), &getBakedRotaryKnobSprite (140, false, 2));
    EXPECT_EQ (&getBakedRotaryKnobSprite (40, false, 1), &body);
    EXPECT_EQ (&getBakedRotaryKnobSprite (40, false, 8), &getBakedRotaryKnobSprite (40, false, 6));
    EXPECT_EQ (getBakedRotaryKnobSprite (140, false, 6).getWidth(), 840 + 2 * 303);

    // The body is round and lit from above: its centre is opaque, its corners clear.
    EXPECT_EQ (body.getPixelAt (69, 69).getAlpha(), 255);
    EXPECT_EQ (body.getPixelAt (2, 2).getAlpha(), 0);
    EXPECT_NE (getBakedRotaryKnobSprite (40, true, 2).getPixelAt (69, 45), body.getPixelAt (69, 45));

    // Painting a knob bakes through the same cache: no new blur the second time.
    auto paint = [] { return themetest::render (57, 57, juce::Colours::black, 2.0f, [] (juce::Graphics& g)
                      { drawRotaryKnob (g, { 0, 0, 57, 57 }, 0.5f, false, false, 1.0f, -1.0f, -1.0f, 0.0f); }); };
    paint();
    const auto blurs = getShadowBlurCount();
    paint();
    EXPECT_EQ (getShadowBlurCount(), blurs);
}

// A window resized continuously paints its cards at a new size on every step; the masks of old
// sizes must go (longest unused first) before they take hundreds of megabytes.
TEST (ThemeCaches, ShadowMasksStayWithinTheirByteBudgetWhileTheWindowIsResized)
{
    const juce::Rectangle<float> kept (10, 10, 157, 83); // a knob well painted on every step
    auto paint = [] (juce::Rectangle<float> card)
    {
        themetest::render ((int) card.getRight() + 20, (int) card.getBottom() + 20, juce::Colours::black, 1.0f,
                           [&] (juce::Graphics& g) { drawHardwareCard (g, card, 14.0f, true); });
    };

    paint (kept);
    const auto keptBlurs = getShadowBlurCount();
    std::size_t mostBytes = 0;
    for (int step = 0; step < 60; ++step)
    {
        // a card of a window being dragged wider and taller, one pixel at a time
        paint ({ 10.0f, 10.0f, 900.0f + (float) step, 640.0f + (float) step });
        mostBytes = std::max (mostBytes, getShadowCacheBytes());
        const auto before = getShadowBlurCount();
        paint (kept);
        EXPECT_EQ (getShadowBlurCount(), before) << "step " << step << ": a shape drawn on every step keeps its masks";
    }
    EXPECT_GT (getShadowBlurCount(), keptBlurs + 60) << "every new size was blurred";
    EXPECT_LE (mostBytes, shadowCacheBudgetBytes);
    EXPECT_GT (mostBytes, shadowCacheBudgetBytes / 2) << "the budget is used, not cleared away early";
}
