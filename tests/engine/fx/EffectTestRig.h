#pragma once
// Drives one effect class the way the rack does: fixed-size blocks, a block
// context per block, the beat position of every sample.

#include "engine/fx/FxBlockContext.h"
#include "FxTestSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace velun::fxtest
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** Context at `bpm`; a negative ppqStart means no host position (free-running). */
inline FxBlockContext makeContext (double bpm, double ppqStart)
{
    FxBlockContext ctx;
    ctx.setTempo (sampleRate, bpm);
    ctx.ppqPosition = ppqStart >= 0.0 ? ppqStart : noBeatPosition;
    ctx.playing = ppqStart >= 0.0;
    return ctx;
}

/** Calls begin(ctx) before every block and sample(n, i, beatPos, ctx) for every
    sample, n counting from the start of the render, i within the block. */
template <typename Begin, typename Sample>
void renderBlocks (int numSamples, FxBlockContext ctx, Begin&& begin, Sample&& sample)
{
    juce::ScopedNoDenormals noDenormals;
    const double ppqStart = ctx.ppqPosition;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min (blockSize, numSamples - start);
        ctx.numSamples = n;
        if (ppqStart >= 0.0)
            ctx.ppqPosition = ppqStart + (double) start * ctx.beatsPerSample;
        begin (ctx);
        for (int i = 0; i < n; ++i)
            sample (start + i, i, ctx.beatPositionAt (i), ctx);
    }
}

inline auto noBlockSetup() { return [] (const FxBlockContext&) {}; }

inline std::vector<float> sine (int numSamples, double hz, float amplitude)
{
    std::vector<float> x ((size_t) numSamples);
    for (int n = 0; n < numSamples; ++n)
        x[(size_t) n] = amplitude * (float) std::sin (2.0 * 3.14159265358979323846 * hz * n / sampleRate);
    return x;
}

/** Amplitude of the component at `hz` in x[from, to), Hann-windowed. Phasors
    advance by rotation, so fine frequency scans stay cheap. */
inline double amplitudeAt (const std::vector<float>& x, int from, int to, double hz)
{
    const double twoPi = 2.0 * 3.14159265358979323846;
    const int count = to - from;
    const std::complex<double> step = std::polar (1.0, -twoPi * hz / sampleRate);
    const std::complex<double> windowStep = std::polar (1.0, twoPi / (count - 1));
    std::complex<double> phasor (1.0, 0.0), windowPhasor (1.0, 0.0), sum (0.0, 0.0);
    double windowSum = 0.0;
    for (int n = 0; n < count; ++n)
    {
        const double hann = 0.5 - 0.5 * windowPhasor.real();
        sum += hann * (double) x[(size_t) (from + n)] * phasor;
        windowSum += hann;
        phasor *= step;
        windowPhasor *= windowStep;
    }
    return 2.0 * std::abs (sum) / windowSum;
}

/** Frequency in [lowHz, highHz] (step stepHz) with the largest amplitude. */
inline double strongestFrequency (const std::vector<float>& x, int from, int to, double lowHz, double highHz, double stepHz)
{
    double best = lowHz, bestAmplitude = -1.0;
    for (double f = lowHz; f <= highHz + 1.0e-9; f += stepHz)
    {
        const double a = amplitudeAt (x, from, to, f);
        if (a > bestAmplitude)
        {
            bestAmplitude = a;
            best = f;
        }
    }
    return best;
}

inline double rms (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;
    for (int n = from; n < to; ++n)
        sum += (double) x[(size_t) n] * x[(size_t) n];
    return std::sqrt (sum / std::max (1, to - from));
}

/** Index of the largest |x| in [from, to). */
inline int peakIndex (const std::vector<float>& x, int from, int to)
{
    int best = from;
    for (int n = from; n < to; ++n)
        if (std::abs (x[(size_t) n]) > std::abs (x[(size_t) best]))
            best = n;
    return best;
}
} // namespace velun::fxtest
