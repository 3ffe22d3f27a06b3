#pragma once

#include <cmath>
#include <cstdint>

#include "engine/Float4.h"

namespace velun
{

/** The shared soft clipper: a rational curve that reaches ±1 at ±3 and holds there. */
inline float softClip (float x) noexcept
{
    if (x < -3.0f) return -1.0f;
    if (x > 3.0f)  return 1.0f;
    const float x2 = x * x;
    return x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
}

/** softClip on four lanes, bit for bit: clamped to +-3 first, where the curve gives exactly +-1.
    The clamp keeps the lane as its second operand so that a NaN stays NaN, as in softClip. */
inline Float4 softClip4 (Float4 x) noexcept
{
    using F = Float4;
    x = clampLanes (x, F::broadcast (-3.0f), F::broadcast (3.0f));
    const F x2 = x * x;
    return (x * (x2 + F::broadcast (27.0f))) / (F::broadcast (9.0f) * x2 + F::broadcast (27.0f));
}

/** One step of a 32-bit xorshift generator (13, 17, 5). */
inline uint32_t xorshift32 (uint32_t& state) noexcept
{
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

/** Rounds halves away from zero (4.5 gives 5, -4.5 gives -5); juce::roundToInt rounds them to even. */
inline int roundHalfAway (double x) noexcept
{
    return (int) std::lround (x);
}

/** Coefficient a of a one-pole low-pass at corner f: y += (x - y) * (1 - a). */
inline float onePoleCoefficient (double cornerHz, double sampleRate) noexcept
{
    return (float) std::exp (-2.0 * 3.14159265358979323846 * cornerHz / sampleRate);
}

/** softClip4 under softClip's name, for maths written once for one sample and for lanes. */
inline Float4 softClip (Float4 x) noexcept { return softClip4 (x); }

/** Limits x to 0..1; NaN gives 0. */
inline float clamp01 (float x) noexcept
{
    return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
}

} // namespace velun
