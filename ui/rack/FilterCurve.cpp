/*
 * Works out a resonant filter's response and draws it on the card. makeFilterCurveResponse turns
 * the normalised settings into a cutoff in Hz and a damping, magnitudeAt gives the gain at one
 * frequency, and filterCurveHeight maps that gain to a height from 0 to 1.
 * computeFilterCurveHeights runs this chain for each point without any shared state, so it needs
 * no graphics. paintFilterOledCurve calls it on every paint with the track's current values and
 * LFO offsets, then scales the heights into the well.
 */
#include "ui/rack/FilterCurve.h"

#include "engine/TrackModId.h"
#include "ui/ThemePalette.h"
#include "ui/ThemePrimitives.h"
#include "ui/rack/RackModuleCard.h"

#include <algorithm>
#include <cmath>

namespace velun
{

namespace
{
constexpr double lowestHz = 20.0;
constexpr double decades = 1000.0;           // 20 Hz .. 20 kHz
constexpr double flatDamping = 1.4142;       // resonance 0
constexpr double resonanceDamping = 1.15;    // taken off at full resonance
constexpr double bandGainFloor = 0.75;       // keeps a sharp band-pass peak near +9 dB
constexpr double unityHeight = 0.62;
// With unity at 0.62, the curve meets the top at a gain of about 2.17 (0.38 / 0.34 doublings) and
// the floor at about 0.28.
constexpr double heightPerDoubling = 0.34;
constexpr double gainFloor = 0.08;

double clamp01 (double v) noexcept { return std::clamp (v, 0.0, 1.0); }

// Display geometry (pixels inside the well).
constexpr float plotInsetX = 9.0f, plotInsetY = 6.0f;
constexpr int scaleTicks = 25;               // 24 steps over three decades; every sixth is long
} // namespace

double FilterCurveResponse::magnitudeAt (double hz) const noexcept
{
    // At the cutoff u is 1 and the notch term vanishes, so the damping alone sets the gain there:
    // 1 / 1.4142 = 0.707 for low-pass at resonance 0, 1 / 0.2642 = 3.79 at full resonance.
    const double u = hz / cutoffHz;
    const double notch = 1.0 - u * u;
    // The floor under the root keeps m above zero, and so the divisions below finite, even for a
    // response whose damping is 0.
    const double m = std::sqrt (std::max (notch * notch + (damping * u) * (damping * u), 0.00001));
    switch (mode)
    {
        case 1:  return u * u / m;
        case 2:  return u * bandGain / m;
        default: return 1.0 / m;
    }
}

FilterCurveResponse makeFilterCurveResponse (int mode, float cutoff, float resonance,
                                             float cutoffOffset, float resonanceOffset) noexcept
{
    // The offset is added before clamping, so modulation cannot push the cutoff out of range: 0.9
    // + 0.3 is treated as 1.
    const double c = clamp01 ((double) cutoff + (double) cutoffOffset);
    const double r = clamp01 ((double) resonance + (double) resonanceOffset);

    FilterCurveResponse response;
    response.mode = std::clamp (mode, 0, 2);
    response.cutoffHz = std::max (lowestHz * std::pow (decades, c), 10.0);
    response.damping = flatDamping - resonanceDamping * std::pow (r, 0.9);
    // While the damping is 0.75 or more it cancels out at the cutoff and the band-pass peak stays
    // at 0 dB. Past a resonance of about 0.54 the floor takes over and the peak grows, to 0.75 /
    // 0.2642 = 2.84 at full resonance.
    response.bandGain = std::max (response.damping, bandGainFloor);
    return response;
}

double filterCurvePointHz (int point) noexcept
{
    // The division is by the count less one so that the last point lands exactly on the top
    // frequency. Point 28 of 0..56 gives 20 * 1000^0.5, about 632 Hz.
    return lowestHz * std::pow (decades, (double) point / (double) (filterCurvePointCount - 1));
}

float filterCurveHeight (double magnitude) noexcept
{
    // A gain of 0.707 is half a doubling down: 0.62 - 0.17 = 0.45. The gain floor keeps the
    // logarithm finite for a gain of 0, as a high-pass has at 0 Hz.
    return (float) clamp01 (unityHeight + heightPerDoubling * std::log2 (std::max (magnitude, gainFloor)));
}

std::array<float, filterCurvePointCount> computeFilterCurveHeights (int mode, float cutoff, float resonance,
                                                                    float cutoffOffset, float resonanceOffset) noexcept
{
    const auto response = makeFilterCurveResponse (mode, cutoff, resonance, cutoffOffset, resonanceOffset);
    std::array<float, filterCurvePointCount> heights {};
    for (int j = 0; j < filterCurvePointCount; ++j)
        heights[(size_t) j] = filterCurveHeight (response.magnitudeAt (filterCurvePointHz (j)));
    return heights;
}

//==============================================================================
void ControlCardsPanel::RackModuleCard::paintFilterOledCurve (juce::Graphics& g, juce::Rectangle<float> area,
                                                              const TrackReadout& track, float alpha) const
{
    area.setWidth (std::max (area.getWidth(), 0.0f));   // a card narrower than its margins
    theme::drawRecessedWell (g, area, 8.0f, false, theme::textPrimary);

    const float X0 = area.getX() + plotInsetX;
    const float W = std::max (area.getWidth() - 2.0f * plotInsetX, 0.0f);
    const float Y0 = area.getY() + plotInsetY;
    const float H = std::max (area.getHeight() - 2.0f * plotInsetY, 0.0f);
    const float B = Y0 + H;

    // The frequency scale: a tick every eighth of a decade, a longer one every sixth tick.
    for (int i = 0; i < scaleTicks; ++i)
    {
        // Six eighths of a decade apart, the long ticks fall at 20 Hz, 112 Hz, 632 Hz, 3.56 kHz
        // and 20 kHz.
        const bool major = i % 6 == 0;
        const int x = (int) std::round (X0 + W * (float) i / (float) (scaleTicks - 1));   // halves away from zero
        g.setColour (juce::Colour (major ? 0xff3e404au : 0xff25262du).withMultipliedAlpha (alpha));
        g.drawVerticalLine (x, Y0, Y0 + (major ? 3.5f : 1.8f));
    }

    const auto& lfos = track.lfos;
    const auto heights = computeFilterCurveHeights (track.intField (trackrow::filterMode), track.field (trackrow::filterCutoff),
                                                    track.field (trackrow::filterResonance),
                                                    lfos[(size_t) toIndex (TrackModId::FilterCutoff)].lastOffset,
                                                    lfos[(size_t) toIndex (TrackModId::FilterResonance)].lastOffset);

    // Two paths share the same points: the fill is closed along the baseline, while the curve
    // stays open so that stroking it draws no line along the bottom or sides.
    juce::Path curve, fill;
    fill.startNewSubPath (X0, B);
    for (int j = 0; j < filterCurvePointCount; ++j)
    {
        const float t = (float) j / (float) (filterCurvePointCount - 1);
        // Screen y grows downwards, so heights are subtracted from the bottom edge B.
        const juce::Point<float> p (X0 + t * W, B - heights[(size_t) j] * H);
        if (j == 0)
            curve.startNewSubPath (p);
        else
            curve.lineTo (p);
        fill.lineTo (p);
    }
    fill.lineTo (X0 + W, B);
    fill.closeSubPath();

    if (H > 0.0f)   // a gradient needs two distinct points
    {
        g.setGradientFill (juce::ColourGradient (theme::accentEmber.withAlpha (0.22f * alpha), X0, Y0,
                                                 juce::Colours::transparentBlack, X0, B, false));
        g.fillPath (fill);
    }

    // The wide, faint stroke goes down first; drawn after the thin one it would veil the bright
    // line.
    const juce::PathStrokeType glow (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    const juce::PathStrokeType line (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (theme::textPrimary.withAlpha (0.18f * alpha));
    g.strokePath (curve, glow);
    g.setColour (juce::Colour (0xffeae8eeu).withAlpha (0.92f * alpha));
    g.strokePath (curve, line);

    g.setColour (theme::textDim.withMultipliedAlpha (alpha));
    g.setFont (theme::makeFont (8.2f, false, 0.05f));
    g.drawText ("20 Hz", juce::Rectangle<int> ((int) X0 + 2, (int) B - 11, 38, 11), juce::Justification::centredLeft, false);
    g.drawText ("20 kHz", juce::Rectangle<int> ((int) (X0 + W) - 42, (int) B - 11, 40, 11), juce::Justification::centredRight, false);
}

} // namespace velun
