#pragma once
// The Analog Filter card's small response display: an idealised second-order magnitude drawn
// for the eye from the track's mode, cutoff and resonance (with their LFO offsets). It is not
// the audio filter's own response; the arithmetic lives here so it can be checked without a card.

#include <array>

namespace velun
{

/** Magnitude response of the display's curve: LP 1/m, HP u²/m, BP u·bandGain/m, where
    u = f / cutoffHz and m = sqrt((1 - u²)² + (damping·u)²). */
struct FilterCurveResponse
{
    int mode = 0;                 // 0 LP, 1 HP, 2 BP
    double cutoffHz = 20.0;
    double damping = 1.4142;      // 1.4142 at resonance 0 (maximally flat), 0.2642 at full resonance
    double bandGain = 1.4142;     // band-pass numerator: the damping, but never below 0.75

    /** Linear gain at `hz` (1 = 0 dB). */
    double magnitudeAt (double hz) const noexcept;
};

/** The response for a mode (clamped to 0..2) and normalised cutoff and resonance, each plus its
    LFO offset and clamped to 0..1. Cutoff 0 is 20 Hz, 1 is 20 kHz (logarithmic). */
FilterCurveResponse makeFilterCurveResponse (int mode, float cutoff, float resonance,
                                             float cutoffOffset, float resonanceOffset) noexcept;

/** The curve is drawn through this many points, evenly spaced in log frequency. */
constexpr int filterCurvePointCount = 57;

/** Frequency of point 0..56: 20 Hz to 20 kHz, logarithmic. */
double filterCurvePointHz (int point) noexcept;

/** Height 0..1 in the plot box for a linear gain: 0 dB sits at 0.62 and every doubling of gain
    (6 dB) moves it by 0.34; whatever falls outside the box rests on its floor or top. */
float filterCurveHeight (double magnitude) noexcept;

/** The heights of the 57 points (see filterCurveHeight) for the display's parameters. */
std::array<float, filterCurvePointCount> computeFilterCurveHeights (int mode, float cutoff, float resonance,
                                                                    float cutoffOffset, float resonanceOffset) noexcept;

} // namespace velun
