/*
 * Strokes wave shapes as paths scaled to whatever area they are given, and draws the LFO badge on
 * top of that. drawLfoWaveBadge picks one of four looks, from a lit badge with a frame down to a
 * bare faint glyph, and hands the shape to drawWaveShapeGlyph. Nothing is stored between calls;
 * the caller's readout and flags decide the look.
 */
#include "ui/rack/LfoWaveBadge.h"

#include "ui/ThemePalette.h"

#include <algorithm>
#include <cmath>

namespace velun
{

void drawWaveShapeGlyph (juce::Graphics& g, juce::Rectangle<float> area, LfoShape shape, juce::Colour colour, float thickness)
{
    const float x = area.getX(), w = area.getWidth();
    const float c = area.getY() + area.getHeight() * 0.5f;
    // The swing is 0.38 of the height each way, which leaves room for the stroke: in a 13 px area
    // the crest sits 4.9 px above the centre, 1.6 px inside the edge.
    const float a = 0.38f * area.getHeight();   // screen y grows downwards: c - a is the crest

    juce::Path path;
    switch (shape)
    {
        case LfoShape::Sine:
            // Seventeen points make sixteen segments, so k = 4 falls on the crest, k = 12 on the
            // trough and the last point is back on the centre line.
            for (int k = 0; k <= 16; ++k)
            {
                const float px = x + w * (float) k / 16.0f;
                const float py = c - a * std::sin (juce::MathConstants<float>::twoPi * (float) k / 16.0f);
                if (k == 0)
                    path.startNewSubPath (px, py);
                else
                    path.lineTo (px, py);
            }
            break;

        case LfoShape::Drift:
            path.startNewSubPath (x, c + 0.25f * a);
            // The two curves meet at 0.68 of the width. The off-curve points pull the line without
            // being touched by it, so a factor of 1.15 does not mean the line rises that far.
            path.cubicTo (x + 0.22f * w, c - 1.15f * a, x + 0.44f * w, c + 0.9f * a, x + 0.68f * w, c - 0.65f * a);
            path.cubicTo (x + 0.84f * w, c - 0.95f * a, x + 0.92f * w, c + 0.55f * a, x + w, c + 0.15f * a);
            break;

        case LfoShape::Tri:
            // Starts on the centre line and peaks at a quarter of the width, in step with the
            // sine.
            path.startNewSubPath (x, c);
            path.lineTo (x + 0.25f * w, c - a);
            path.lineTo (x + 0.75f * w, c + a);
            path.lineTo (x + w, c);
            break;

        case LfoShape::Rise:
            // Climbs over 86 % of the width and drops back in the remaining 14 %, a slanted fall
            // rather than a vertical one.
            path.startNewSubPath (x, c + 0.85f * a);
            path.lineTo (x + 0.86f * w, c - 0.85f * a);
            path.lineTo (x + w, c + 0.85f * a);
            break;

        default:
            return;
    }

    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

namespace
{
/** `area` shrunk by dx at each side and dy at top and bottom, never below zero size. */
juce::Rectangle<float> glyphBox (juce::Rectangle<float> area, float dx, float dy)
{
    // Insets of 3 and 2.8 turn a 16 x 13.5 area into 10 x 7.9. An area smaller than its insets
    // gives an empty box, not a negative size.
    return { area.getX() + dx, area.getY() + dy, std::max (area.getWidth() - 2.0f * dx, 0.0f),
             std::max (area.getHeight() - 2.0f * dy, 0.0f) };
}

void fillAndOutlineBadge (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour outline)
{
    g.setColour (fill);
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (outline);
    // Half of the 0.8 px stroke lies outside its path, so the 0.4 px inset keeps the outline
    // within the filled shape.
    g.drawRoundedRectangle (glyphBox (area, 0.4f, 0.4f), 4.0f, 0.8f);
}
} // namespace

void drawLfoWaveBadge (juce::Graphics& g, juce::Rectangle<float> area, const TrackLfoReadout* lfo, bool hovered,
                       bool badgeHovered, float alpha)
{
    if (lfo == nullptr)
        return;

    if (lfo->enabled)
    {
        // Clamped before the cast, since the glyph draws nothing for an unknown value: a stored 5
        // shows RISE instead of an empty badge.
        const auto shape = static_cast<LfoShape> (juce::jlimit (0, 3, lfo->shape));
        fillAndOutlineBadge (g, area, juce::Colour (0xff212227).interpolatedWith (theme::accentEmber, 0.16f).withMultipliedAlpha (alpha),
                             theme::accentEmber.withMultipliedAlpha (0.25f * alpha));
        drawWaveShapeGlyph (g, glyphBox (area, 3.0f, 2.8f), shape, theme::textPrimary.withMultipliedAlpha (alpha), 1.35f);
    }
    else if (badgeHovered)
    {
        fillAndOutlineBadge (g, area, juce::Colour (0xff25262c).withMultipliedAlpha (alpha),
                             theme::textMuted.withMultipliedAlpha (0.45f * alpha));
        // An LFO that is off is shown as a sine whatever its stored shape. From here down each
        // look has a smaller glyph, a thinner stroke and no stronger a colour than the one before.
        drawWaveShapeGlyph (g, glyphBox (area, 3.2f, 3.0f), LfoShape::Sine, theme::textPrimary.withMultipliedAlpha (alpha), 1.25f);
    }
    else if (hovered)
    {
        drawWaveShapeGlyph (g, glyphBox (area, 3.4f, 3.2f), LfoShape::Sine, theme::textMuted.withMultipliedAlpha (0.85f * alpha), 1.2f);
    }
    else
    {
        drawWaveShapeGlyph (g, glyphBox (area, 3.6f, 3.4f), LfoShape::Sine, theme::textDim.withMultipliedAlpha (0.55f * alpha), 1.1f);
    }
}

} // namespace velun
