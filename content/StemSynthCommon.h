#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

/*  Building blocks shared by the factory stem synthesisers. Every stem is a fixed recipe rendered
    at 48 kHz into a cleared stereo float buffer (channel 0 left, channel 1 right); the same recipe
    must give the same file on every run, so nothing here depends on time or global state.
*/
namespace velun::stemsynth
{

constexpr double sampleRate = 48000.0;
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr float quarterPiF = 0.78539816339744830962f;

/** A cleared stereo buffer of the given length. */
inline juce::AudioBuffer<float> makeStereoBuffer (int numFrames)
{
    juce::AudioBuffer<float> buffer (2, numFrames);
    buffer.clear();
    return buffer;
}

/** The recipes' noise: a 32-bit linear congruential generator, x <- x * 1664525 + 1013904223. */
struct Lcg
{
    explicit Lcg (uint32_t seed) noexcept : state (seed) {}

    uint32_t next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return state;
    }

    /** -1..1 from the top 24 bits of one output (exact in float). */
    static float whiteOf (uint32_t x) noexcept { return (float) (x >> 8) * (1.0f / 8388608.0f) - 1.0f; }

    /** 0..1 from the top 24 bits of one output. */
    static double uniformOf (uint32_t x) noexcept { return (double) (x >> 8) * (1.0 / 16777216.0); }

    float white() noexcept { return whiteOf (next()); }

    uint32_t state;
};

/** Equal-power pan: p (clamped to -1..1) at -1 is hard left. */
struct PanGains
{
    float left = 0.70710678f, right = 0.70710678f;
};

inline PanGains panGains (float p) noexcept
{
    p = std::isfinite (p) ? std::clamp (p, -1.0f, 1.0f) : 0.0f;
    const float theta = (p + 1.0f) * quarterPiF;
    return { std::cos (theta), std::sin (theta) };
}

/** First frame of an event starting at the given time. The small bias keeps decimal starts such as
    0.139 s on their exact frame, where the binary product lands a hair below the integer. */
inline int startFrameOf (double seconds) noexcept
{
    return (int) std::floor (seconds * sampleRate + 1.0e-6);
}

/** A length in seconds as a whole number of frames. */
inline int framesOf (double seconds) noexcept
{
    return (int) std::lround (seconds * sampleRate);
}

/** Advances an oscillator phase kept in cycles by one frame at frequency hz (before use), wraps it
    by subtracting 1 when it reaches 1, and returns it (cycles). */
inline double advancePhase (double& phaseCycles, double hz) noexcept
{
    const double next = phaseCycles + hz / sampleRate;
    // next is in 0..2, so dropping its whole part subtracts 1 exactly when it reached 1; done by
    // conversion rather than a comparison, so loops over oscillators vectorise.
    phaseCycles = next - (double) (int) next;
    return phaseCycles;
}

struct SinCos
{
    double s, c;
};

/** sin and cos of 2π·cycles for 0 <= cycles < 5e8 (oscillator phases, or f·τ of a note), accurate
    to about 1e-16: reduced to the nearest quarter turn, then the classic double-precision kernel
    polynomials on ±π/4. Several times cheaper than libm's general sincos, which matters for stems
    that run dozens of oscillators for half a million frames; the results agree with libm far
    below 24-bit resolution. */
inline SinCos sinCosOfCycles (double cycles) noexcept
{
    const int quarter = (int) (cycles * 4.0 + 0.5);
    const double r = (cycles - quarter * 0.25) * twoPi; // -π/4..π/4
    const double z = r * r;

    const double sr = r + r * z * (-1.66666666666666324348e-01 + z * (8.33333333332248946124e-03
                    + z * (-1.98412698298579493134e-04 + z * (2.75573137070700676789e-06
                    + z * (-2.50507602534068634195e-08 + z * 1.58969099521155010221e-10)))));
    const double cr = 1.0 - 0.5 * z + z * z * (4.16666666666666019037e-02 + z * (-1.38888888888741095749e-03
                    + z * (2.48015872894767294178e-05 + z * (-2.75573143513906633035e-07
                    + z * (2.08757232129817482790e-09 + z * -1.13596475577881948265e-11)))));

    // Quarter turn q: (sin, cos) = (sr, cr), (cr, -sr), (-sr, -cr), (-cr, sr).
    // Selected by exact arithmetic (one weight is 0, the other 1), so loops over many oscillators
    // vectorise and never mispredict.
    const int q = quarter & 3;
    const double swap = (double) (q & 1), keep = 1.0 - swap;
    const double sinSign = (double) (1 - (q & 2)), cosSign = (double) (1 - ((q + 1) & 2));
    return { (sr * keep + cr * swap) * sinSign, (cr * keep + sr * swap) * cosSign };
}

/** sin and cos of an angle in radians, the fast way (see sinCosOfCycles). */
inline SinCos sinCosOf (double radians) noexcept
{
    const double cycles = radians * (1.0 / twoPi);
    return sinCosOfCycles (cycles - std::floor (cycles));
}

inline double fastSin (double radians) noexcept { return sinCosOf (radians).s; }

/** sin(k·phi) and cos(k·phi) for k = 1..K from one sine and cosine, by rotating k times. */
template <int K>
struct Harmonics
{
    explicit Harmonics (SinCos first) noexcept
    {
        s[1] = first.s;
        c[1] = first.c;
        for (int k = 2; k <= K; ++k)
        {
            s[k] = s[k - 1] * first.c + c[k - 1] * first.s;
            c[k] = c[k - 1] * first.c - s[k - 1] * first.s;
        }
    }

    double s[K + 1] {}, c[K + 1] {};
};

/** Sum of weights[k-1] · sin(k·phi) for k = 1..K, by the Chebyshev recurrence
    sin(k·phi) = 2 cos(phi) · sin((k-1)·phi) - sin((k-2)·phi). */
template <int K>
inline double weightedSines (SinCos phi, const double (&weights)[K]) noexcept
{
    const double twoCos = 2.0 * phi.c;
    double previous = 0.0, current = phi.s, sum = weights[0] * phi.s;
   #pragma GCC unroll 16
    for (int k = 1; k < K; ++k)
    {
        const double next = twoCos * current - previous;
        previous = current;
        current = next;
        sum += weights[k] * current;
    }
    return sum;
}

/** weightedSines of an oscillator phase kept in cycles. */
template <int K>
inline double weightedSinesOfCycles (double cycles, const double (&weights)[K]) noexcept
{
    return weightedSines (sinCosOfCycles (cycles), weights);
}

/** Renders one note event: from its start frame for numFrames frames, cut at the buffer's end.
    voice (tau, frameIndexInNote) returns the mono sample; it is added panned. */
template <typename Voice>
inline void addPannedNote (juce::AudioBuffer<float>& buffer, int startFrame, int numFrames, PanGains pan, Voice&& voice)
{
    const int total = buffer.getNumSamples();
    if (startFrame < 0 || startFrame >= total)
        return;

    const int end = std::min (total, startFrame + numFrames);
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);

    for (int i = startFrame; i < end; ++i)
    {
        const double tau = (double) (i - startFrame) / sampleRate;
        const double s = voice (tau);
        left[i] += (float) (s * pan.left);
        right[i] += (float) (s * pan.right);
    }
}

/** min(1, x) for the linear fades the recipes use; negative values pass through. */
inline double upTo1 (double x) noexcept { return x < 1.0 ? x : 1.0; }
inline float upTo1 (float x) noexcept { return x < 1.0f ? x : 1.0f; }

} // namespace velun::stemsynth
