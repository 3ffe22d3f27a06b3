#pragma once

#include <cmath>

namespace velun
{

/** Coefficients of the trapezoidal (topology-preserving) state-variable filter
    step: g = tan(pi * f / rate), k = damping. */
struct FxSvfCoefficients
{
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;

    static FxSvfCoefficients fromG (double g, double damping) noexcept
    {
        FxSvfCoefficients c;
        const double a1 = 1.0 / (1.0 + g * (g + damping));
        const double a2 = g * a1;
        c.a1 = (float) a1;
        c.a2 = (float) a2;
        c.a3 = (float) (g * a2);
        return c;
    }

    /** Corner in Hz, capped by the caller at its own fraction of the rate. */
    static FxSvfCoefficients fromCorner (double cornerHz, double sampleRate, double damping) noexcept
    {
        return fromG (std::tan (3.14159265358979323846 * cornerHz / sampleRate), damping);
    }
};

/** The two integrator states of one filter channel. */
struct FxSvfState
{
    float s1 = 0.0f, s2 = 0.0f;

    /** One step on x; writes the band-pass and low-pass outputs. */
    void step (float x, const FxSvfCoefficients& c, float& band, float& low) noexcept
    {
        const float t = x - s2;
        band = c.a1 * s1 + c.a2 * t;
        low = s2 + c.a2 * s1 + c.a3 * t;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
    }

    void clear() noexcept { s1 = s2 = 0.0f; }
};

} // namespace velun
