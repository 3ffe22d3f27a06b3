/*
 * Sweeps and gates a low-pass per channel with accented pulses, three per cycle on the left and
 * four on the right. One shared phase drives both pulse trains, so they meet at each cycle start.
 * A pulse value sets both its channel's filter corner, refreshed every few samples, and its wet
 * gain, applied on every sample.
 */
#include "engine/fx/Polyrhythm.h"

#include "engine/fx/TempoPhase.h"

#include <algorithm>
#include <cmath>

namespace velun
{
namespace
{
/** 240 Hz at pulse 0 up to 5400 Hz at pulse 1. */
FxSvfCoefficients pulseFilter (float p, double rate) noexcept
{
    const double f = 240.0 * std::pow (22.5, (double) p);
    return FxSvfCoefficients::fromCorner (std::min (0.42 * rate, f), rate, Polyrhythm::damping);
}
} // namespace

void Polyrhythm::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Polyrhythm::reset() noexcept
{
    cyclePhase = 0.0;
    coefficientsLeft = coefficientsRight = {};
    filterLeft.clear();
    filterRight.clear();
}

float Polyrhythm::pulse (int n, double phase, float amount) noexcept
{
    const double t = n * phase;
    const double whole = std::floor (t);
    // A phase of exactly 1 wraps to the first pulse, and the clamp keeps a negative remainder
    // inside the accent table. For n = 3 and phase 0.5, t is 1.5: index 1, halfway through the
    // pulse.
    const int index = std::clamp ((int) whole % n, 0, n - 1);
    const double fr = t - whole;
    // 7 % attack, then a decay that steepens with the amount.
    const double envelope = fr < 0.07 ? fr / 0.07
                                      : std::pow (1.0 - (fr - 0.07) / 0.93, 1.6 + 2.8 * (double) amount);
    const float accent = n == 3 ? accentsOfThree[index] : accentsOfFour[index % 4];
    return accent * (float) envelope;
}

void Polyrhythm::processSample (float& left, float& right, float amount, int sampleIndex, double beatPos,
                                const FxBlockContext& ctx) noexcept
{
    const double phase = advanceTempoPhase (cyclePhase, 0.5, beatPos, ctx);
    const float p3 = pulse (3, phase, amount);
    const float p4 = pulse (4, phase, amount);

    // A stretch that begins off this grid filters with the previous coefficients until the next
    // multiple of the interval.
    if (sampleIndex % updateInterval == 0)
    {
        coefficientsLeft = pulseFilter (p3, sampleRate);
        coefficientsRight = pulseFilter (p4, sampleRate);
    }

    float band = 0.0f, lowLeft = 0.0f, lowRight = 0.0f;
    filterLeft.step (left, coefficientsLeft, band, lowLeft);
    filterRight.step (right, coefficientsRight, band, lowRight);

    // The wet gain runs from 0.15 between pulses to 1.5 at a full pulse, so the wet signal never
    // closes completely.
    left = left * (1.0f - amount) + amount * lowLeft * (0.15f + 1.35f * p3);
    right = right * (1.0f - amount) + amount * lowRight * (0.15f + 1.35f * p4);
}

bool Polyrhythm::processRun (const FxRun& run) noexcept
{
    float* const xL = run.left;
    float* const xR = run.right;
    const int n = run.n;
    const float* a = run.amount (EffectType::Polyrhythm);
    const auto& ctx = *run.context;
    const int start = run.start;
    return forEachRunningSample (a, n, [&] (int k)
    {
        // The index counts from the block's start, not the stretch's: with start 6, the
        // coefficients update at k = 2, and the beat position stays continuous.
        const int i = start + k;
        processSample (xL[k], xR[k], a[k], i, ctx.beatPositionAt (i), ctx);
    });
}
} // namespace velun
