#pragma once
// The rotary knob: a tick ring, optional modulation arcs and a pointer drawn as vectors over a
// body sprite that is rendered once per size, hover state and pixel scale and then only blitted.

#include <juce_graphics/juce_graphics.h>

namespace velun::theme
{
/** Draws a knob in the largest square centred in the bounds. value, modulation bounds and the
    modulated value are 0..1; a negative modulation low or high draws no modulation. The arc
    runs from -135 to +135 degrees through 12 o'clock. */
void drawRotaryKnob (juce::Graphics& g, juce::Rectangle<float> bounds, float value, bool hovered, bool dragging,
                     float opacity, float modulationLow, float modulationHigh, float modulatedValue);

/** The knob body for a body diameter (limited to 24..140 px), hover state and pixel scale
    (limited to 2..6), rendered at physical size with its shadow around it. Cached for the life
    of the process, so repeated paints blit the same image. Message thread only. */
const juce::Image& getBakedRotaryKnobSprite (int diameter, bool hot, int scale);
} // namespace velun::theme
