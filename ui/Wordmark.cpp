/*
 * Draws the logo lockup, a ring mark beside the name, from vector paths. The lockup is rendered at
 * one fixed size into an ARGB image kept in JUCE's image cache under a single key, and drawing
 * scales that image so that the artwork, not the transparent margin round it, lands at the
 * requested place and height. Mark and name are both sized from the artwork height, so a change to
 * the layout constants carries through to both. An invalid image makes the draw set the name as
 * plain text instead.
 */
#include "ui/Wordmark.h"

#include "ui/ThemeDrawingHelpers.h"
#include "ui/ThemePalette.h"

#include <cmath>

namespace velun::theme
{
using namespace detail;

namespace
{
constexpr juce::int64 logoCacheKey = 0x56656c756e4c6f67; // "VelunLog": the lockup's image-cache entry
constexpr float logoOpacity = 0.93f;
const juce::Colour wordmarkTextColour (0xffd8dbe4);

/** The mark: a ring holding a grain cloud, the sound it makes. Drawn in a square of side h. */
void drawLogoMark (juce::Graphics& g, juce::Rectangle<float> square)
{
    const float h = square.getHeight();
    const auto c = square.getCentre();

    // The ring's outer edge is the artwork's edge.
    const float ringWidth = 0.075f * h;
    g.setColour (accentEmber);
    // A stroke straddles its path, so the ellipse is pulled in by half the ring width: at h = 224
    // the ring is 16.8 wide and its path runs 8.4 inside the square.
    strokeEllipse (g, square.reduced (0.5f * ringWidth), ringWidth);

    // A wave through the ring, swelling in the middle like a grain's window.
    juce::Path wave;
    const float left = square.getX() + 0.2f * h, right = square.getRight() - 0.2f * h;
    constexpr int steps = 96;
    for (int i = 0; i <= steps; ++i)
    {
        const float t = (float) i / (float) steps;
        const float window = std::sin (juce::MathConstants<float>::pi * t);
        const float px = left + t * (right - left);
        // Two full cycles under a half-sine window that is zero at both ends, so the wave starts
        // and stops on the centre line and strays from it by at most 0.2 h. The minus sign sends
        // the first swing upwards, as y grows down.
        const float py = c.y - 0.2f * h * window * std::sin (juce::MathConstants<float>::twoPi * 2.0f * t);
        if (i == 0)
            wave.startNewSubPath (px, py);
        else
            wave.lineTo (px, py);
    }
    g.setColour (textPrimary);
    g.strokePath (wave, roundStroke (0.045f * h));

    // Grains scattered along the wave.
    const float grains[][3] = { { 0.30f, -0.16f, 0.040f }, { 0.42f, 0.20f, 0.030f }, { 0.58f, -0.21f, 0.036f },
                                { 0.69f, 0.14f, 0.028f },  { 0.36f, 0.05f, 0.022f }, { 0.63f, -0.02f, 0.024f } };
    // Each grain is x from the square's left edge, y from its centre line, and radius, all as
    // fractions of h.
    g.setColour (accentAmber);
    for (const auto& grain : grains)
        g.fillEllipse (juce::Rectangle<float> (2.0f * grain[2] * h, 2.0f * grain[2] * h)
                           .withCentre ({ square.getX() + grain[0] * h, c.y + grain[1] * h }));
}

juce::Image buildLogoLockup()
{
    using L = LogoLockupLayout;
    juce::Image image (juce::Image::ARGB, L::imageWidth, L::imageHeight, true);
    juce::Graphics g (image);

    const auto artwork = juce::Rectangle<float> ((float) L::margin, (float) L::margin,
                                                 (float) (L::imageWidth - 2 * L::margin), (float) L::artworkHeight);
    const auto markSquare = artwork.withWidth (artwork.getHeight());
    drawLogoMark (g, markSquare);

    // The name as outlines, set wide and vertically centred on the mark.
    const auto textArea = artwork.withLeft (markSquare.getRight() + 0.25f * artwork.getHeight());
    auto font = makeFont (0.62f * artwork.getHeight(), false, 0.16f);
    const float width = font.getStringWidthFloat ("SORVANE");
    // Text width grows in step with font height, so one scaling by the ratio makes the name fit.
    if (width > textArea.getWidth())
        font.setHeight (font.getHeight() * textArea.getWidth() / width);

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, "SORVANE", textArea.getX(), textArea.getY(), textArea.getWidth(),
                          textArea.getHeight(), juce::Justification::centredLeft, 1, 1.0f);
    juce::Path name;
    glyphs.createPath (name);
    g.setColour (wordmarkTextColour);
    g.fillPath (name);

    return image;
}
} // namespace

juce::Image getLogoLockupImage()
{
    // The cache may let go of an image nothing else holds, so a miss can recur and rebuilds the
    // lockup.
    auto image = juce::ImageCache::getFromHashCode (logoCacheKey);
    if (! image.isValid())
    {
        image = buildLogoLockup();
        juce::ImageCache::addImageToCache (image, logoCacheKey);
    }
    return image;
}

void drawVelunWordmark (juce::Graphics& g, float x, float y, float height)
{
    using L = LogoLockupLayout;
    const auto logo = getLogoLockupImage();

    if (logo.isValid())
    {
        const float s = height / (float) L::artworkHeight;
        juce::Graphics::ScopedSaveState state (g);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.setOpacity (logoOpacity);
        // For height 28 the scale is 28 / 224 = 0.125: the whole image is drawn 199.875 x 40 from
        // (x - 6, y - 6), which puts the artwork itself at (x, y).
        g.drawImage (logo,
                     { x - (float) L::margin * s, y - (float) L::margin * s,
                       (float) L::imageWidth * s, (float) L::imageHeight * s },
                     juce::RectanglePlacement::stretchToFit);
        return;
    }

    g.setColour (wordmarkTextColour);
    g.setFont (makeFont (0.84f * height, false, 0.16f));
    g.drawText ("SORVANE", juce::Rectangle<int> ((int) x, (int) y, 142, (int) (height + 4.0f)),
                juce::Justification::centredLeft, false);
}
} // namespace velun::theme
