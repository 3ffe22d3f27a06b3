#pragma once
// A card body (drawHardwareCard: shadow, gradient, grain, outlines) drawn once into a picture and
// blitted while its size, pixel scale and highlight stay. The body is most of what a card costs to
// paint and never changes between paints, so a card repainted for one moving knob only copies it.
// Message thread only.

#include <juce_graphics/juce_graphics.h>

namespace velun::theme
{
class CachedCardBody
{
public:
    /** Draws the body of `card` (local coordinates of a component `componentSize` big, which
        clips the shadow) as drawHardwareCard would. */
    void draw (juce::Graphics& g, juce::Point<int> componentSize, juce::Rectangle<float> card, float cornerRadius,
               bool highlighted);

private:
    juce::Image picture;
    juce::Rectangle<float> pictureCard;
    float pictureScale = 0.0f, pictureRadius = 0.0f;
    bool pictureHighlighted = false;
};
} // namespace velun::theme
