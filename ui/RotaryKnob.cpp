/*
 * Paints a rotary knob: a ring of ticks, an optional modulation display, a shaded body and a
 * pointer. drawRotaryKnob strokes the ring and the pointer afresh at each call but takes the body
 * from cached images. renderKnobBody makes such an image once per diameter, look and scale,
 * getBakedRotaryKnobSprite keeps it, and getPlacedRotaryKnobSprite keeps copies resampled for
 * whole-number pixel scales. Both caches are static maps without a lock, so calls must not overlap
 * on different threads.
 */
#include "ui/RotaryKnob.h"

#include "ui/SoftShadow.h"
#include "ui/ThemeDrawingHelpers.h"
#include "ui/ThemePalette.h"

#include <cmath>
#include <map>
#include <tuple>

namespace velun::theme
{
using namespace detail;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

juce::Colour argb (juce::uint32 v) { return juce::Colour (v); }

/** Dial angle of a 0..1 position: radians clockwise from 12 o'clock, -135 to +135 degrees. */
float dialAngle (float u) { return u * 1.5f * pi - 0.75f * pi; }

juce::Point<float> onDial (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

void strokeRadial (juce::Graphics& g, juce::Point<float> centre, float angle, float from, float to, float thickness)
{
    juce::Path p;
    p.startNewSubPath (onDial (centre, from, angle));
    p.lineTo (onDial (centre, to, angle));
    g.strokePath (p, roundStroke (thickness));
}

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float thickness)
{
    juce::Path p;
    p.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.strokePath (p, roundStroke (thickness));
}

juce::Rectangle<float> circle (float centre, float radius)
{
    return { centre - radius, centre - radius, 2.0f * radius, 2.0f * radius };
}

// Draws the body from back to front into a transparent square image, each disc leaving an outer
// ring of the one before in view. Shapes scale with P, the body's diameter in physical pixels;
// line widths scale with u, so they keep the same logical thickness at each size. Diameter 40 at
// scale 2 gives P = 80, pad = 29, N = 138 and the centre c = 69.
juce::Image renderKnobBody (int diameter, bool hot, int scale)
{
    const float P = (float) (diameter * scale);
    // The larger shadow below is given 0.22 P and a downward offset of 0.11 P, 0.33 P together; a
    // pad of 0.36 P leaves room for both inside the image.
    const int pad = (int) std::ceil (0.36f * P);
    const int N = (int) std::ceil (P + 2.0f * (float) pad);
    const float c = 0.5f * (float) N;
    const float R = 0.5f * P;
    const float u = 0.5f * (float) scale; // half a logical pixel, in physical pixels

    juce::Image image (juce::Image::ARGB, N, N, true);
    juce::Graphics g (image);

    const auto bodyBox = circle (c, R);
    juce::Path body;
    body.addEllipse (bodyBox);
    drawDropShadow (g, body, { { argb (0xd0000000), roundHalfAway (0.22f * P), { 0, roundHalfAway (0.11f * P) } },
                               { argb (0x90000000), roundHalfAway (0.06f * P), { 0, roundHalfAway (0.03f * P) } } });

    g.setColour (argb (0xf208080a));
    g.fillEllipse (circle (c, R + 2.2f * u));

    g.setGradientFill (verticalGradient (argb (hot ? 0xff28292f : 0xff222328), argb (0xff0e0e12), bodyBox));
    g.fillEllipse (bodyBox);

    g.setColour (argb (0x24ffffff));
    strokeEllipse (g, circle (c, R - 0.8f * u), 1.3f * u);

    const float r2 = 0.8f * R;
    g.setColour (argb (0xe8070709));
    g.fillEllipse (circle (c, r2 + 1.2f * u));
    g.setGradientFill (juce::ColourGradient (argb (hot ? 0xff34353d : 0xff2c2d34), c - 0.25f * r2, c - r2,
                                             argb (0xff141418), c + 0.25f * r2, c + r2, false));
    g.fillEllipse (circle (c, r2));

    g.setGradientFill (verticalGradient (argb (hot ? 0x55ffffff : 0x3dffffff), argb (0x06ffffff), circle (c, r2)));
    strokeEllipse (g, circle (c, r2 - 0.9f * u), 1.6f * u);

    // The face is concave: dark at the top, lit at the bottom, with its own shadow inside.
    const float r3 = 0.5f * R;
    g.setColour (argb (0xd808080b));
    g.fillEllipse (circle (c, r3 + 1.2f * u));
    const auto faceBox = circle (c, r3);
    g.setGradientFill (verticalGradient (argb (0xff101014), argb (hot ? 0xff282930 : 0xff23242a), faceBox));
    g.fillEllipse (faceBox);

    juce::Path face;
    face.addEllipse (faceBox);
    drawInnerShadow (g, face, { argb (0x98000000), (int) juce::jmax (0.08f * P, 4.0f * u),
                                { 0, roundHalfAway (0.035f * P) } });

    g.setGradientFill (verticalGradient (argb (0x00ffffff), argb (0x2affffff), faceBox));
    strokeEllipse (g, circle (c, r3 - 0.6f * u), 1.2f * u);

    return image;
}
} // namespace

const juce::Image& getBakedRotaryKnobSprite (int diameter, bool hot, int scale)
{
    static std::map<int, juce::Image> sprites; // never evicted: at most 117 x 5 x 2 bodies

    const int d = juce::jlimit (24, 140, diameter);
    const int s = juce::jlimit (2, 6, scale);
    // 2 * s plus the hot bit runs from 4 to 13, below 16, so no two looks share a key: diameter
    // 40, scale 2 and hot give 640 + 4 + 1 = 645. A wider scale range may need a larger factor.
    const int key = d * 16 + 2 * s + (hot ? 1 : 0);

    auto found = sprites.find (key);
    if (found == sprites.end())
        found = sprites.emplace (key, renderKnobBody (d, hot, s)).first;
    return found->second;
}

namespace
{
/** The baked body already shrunk to the screen's pixels, for one whole-number pixel scale and
    one fraction of a pixel where its corner lands. Shrinking the large sprite with high-quality
    resampling was a fifth of a card's paint; the knobs of a rack sit at a handful of fractions,
    so each is resampled once (the same resampler at the same fraction) and then only copied. */
const juce::Image& getPlacedRotaryKnobSprite (int diameter, bool hot, int physicalScale, int fractionX, int fractionY)
{
    struct Key
    {
        int diameter, hot, physicalScale, fractionX, fractionY;
        // The map takes two keys as equal when neither is less, so a field missing from these
        // lists would let two different looks share one image.
        bool operator< (const Key& o) const
        {
            return std::tie (diameter, hot, physicalScale, fractionX, fractionY)
                   < std::tie (o.diameter, o.hot, o.physicalScale, o.fractionX, o.fractionY);
        }
    };
    static std::map<Key, juce::Image> placed;
    // Odd layouts could land knobs at many fractions: start again rather than grow without end.
    if (placed.size() >= 512)
        placed.clear();

    const Key key { diameter, hot ? 1 : 0, physicalScale, fractionX, fractionY };
    auto found = placed.find (key);
    if (found == placed.end())
    {
        const int scale = juce::jlimit (2, 6, physicalScale);
        const auto& sprite = getBakedRotaryKnobSprite (diameter, hot, scale);
        // At physical scale 1 the sprite still has two pixels per logical one: for diameter 40 it
        // is 138 wide, so side is 138 / 2 * 1 = 69. From 2 to 6 the two scales agree, the size
        // stays as baked and only the fraction shifts the image.
        const float side = (float) sprite.getWidth() / (float) scale * (float) physicalScale;
        const float fx = (float) fractionX / 256.0f, fy = (float) fractionY / 256.0f;
        const int size = (int) std::ceil (side + 1.0f) + 1;

        juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
        {
            juce::Graphics pg (image);
            pg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            pg.drawImage (sprite, { fx, fy, side, side }, juce::RectanglePlacement::stretchToFit);
        }
        found = placed.emplace (key, std::move (image)).first;
    }
    return found->second;
}
} // namespace

void drawRotaryKnob (juce::Graphics& g, juce::Rectangle<float> b, float value, bool hovered, bool dragging,
                     float opacity, float modulationLow, float modulationHigh, float modulatedValue)
{
    const float v = juce::jlimit (0.0f, 1.0f, value);
    const float d = juce::jmin (b.getWidth(), b.getHeight());
    const float K = 0.72f * d; // body diameter
    const auto centre = b.getCentre();
    const float ringInner = 0.56f * K; // 0.4032 d
    const float majorOuter = 0.475f * d;
    const float minorOuter = 0.435f * d;

    // The ticks of one look are stroked as one path: the renderer's cost is per stroke far more
    // than per tick, and the ticks never touch.
    const int ticks = d >= 64.0f ? 21 : 17;
    // Both layouts put five long ticks at 0, 1/4, 1/2, 3/4 and 1: 20 steps by 5, or 16 steps by 4.
    const int majorEvery = ticks == 21 ? 5 : 4;
    juce::Path tickPaths[2][2]; // [lit][major]
    for (int i = 0; i < ticks; ++i)
    {
        const float pos = (float) i / (float) (ticks - 1);
        const bool major = i % majorEvery == 0;
        // The 0.004 absorbs rounding, so a tick exactly at the value counts as reached: at 0.5
        // with 21 ticks the first 11 are lit.
        const bool lit = pos <= v + 0.004f && v > 0.003f; // at rest nothing is lit, not even the first tick
        auto& path = tickPaths[lit ? 1 : 0][major ? 1 : 0];
        const float angle = dialAngle (pos);
        path.startNewSubPath (onDial (centre, ringInner, angle));
        path.lineTo (onDial (centre, major ? majorOuter : minorOuter, angle));
    }
    for (int lit = 0; lit < 2; ++lit)
    {
        for (int major = 0; major < 2; ++major)
        {
            if (tickPaths[lit][major].isEmpty())
                continue;
            const auto colour = lit != 0 ? argb (major != 0 ? 0xfff2f3f7 : 0xffb8bbc4) : argb (major != 0 ? 0xff727580 : 0xff474952);
            g.setColour (colour.withAlpha (opacity));
            g.strokePath (tickPaths[lit][major], roundStroke (major != 0 ? 1.25f : 0.9f));
        }
    }

    g.setColour (argb (0xff686b75).withAlpha (0.85f * opacity));
    g.fillEllipse (juce::Rectangle<float> (1.6f, 1.6f).withCentre ({ centre.x, centre.y - majorOuter - 2.4f }));
    {
        juce::Path gapMark;
        gapMark.startNewSubPath (centre.x, centre.y + ringInner + 0.5f);
        gapMark.lineTo (centre.x, centre.y + minorOuter - 0.5f);
        g.strokePath (gapMark, roundStroke (1.0f));
    }

    // A negative end of the range means no modulation is shown; both ends must be 0 or more.
    if (modulationLow >= 0.0f && modulationHigh >= 0.0f)
    {
        const float lo = juce::jlimit (0.0f, 1.0f, modulationLow);
        const float hi = juce::jlimit (0.0f, 1.0f, modulationHigh);
        const float m = juce::jlimit (0.0f, 1.0f, modulatedValue);
        const float rho = 0.5f * (minorOuter + ringInner);

        g.setColour (textPrimary.withAlpha (0.22f * opacity));
        strokeArc (g, centre, rho, dialAngle (lo), dialAngle (hi), 2.6f);

        g.setColour (textPrimary.withAlpha (0.85f * opacity));
        // Sorted, because the modulated value may lie on either side of the set one: 0.5 modulated
        // to 0.3 draws from 0.3 to 0.5.
        strokeArc (g, centre, rho, dialAngle (juce::jmin (v, m)), dialAngle (juce::jmax (v, m)), 1.7f);

        const auto marker = onDial (centre, rho, dialAngle (m));
        g.setColour (juce::Colours::white.withAlpha (0.28f * opacity));
        g.fillEllipse (juce::Rectangle<float> (8.4f, 8.4f).withCentre (marker));
        g.setColour (juce::Colours::white.withAlpha (opacity));
        g.fillEllipse (juce::Rectangle<float> (3.8f, 3.8f).withCentre (marker));
    }

    {
        // The body comes after the ring because its shadow spills outward over the ticks, and
        // before the pointer, which lies on top of it.
        const float physical = g.getInternalContext().getPhysicalPixelScaleFactor();
        // The small subtraction keeps a factor such as 2.0005 from jumping to scale 3; 1.5 gives 2
        // and 2.25 gives 3.
        const int scale = juce::jlimit (2, 6, (int) std::ceil (physical - 0.001f));
        const auto& sprite = getBakedRotaryKnobSprite (roundHalfAway (K), hovered || dragging, scale);
        const float side = (float) sprite.getWidth() / (float) scale;
        const auto place = juce::Rectangle<float> (side, side).withCentre (centre);

        juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (opacity);
        const float whole = std::round (physical);
        if (whole >= 1.0f && whole <= 6.0f && std::abs (physical - whole) < 1.0e-4f)
        {
            // Components sit at whole pixels, so at a whole-number scale the corner's fraction of
            // a pixel is known here and the shrunk body is only copied.
            const int p = (int) whole;
            const float x = place.getX() * whole, y = place.getY() * whole;
            float wholeX = std::floor (x), wholeY = std::floor (y);
            // The fraction is kept in 256ths of a pixel. With side 69 and the centre at x 50 the
            // corner is at 15.5: scale 1 gives pixel 15 and fraction 128, scale 2 gives pixel 31
            // and fraction 0.
            int fractionX = (int) std::lround ((x - wholeX) * 256.0f), fractionY = (int) std::lround ((y - wholeY) * 256.0f);
            // A fraction just under one pixel can round up to 256. It becomes 0 of the next pixel,
            // so the cache sees only 0 to 255.
            if (fractionX == 256)
                fractionX = 0, wholeX += 1.0f;
            if (fractionY == 256)
                fractionY = 0, wholeY += 1.0f;
            const auto& placed = getPlacedRotaryKnobSprite (roundHalfAway (K), hovered || dragging, p, fractionX, fractionY);
            // The stored copy is already in physical pixels: dividing by the scale cancels the
            // context's own, so one image pixel meets one screen pixel.
            g.drawImageTransformed (placed, juce::AffineTransform::translation (wholeX, wholeY).scaled (1.0f / whole));
        }
        else
        {
            // Other scales, such as 1.5 or 8, resample the baked sprite on each paint.
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.drawImage (sprite, place, juce::RectanglePlacement::stretchToFit);
        }
    }

    const float angle = dialAngle (v);
    if (hovered || dragging)
    {
        g.setColour (juce::Colours::white.withAlpha (0.28f * opacity));
        strokeRadial (g, centre, angle, 0.27f * K, 0.39f * K, 3.6f);
    }
    g.setColour ((dragging ? juce::Colours::white : argb (0xffe8e9ee)).withAlpha (opacity));
    // Runs from 0.27 K to 0.39 K, between the concave face, which ends at 0.25 K, and the edge of
    // the disc around it at 0.4 K.
    strokeRadial (g, centre, angle, 0.27f * K, 0.39f * K, 1.7f);
}
} // namespace velun::theme
