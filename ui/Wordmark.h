#pragma once
// The product's logo lockup: a mark and the name, drawn at any height.

#include <juce_graphics/juce_graphics.h>

namespace velun::theme
{
/** Geometry of the lockup image: its artwork is laid out for this height and starts this far in
    from the image's left and top edges. */
struct LogoLockupLayout
{
    static constexpr int imageWidth = 1599;
    static constexpr int imageHeight = 320;
    static constexpr int artworkHeight = 224;
    static constexpr int margin = 48;
};

/** The lockup as a 1599 x 320 ARGB image, built once from vector paths and kept in the
    framework's image cache. */
juce::Image getLogoLockupImage();

/** Draws the lockup so that its artwork starts at (x, y) and is `height` tall; falls back to the
    name set in text when no lockup image can be had. */
void drawVelunWordmark (juce::Graphics& g, float x, float y, float height);
} // namespace velun::theme
