#pragma once
// Small helpers shared by the track renderer's source files (audio thread).

#include <atomic>
#include <cmath>

namespace velun::stemrender
{

constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;
constexpr float sqrt2 = 1.41421356237f;

/** A parameter as the renderer uses it: a non-finite value (a bad state file) is its default. */
inline float readParam (const std::atomic<float>& field, float fallback) noexcept
{
    const float v = field.load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}

inline bool readFlag (const std::atomic<bool>& flag) noexcept
{
    return flag.load (std::memory_order_relaxed);
}

/** x limited to 0..1; NaN gives 0. */
inline double clampUnit (double x) noexcept
{
    return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;
}

/** A position clamped into [lo, hi]; NaN gives lo, so no read ever lands outside the file. */
inline double clampPosition (double x, double lo, double hi) noexcept
{
    if (! (x >= lo)) return lo;
    if (x > hi)      return hi;
    return x;
}

} // namespace velun::stemrender
