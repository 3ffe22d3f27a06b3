#pragma once
// Drawing a picture cached at the screen's pixel scale (a background, a card body, a static
// layer) under a repaint. JUCE's software renderer builds an edge table over the whole image it
// is asked to draw before clipping it to the repainted rectangles, so a small repaint over a
// window-sized picture paid for the whole picture. At a whole-number pixel scale only the part
// under the clip is handed over, which copies exactly the same pixels.

#include <juce_graphics/juce_graphics.h>

namespace velun::theme
{
/** Draws `picture`, made at `scale` device pixels per unit for a component's whole area, at the
    component's origin: the same as drawImageTransformed (picture, scale (1 / scale)). */
void drawCachedPicture (juce::Graphics& g, const juce::Image& picture, float scale);
} // namespace velun::theme
