// The logo lockup: a 1599 x 320 image whose artwork is 224 px tall and 48 px in from its left and
// top edges, drawn so that the artwork starts where the caller asks and is as tall as asked.
#include "ui/Wordmark.h"
#include "ui/ThemeImageSupport.h"

#include <gtest/gtest.h>

namespace
{
/** The rows and columns of `image` holding any pixel with alpha (or brightness) above `floor`. */
juce::Rectangle<int> inkBounds (const juce::Image& image, bool byAlpha, int floor)
{
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const int v = byAlpha ? p.getAlpha() : (int) themetest::brightness (p);
            if (v > floor)
            {
                left = juce::jmin (left, x);
                top = juce::jmin (top, y);
                right = juce::jmax (right, x);
                bottom = juce::jmax (bottom, y);
            }
        }
    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}
} // namespace

TEST (Wordmark, LockupArtworkSitsInsideItsMargins)
{
    const auto logo = velun::theme::getLogoLockupImage();
    ASSERT_EQ (logo.getWidth(), 1599);
    ASSERT_EQ (logo.getHeight(), 320);
    EXPECT_TRUE (logo.hasAlphaChannel());

    const auto ink = inkBounds (logo, true, 0);
    EXPECT_GE (ink.getX(), 48);
    EXPECT_LE (ink.getX(), 52) << "the artwork starts at the left margin";
    EXPECT_GE (ink.getY(), 48);
    EXPECT_LE (ink.getBottom(), 48 + 224);
    EXPECT_GE (ink.getHeight(), 200) << "the mark fills the artwork's height";
    EXPECT_LE (ink.getRight(), 1599 - 48);
    EXPECT_GT (ink.getWidth(), 900) << "mark and name";
}

TEST (Wordmark, DrawsItsArtworkAtTheGivenPlaceAndHeight)
{
    const auto image = themetest::render (360, 80, juce::Colours::black, 1.0f,
                                          [] (juce::Graphics& g) { velun::theme::drawVelunWordmark (g, 30.0f, 12.0f, 48.0f); });
    const auto ink = inkBounds (image, false, 12);
    EXPECT_NEAR (ink.getX(), 30, 2);
    EXPECT_NEAR (ink.getY(), 12, 2);
    EXPECT_NEAR (ink.getBottom(), 12 + 48, 3);
    // 1599 x 320 scaled by 48 / 224 leaves the name well inside 360 px.
    EXPECT_LT (ink.getRight(), 30 + 1599 * 48 / 224 - 48 * 48 / 224 + 2);
    EXPECT_GT (themetest::countColours (image), 20u);
}
