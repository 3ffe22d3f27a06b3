#pragma once
// Small shared steps of the theme's primitives: strokes with rounded ends, vertical gradients
// and rectangles that never turn inside out.

#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace velun::theme::detail
{
/** Every stroke of the theme has curved joints and rounded end caps. */
inline juce::PathStrokeType roundStroke (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

/** A gradient from `top` at the shape's top edge to `bottom` at its bottom edge (same x). */
inline juce::ColourGradient verticalGradient (juce::Colour top, juce::Colour bottom, juce::Rectangle<float> over)
{
    return juce::ColourGradient (top, over.getX(), over.getY(), bottom, over.getX(), over.getBottom(), false);
}

/** A rectangle whose width and height are never below 0, however small the bounds it came from. */
inline juce::Rectangle<float> sizedRect (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}

inline juce::Path roundedRectPath (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r, corner);
    return p;
}

inline void strokeRoundedRect (juce::Graphics& g, juce::Rectangle<float> r, float corner, float thickness)
{
    g.strokePath (roundedRectPath (r, corner), roundStroke (thickness));
}

inline void strokeEllipse (juce::Graphics& g, juce::Rectangle<float> r, float thickness)
{
    juce::Path p;
    p.addEllipse (r);
    g.strokePath (p, roundStroke (thickness));
}

/** Half away from zero, as the drawing rules mean "round" (juce::roundToInt rounds halves to even). */
inline int roundHalfAway (float v) { return (int) std::lround (v); }
} // namespace velun::theme::detail
