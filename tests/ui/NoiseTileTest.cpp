// The anodized speckle: a fixed 128 x 128 tile, the same on every run and every machine.
#include "ui/NoiseTile.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST (NoiseTile, IsTheSameFaintSpeckleOnEveryRun)
{
    const auto& tile = velun::theme::getAnodizedNoiseTile();
    ASSERT_TRUE (tile.isValid());
    ASSERT_EQ (tile.getWidth(), 128);
    ASSERT_EQ (tile.getHeight(), 128);
    EXPECT_TRUE (tile.hasAlphaChannel());

    // Kept for the life of the process: the second call hands out the same image.
    EXPECT_EQ (&velun::theme::getAnodizedNoiseTile(), &tile);

    // The pixels follow from the fixed seed alone: the generator written out again here
    // (x ^= x << 13, x ^= x >> 17, x ^= x << 5 from 0x6c8e9cf5, two draws a pixel, row by row).
    uint32_t s = 0x6c8e9cf5u;
    auto step = [&s] { s ^= s << 13; s ^= s >> 17; s ^= s << 5; return s; };

    int white = 0, black = 0;
    uint64_t fingerprint = 1469598103934665603ull;
    for (int y = 0; y < 128; ++y)
    {
        for (int x = 0; x < 128; ++x)
        {
            const float n = ((float) (step() & 0xffffu) / 65535.0f + (float) (step() & 0xffffu) / 65535.0f - 1.0f) * 0.5f;
            const int expectedAlpha = n >= 0.0f ? (int) (3.0f * n) : (int) (-4.0f * n);
            const auto pixel = tile.getPixelAt (x, y);

            ASSERT_EQ ((int) pixel.getAlpha(), expectedAlpha) << x << ", " << y;
            if (expectedAlpha > 0)
            {
                const bool isWhite = n >= 0.0f;
                ASSERT_EQ (pixel.getRed(), isWhite ? 255 : 0) << x << ", " << y;
                (isWhite ? white : black)++;
            }
            fingerprint = (fingerprint ^ (uint64_t) pixel.getARGB()) * 1099511628211ull;
        }
    }

    // Faint both ways (white specks reach alpha 1, black ones 2), but there.
    EXPECT_GT (white, 500);
    EXPECT_GT (black, 2000);
    // The stored pixels themselves (premultiplied ARGB as the tile holds them), pinned.
    EXPECT_EQ (fingerprint, 16595065631162723016ull) << "fingerprint of the tile's pixels";
}

TEST (NoiseTile, AnOverlayTheSoftwareRendererWouldRoundAwayIsSkippedAndChangesNothing)
{
    // The panels' opacities: tiled at them, the speckle leaves every pixel as it was, so
    // skipping the fill is exact. At full opacity it shows and must be drawn.
    for (const float opacity : { 0.2025f, 0.225f, 0.2475f, 1.0f })
    {
        SCOPED_TRACE (opacity);
        juce::Image plain (juce::Image::ARGB, 200, 120, true, juce::SoftwareImageType());
        juce::Image tiled (juce::Image::ARGB, 200, 120, true, juce::SoftwareImageType());
        for (auto* image : { &plain, &tiled })
        {
            juce::Graphics g (*image);
            g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff1e1e23), 0.0f, juce::Colour (0xff6a6a80), 120.0f));
            g.fillAll();
        }
        bool visible = false;
        {
            juce::Graphics g (tiled);
            visible = velun::theme::isNoiseOverlayVisible (g, opacity);
            g.setTiledImageFill (velun::theme::getAnodizedNoiseTile(), 0, 0, opacity);
            g.fillAll();
        }
        int changed = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 200; ++x)
                changed += plain.getPixelAt (x, y).getARGB() != tiled.getPixelAt (x, y).getARGB() ? 1 : 0;
        EXPECT_EQ (visible, changed > 0) << changed << " pixels changed";
    }
}
