/*
 * Builds the theme's surfaces, buttons, icons and faders by layering JUCE fills and strokes from
 * back to front: shadows and rims come first, then the body, with grain, tints and outlines on
 * top. Later layers hide the inner part of earlier ones, so the order of calls inside a function
 * shapes the result. The power button is the dish button with a glyph over it; the rest share just
 * the small helpers for paths, gradients and strokes. Clip changes and noise fills sit inside a
 * saved state, while plain colours and gradients stay set on the graphics context when a function
 * returns.
 */
#include "ui/ThemePrimitives.h"

#include "ui/NoiseTile.h"
#include "ui/SoftShadow.h"
#include "ui/ThemeDrawingHelpers.h"
#include "ui/ThemePalette.h"

#include <cmath>

namespace velun::theme
{
using namespace detail;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
// Passed both to the visibility test and to the tiled fill. The two must get the same number, or
// the test would answer for a different fill from the one drawn.
constexpr float noiseOpacityOnCards = 0.225f;

// Takes alpha in the top byte, then red, green and blue: 0x88000000 is black at 136/255, about 53
// percent.
juce::Colour argb (juce::uint32 v) { return juce::Colour (v); }
} // namespace

//==============================================================================
void drawPopoverBackground (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    g.setColour (bgCard);
    g.fillRoundedRectangle (bounds, 10.0f);
    if (isNoiseOverlayVisible (g, noiseOpacityOnCards))
    {
        // The tiled image replaces the context's current fill. The saved state puts the earlier
        // fill back when the scope ends.
        juce::Graphics::ScopedSaveState state (g);
        g.setTiledImageFill (getAnodizedNoiseTile(), 0, 0, noiseOpacityOnCards);
        g.fillRoundedRectangle (bounds, 10.0f);
    }
}

void drawHardwareCard (juce::Graphics& g, juce::Rectangle<float> b, float r, bool highlighted)
{
    const auto shape = roundedRectPath (b, r);

    // The shadows go down before the body, so the body's fill hides the part that falls inside the
    // card and what shows is the part outside its edge.
    drawDropShadow (g, shape, { { argb (0x88000000), 10, { 0, 4 } }, { argb (0x50000000), 2, { 0, 1 } } });

    g.setGradientFill (highlighted ? verticalGradient (bgCardTop, bgCardBot, b)
                                   : verticalGradient (argb (0xff1b1b1f), argb (0xff16161a), b));
    g.fillPath (shape);

    if (isNoiseOverlayVisible (g, noiseOpacityOnCards))
    {
        // The speckle is at most 2/255 of alpha: JUCE's 8-bit software blending rounds it away
        // at this opacity (then the fill is skipped); renderers that blend finer show it.
        juce::Graphics::ScopedSaveState state (g);
        g.setTiledImageFill (getAnodizedNoiseTile(), 0, 0, noiseOpacityOnCards);
        g.fillPath (shape);
    }

    g.setColour (argb (0xcc0a0a0d));
    // Moving the corner by 0.25 and taking 0.5 off the size keeps the outline centred on the card.
    // The two numbers have to change together.
    strokeRoundedRect (g, sizedRect (b.getX() + 0.25f, b.getY() + 0.25f, b.getWidth() - 0.5f, b.getHeight() - 0.5f),
                       r, 0.9f);

    g.setGradientFill (verticalGradient (argb (highlighted ? 0x26ffffff : 0x12ffffff), argb (0x08ffffff), b));
    // The highlight runs 1 px inside the bounds, so its corner is tighter than the card's to stay
    // roughly parallel to it. A radius of 10 gives 9.2; a radius of 2 would give 1.2 and is held
    // at 2.
    strokeRoundedRect (g, sizedRect (b.getX() + 1.0f, b.getY() + 1.0f, b.getWidth() - 2.0f, b.getHeight() - 2.0f),
                       juce::jmax (r - 0.8f, 2.0f), 0.9f);
}

void drawRecessedWell (juce::Graphics& g, juce::Rectangle<float> b, float r, bool active, juce::Colour accent)
{
    g.setColour (argb (0x18ffffff)); // a light lower edge: the well's lip catches the light
    // Drawn at full size but 0.7 px lower. The well's own fill then covers it except for the strip
    // that sticks out below.
    strokeRoundedRect (g, b.translated (0.0f, 0.7f), r, 0.8f);

    const auto shape = roundedRectPath (b, r);
    g.setGradientFill (verticalGradient (argb (0xff0a0a0d), argb (0xff111115), b));
    g.fillPath (shape);

    // Both sides must exceed their limit: a well 200 wide and 16 high gets no inner shadow.
    if (b.getWidth() > 26.0f && b.getHeight() > 16.0f) // tiny wells read as flat
        drawInnerShadow (g, shape, { argb (0xc8000000), 6, { 0, 2 } });

    // The accent has no effect on an inactive well, which gets a fixed grey outline.
    g.setColour (active ? accent.withAlpha (0.45f) : argb (0xff282930));
    strokeRoundedRect (g, sizedRect (b.getX() + 0.5f, b.getY() + 0.5f, b.getWidth() - 1.0f, b.getHeight() - 1.0f),
                       r, 0.85f);
}

void drawHardwareButton (juce::Graphics& g, juce::Rectangle<float> b, bool on, bool hovered, juce::Colour accent,
                         float r)
{
    // This dark surround reaches 1.2 px past the bounds on each side, so the caller needs to leave
    // that much room around the button. The radius grows by the same 1.2 to keep the gap even
    // round the corners.
    g.setColour (argb (0xd809090c));
    g.fillRoundedRectangle (b.expanded (1.2f), r + 1.2f);

    // Near-white accents would wash the body out; those buttons light in the strong blue instead.
    const auto lit = (accent == textPrimary || accent == toggleGreen) ? accentEmber : accent;

    auto top = argb (hovered ? 0xff28292f : 0xff212227);
    auto bottom = argb (hovered ? 0xff1c1d22 : 0xff18181c);
    if (on)
    {
        // Moves the neutral body colour a small part of the way to the lit colour: 13 percent at
        // the top and 9 at the bottom, or 17 and 12 when hovered. The hover greys chosen above
        // remain the starting point, so hovering shows on a lit button too.
        top = top.interpolatedWith (lit, hovered ? 0.17f : 0.13f);
        bottom = bottom.interpolatedWith (lit, hovered ? 0.12f : 0.09f);
    }

    g.setGradientFill (verticalGradient (top, bottom, b));
    g.fillRoundedRectangle (b, r);

    const auto rimTop = on ? lit.withAlpha (hovered ? 0.30f : 0.22f) : argb (hovered ? 0x2cffffff : 0x18ffffff);
    const auto rimBottom = on ? lit.withAlpha (0.08f) : argb (0x06ffffff);
    g.setGradientFill (verticalGradient (rimTop, rimBottom, b));
    strokeRoundedRect (g, sizedRect (b.getX() + 0.5f, b.getY() + 0.5f, b.getWidth() - 1.0f, b.getHeight() - 1.0f),
                       r, 0.85f);
}

void drawCircularDishButton (juce::Graphics& g, juce::Rectangle<float> b, bool on, bool hovered)
{
    // The smaller side sets the diameter and the circle is centred: bounds of 40 by 28 give d =
    // 28, starting 6 px in from the left.
    const float d = juce::jmin (b.getWidth(), b.getHeight());
    const float sx = b.getCentreX() - d * 0.5f;
    const float sy = b.getCentreY() - d * 0.5f;
    const juce::Rectangle<float> square (sx, sy, d, d);

    g.setColour (argb (0x16ffffff)); // the grown circle moved down: a light lower edge
    // The same circle as the dark surround below but 0.7 px lower (0.5 above sy instead of 1.2).
    // It must be drawn first, so the surround covers all but its lower edge.
    strokeEllipse (g, { sx - 1.2f, sy - 0.5f, d + 2.4f, d + 2.4f }, 0.8f);

    g.setColour (argb (0xee08080b));
    g.fillEllipse (sx - 1.2f, sy - 1.2f, d + 2.4f, d + 2.4f);

    g.setGradientFill (verticalGradient (argb (hovered ? 0xff2f3037 : 0xff26272d), argb (0xff121216), square));
    g.fillEllipse (square);

    // Dark at the top, lighter below: a concave face.
    const float inset = 0.11f * d;
    // The concave face leaves a raised ring of 11 percent of the diameter: for d = 28 the inset is
    // 3.08 and the face 21.84 across.
    const auto dish = sizedRect (sx + inset, sy + inset, d - 2.0f * inset, d - 2.0f * inset);
    g.setGradientFill (verticalGradient (argb (0xff111115), argb (hovered ? 0xff23242a : 0xff1d1e23), dish));
    g.fillEllipse (dish);

    // The on state changes nothing but this rim's strength. Callers show the rest of the state
    // through the glyph they draw on top.
    g.setColour (argb (on ? 0x2effffff : 0x16ffffff));
    strokeEllipse (g, sizedRect (sx + 0.5f, sy + 0.5f, d - 1.0f, d - 1.0f), 0.8f);
}

void drawPowerButton (juce::Graphics& g, juce::Rectangle<float> b, bool on, bool hovered)
{
    // The cap of 24 means larger bounds add empty space around the button, not size.
    const float d = juce::jmin (b.getWidth(), b.getHeight(), 24.0f);
    const auto square = juce::Rectangle<float> (d, d).withCentre (b.getCentre());
    drawCircularDishButton (g, square, on, hovered);

    const float cx = square.getCentreX(), cy = square.getCentreY();
    const float gr = 0.23f * d;
    juce::Path glyph;
    // JUCE measures these angles clockwise from twelve o'clock, so the arc runs from 0.24 pi round
    // the bottom to 1.76 pi. That leaves a gap of 0.48 pi, about 86 degrees, centred at the top
    // for the upright stroke.
    glyph.addCentredArc (cx, cy + 0.4f, gr, gr, 0.0f, 0.24f * pi, 1.76f * pi, true); // open at the top
    glyph.startNewSubPath (cx, cy - gr - 1.1f);
    glyph.lineTo (cx, cy - 0.1f);

    if (on)
    {
        g.setColour (juce::Colours::white.withAlpha (0.28f));
        // The wide translucent stroke makes a glow and has to come before the thin solid one,
        // which would otherwise be veiled by it.
        g.strokePath (glyph, roundStroke (3.6f));
        g.setColour (juce::Colours::white);
        g.strokePath (glyph, roundStroke (1.45f));
    }
    else
    {
        g.setColour (hovered ? textRow : textDim);
        g.strokePath (glyph, roundStroke (1.35f));
    }
}

//==============================================================================
void drawSaveIcon (juce::Graphics& g, juce::Rectangle<float> b, juce::Colour colour, bool showTick)
{
    const auto in = sizedRect (b.getX() + 1.8f, b.getY() + 1.8f, b.getWidth() - 3.6f, b.getHeight() - 3.6f);
    const float x = in.getX(), y = in.getY(), w = in.getWidth(), h = in.getHeight();
    g.setColour (colour);

    juce::Path p;
    if (showTick)
    {
        p.startNewSubPath (x + 0.20f * w, y + 0.52f * h);
        p.lineTo (x + 0.43f * w, y + 0.76f * h);
        p.lineTo (x + 0.82f * w, y + 0.28f * h);
        g.strokePath (p, roundStroke (1.6f));
        // The tick replaces the arrow and its base line, so nothing further is drawn.
        return;
    }

    const float cx = in.getCentreX();
    // Shaft, arrow head and base line are separate subpaths of one path. Stroking them together
    // keeps a translucent colour from doubling where the shaft meets the head.
    p.startNewSubPath (cx, y + 1.0f);
    p.lineTo (cx, y + 0.68f * h);
    p.startNewSubPath (cx - 0.28f * w, y + 0.44f * h);
    p.lineTo (cx, y + 0.70f * h);
    p.lineTo (cx + 0.28f * w, y + 0.44f * h);
    p.startNewSubPath (x + 1.5f, y + h - 1.2f);
    p.lineTo (x + w - 1.5f, y + h - 1.2f);
    g.strokePath (p, roundStroke (1.4f));
}

void drawNoteSyncIcon (juce::Graphics& g, juce::Rectangle<float> b, juce::Colour colour)
{
    const float s = juce::jmin (b.getWidth(), b.getHeight());
    const float sx = b.getCentreX() - 0.5f * s, sy = b.getCentreY() - 0.5f * s;
    g.setColour (colour);

    const juce::Rectangle<float> headBox (sx + 0.16f * s, sy + 0.62f * s, 0.42f * s, 0.30f * s);
    juce::Path head;
    head.addEllipse (headBox);
    // With y pointing down, a negative angle turns the head anticlockwise, about 18 degrees, which
    // lifts its right side towards the stem.
    head.applyTransform (juce::AffineTransform::rotation (-0.32f, headBox.getCentreX(), headBox.getCentreY()));
    g.fillPath (head);

    // The right edge of the unrotated head box, less 0.9 px so the stem overlaps the head. For an
    // 11 px icon that is 1.76 + 4.62 - 0.9 = 5.48 px from the left.
    const float stemX = headBox.getX() + 0.42f * s - 0.9f;
    const float stemTop = sy + 0.12f * s;
    juce::Path stem;
    stem.startNewSubPath (stemX, headBox.getY() + 0.144f * s);
    stem.lineTo (stemX, stemTop);
    // The flag continues from the stem's top in the same subpath, so the corner between them gets
    // the stroke's join instead of two loose ends.
    stem.cubicTo (stemX + 0.28f * s, stemTop + 0.06f * s,
                  stemX + 0.32f * s, stemTop + 0.28f * s,
                  stemX + 0.18f * s, stemTop + 0.44f * s);
    g.strokePath (stem, roundStroke (1.3f));
}

void drawGearIcon (juce::Graphics& g, juce::Rectangle<float> b, juce::Colour colour)
{
    const float radius = 0.44f * juce::jmin (b.getWidth(), b.getHeight());
    const float cx = b.getCentreX(), cy = b.getCentreY();
    constexpr int vertices = 32; // two on each tooth top, two at each root: eight flat teeth

    juce::Path gear;
    for (int i = 0; i < vertices; ++i)
    {
        const float angle = (float) i * 2.0f * pi / (float) vertices - 0.2f;
        // Bit 1 of the index switches radius every two vertices: 0 and 1 lie on a tooth top, 2 and
        // 3 at the root, 4 and 5 on the next top. The vertex count must stay a multiple of four
        // for the teeth to close evenly.
        const float rho = (i & 2) == 0 ? radius : 0.74f * radius;
        const juce::Point<float> p (cx + rho * std::cos (angle), cy + rho * std::sin (angle));
        if (i == 0)
            gear.startNewSubPath (p);
        else
            gear.lineTo (p);
    }
    gear.closeSubPath();
    // The hub is a closed subpath of its own, added after the teeth are closed, so no line joins
    // the two outlines.
    gear.addEllipse (cx - 0.34f * radius, cy - 0.34f * radius, 0.68f * radius, 0.68f * radius);

    g.setColour (colour);
    g.strokePath (gear, roundStroke (1.35f));
}

void drawCopyIcon (juce::Graphics& g, juce::Rectangle<float> b, juce::Colour colour, bool active)
{
    const float s = juce::jmin (b.getWidth(), b.getHeight());
    const float ox = b.getCentreX() - 0.5f * s + 1.0f, oy = b.getCentreY() - 0.5f * s + 1.0f;
    // One px of margin on each side. Bounds under 2 px would make this negative, hence the floor
    // at zero.
    const float inner = juce::jmax (0.0f, s - 2.0f);
    // Each square takes 70 percent of the space, so they overlap: a 16 px icon has inner = 14 and
    // q = 9.8, and the front square starts 4.2 px in from the back one.
    const float q = 0.7f * inner;
    const juce::Rectangle<float> back (ox, oy, q, q);
    const juce::Rectangle<float> front (ox + inner - q, oy + inner - q, q, q);

    {
        // The back square stops short of the front one instead of showing through it.
        juce::Graphics::ScopedSaveState state (g);
        // The clip is cut to whole pixels and must be restored before the front square is drawn,
        // or the front would be clipped away as well.
        g.excludeClipRegion (front.expanded (1.1f).toNearestInt());
        g.setColour (colour.withMultipliedAlpha (0.82f));
        strokeRoundedRect (g, back, 1.8f, 1.2f);
    }

    if (active)
    {
        g.setColour (colour.withMultipliedAlpha (0.18f));
        g.fillRoundedRectangle (front, 1.8f);
    }

    g.setColour (colour);
    strokeRoundedRect (g, front, 1.8f, 1.25f);
}

//==============================================================================
void drawHardwareFader (juce::Graphics& g, juce::Rectangle<float> b, float value, bool hovered, bool dragging,
                        float opacity)
{
    const float v = juce::jlimit (0.0f, 1.0f, value);
    const float x = b.getX(), w = b.getWidth();
    const float cy = b.getCentreY();
    const bool hot = hovered || dragging;

    // The height of the bounds serves just to find the centre line. The cap is centred on the
    // value, so at 0 and 1 it hangs about 6 px past the track, and whoever repaints the fader must
    // include that.
    const juce::Rectangle<float> track (x, cy - 2.4f, w, 4.8f);
    g.setColour (argb (0xff09090c).withAlpha (opacity));
    g.fillRoundedRectangle (track, 2.4f);
    g.setColour (argb (0xff282930).withAlpha (opacity));
    strokeRoundedRect (g, track, 2.4f, 0.8f);

    const float f = v * w;
    if (f > 1.5f) // no sliver of fill at the left end
    {
        g.setColour (argb (0xffd4d6df).withAlpha (0.75f * opacity));
        // The fill starts 1 px inside the track, so its width drops by one too, but not below 1.5:
        // f = 1.6 would leave 0.6 and is drawn 1.5 wide.
        g.fillRoundedRectangle (x + 1.0f, cy - 1.0f, juce::jmax (f - 1.0f, 1.5f), 2.0f, 1.0f);
    }

    const float capX = x + f;
    g.setColour (juce::Colours::black.withAlpha (0.75f * opacity));
    // This dark shape ends at cy + 10.15 while the body over it ends at cy + 7.75, which leaves
    // 2.4 px showing below the cap as its shadow.
    g.fillRoundedRectangle (capX - 5.85f, cy - 6.55f, 11.7f, 16.7f, 2.8f);

    const juce::Rectangle<float> body (capX - 5.25f, cy - 7.75f, 10.5f, 15.5f);
    g.setGradientFill (verticalGradient (argb (hot ? 0xff3c3e46 : 0xff303138).withAlpha (opacity),
                                         argb (0xff17181c).withAlpha (opacity), body));
    g.fillRoundedRectangle (body, 2.6f);

    g.setColour (juce::Colours::white.withAlpha ((float) (hot ? 0x48 : 0x2a) / 255.0f * opacity));
    strokeRoundedRect (g, { capX - 4.85f, cy - 7.35f, 9.7f, 14.7f }, 2.6f, 0.85f);

    g.setColour (juce::Colours::white.withAlpha (0.92f * opacity));
    g.fillRoundedRectangle (capX - 0.75f, cy - 5.35f, 1.5f, 10.7f, 0.75f);
}

void drawVerticalHardwareFader (juce::Graphics& g, juce::Rectangle<float> b, float value, bool hovered,
                                bool dragging, float opacity, float modulationLow, float modulationHigh,
                                float modulatedValue)
{
    const float v = juce::jlimit (0.0f, 1.0f, value);
    const float cx = b.getCentreX();
    const float top = b.getY() + 8.0f;
    const float bottom = b.getBottom() - 8.0f;
    // Eight px at each end hold half of the 13.5 px cap. The floor of 10 keeps the scale usable in
    // very short bounds: a height of 20 leaves 4, and 10 is used, measured up from the bottom.
    const float travel = juce::jmax (bottom - top, 10.0f);
    const bool hot = hovered || dragging;

    for (int i = 0; i <= 10; ++i)
    {
        // Rounded to a whole pixel so the 1 px ticks do not smear over two rows.
        const float row = (float) roundHalfAway (bottom - (float) i / 10.0f * travel);
        const float len = (i == 0 || i == 5 || i == 10) ? 5.2f : 3.2f;
        // The 0.01 allowance keeps float rounding from leaving the tick at the current value dark:
        // v = 0.5 lights ticks 0 to 5.
        const bool lit = (float) i / 10.0f <= v + 0.01f;
        g.setColour (argb (lit ? 0xff9ea1ac : 0xff43454e).withAlpha (opacity));
        g.fillRect (juce::Rectangle<float> (cx - 5.5f - len, row, len, 1.0f));
        g.fillRect (juce::Rectangle<float> (cx + 5.5f, row, len, 1.0f));
    }

    // The light edge first, then the slot 0.6 px higher over it, leaving the edge below.
    g.setColour (juce::Colours::white.withAlpha ((float) 0x18 / 255.0f * opacity));
    strokeRoundedRect (g, { cx - 2.6f, top - 3.4f, 5.2f, travel + 8.0f }, 2.6f, 0.8f);
    g.setColour (argb (0xff08080b).withAlpha (opacity));
    g.fillRoundedRectangle (cx - 2.6f, top - 4.0f, 5.2f, travel + 8.0f, 2.6f);

    const float capY = bottom - v * travel;
    if (bottom - capY > 1.5f)
    {
        g.setColour (argb (0xffb8bbc6).withAlpha (0.55f * opacity));
        g.fillRoundedRectangle (cx - 0.9f, capY, 1.8f, bottom - capY, 0.9f);
    }

    // Both bounds must be non-negative for the bar and the marker to appear; the modulated value
    // itself is not part of the test. They are drawn before the cap, which hides them where they
    // meet.
    if (modulationLow >= 0.0f && modulationHigh >= 0.0f)
    {
        const float lo = juce::jlimit (0.0f, 1.0f, modulationLow);
        const float hi = juce::jlimit (0.0f, 1.0f, modulationHigh);
        const float m = juce::jlimit (0.0f, 1.0f, modulatedValue);
        g.setColour (textPrimary.withAlpha (0.25f * opacity));
        // Measured from the top down, so it starts at the high bound. With 0.2 to 0.6 and a travel
        // of 100 it begins 60 px above the bottom and is 40 tall; equal bounds still give 2 px.
        g.fillRoundedRectangle (cx - 2.2f, bottom - hi * travel, 4.4f, juce::jmax ((hi - lo) * travel, 2.0f), 2.0f);
        g.setColour (juce::Colours::white.withAlpha (opacity));
        g.fillEllipse (juce::Rectangle<float> (5.6f, 5.6f).withCentre ({ cx, bottom - m * travel }));
    }

    // The cap is 26 px wide at most, 2 px narrower than slim bounds, and does not go negative.
    const float capW = juce::jmax (0.0f, juce::jmin (b.getWidth() - 2.0f, 26.0f));
    const juce::Rectangle<float> cap (cx - 0.5f * capW, capY - 6.75f, capW, 13.5f);
    drawDropShadow (g, roundedRectPath (cap, 3.2f),
                    { { argb (0xd8000000).withMultipliedAlpha (opacity), 7, { 0, 4 } },
                      { argb (0x90000000).withMultipliedAlpha (opacity), 2, { 0, 1 } } });

    juce::ColourGradient body (argb (hot ? 0xff3a3c44 : 0xff303138).withAlpha (opacity), cap.getX(), cap.getY(),
                               argb (0xff15161a).withAlpha (opacity), cap.getX(), cap.getBottom(), false);
    // A third colour just above the middle darkens the upper half faster than a straight blend
    // from top to bottom would.
    body.addColour (0.48, argb (0xff23242a).withAlpha (opacity));
    g.setGradientFill (body);
    g.fillRoundedRectangle (cap, 3.2f);

    g.setColour (juce::Colours::white.withAlpha ((float) (hot ? 0x45 : 0x28) / 255.0f * opacity));
    strokeRoundedRect (g, sizedRect (cap.getX() + 0.4f, capY - 6.35f, capW - 0.8f, 12.7f), 3.2f, 0.85f);

    g.setColour (juce::Colours::white.withAlpha ((dragging ? 1.0f : 0.9f) * opacity));
    g.fillRoundedRectangle (sizedRect (cap.getX() + 2.2f, capY - 0.8f, capW - 4.4f, 1.6f), 0.6f);
}
} // namespace velun::theme
