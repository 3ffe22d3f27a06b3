#pragma once
// Small signal helpers for the FX rack tests.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velun::fxtest
{
/** Deterministic white noise in -amp..amp. */
inline std::vector<float> noise (int n, float amp, uint32_t seed = 12345u)
{
    std::vector<float> v ((size_t) n);
    for (auto& s : v)
    {
        seed = seed * 1664525u + 1013904223u;
        s = amp * ((float) (seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

/** Walks [0, total) in stretches of the given lengths, used in turn, cut so that one starts at
    resetAt (-1: none). Calls stretch (index, start, length, startsAtReset) for each. */
template <typename Stretch>
void forEachStretch (int total, const std::vector<int>& lengths, int resetAt, Stretch&& stretch)
{
    int start = 0;
    for (size_t index = 0; start < total; ++index)
    {
        int n = std::min (lengths[index % lengths.size()], total - start);
        if (resetAt > start && resetAt < start + n)
            n = resetAt - start;
        stretch (index, start, n, start == resetAt);
        start += n;
    }
}

inline std::vector<float> sine (int n, double hz, double rate, float amp)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = amp * (float) std::sin (2.0 * 3.14159265358979323846 * hz * i / rate);
    return v;
}

/** Magnitude of one frequency over a signal (Goertzel), normalised by the length. */
inline double toneLevel (const std::vector<float>& x, double hz, double rate)
{
    const double w = 2.0 * 3.14159265358979323846 * hz / rate;
    const double c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x)
    {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return std::sqrt (std::max (power, 0.0)) / (double) x.size();
}

inline double peakAbs (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    double p = 0.0;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, (double) std::abs (x[i]));
    return p;
}
} // namespace velun::fxtest
